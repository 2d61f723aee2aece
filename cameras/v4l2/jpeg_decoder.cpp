/*
 * Turns one JPEG frame into bottom-up BGR or BGRX rows through a TurboJPEG handle that lives as
 * long as the object. Decode makes its cheap checks first, on the handle, the markers and then the
 * size in the header, and only after them writes pixels to dst. Each refusal leaves its reason in
 * m_error, and success clears it.
 */
#include "cameras/v4l2/jpeg_decoder.h"

#include <turbojpeg.h>

#include <limits>

namespace cameras::v4l2 {

JpegDecoder::JpegDecoder() : m_handle(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
  if (m_handle != nullptr) tjDestroy(static_cast<tjhandle>(m_handle));
}

bool JpegDecoder::LooksComplete(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  while (size > 2 && data[size - 1] == 0x00) --size;
  // The length is tested again because stripping zeros may have eaten the body: FF D8 00 00
  // shrinks to two bytes and is refused.
  return size >= 4 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
}

bool JpegDecoder::Decode(const std::uint8_t* data, std::size_t size, int width, int height, int bytesPerPixel,
                         std::uint8_t* dst, int pitch) {
  const auto handle = static_cast<tjhandle>(m_handle);
  if (handle == nullptr) {
    m_error = "libjpeg-turbo could not start a decoder";
    return false;
  }
  if (!LooksComplete(data, size)) {
    m_error = "incomplete JPEG frame";
    return false;
  }
  // unsigned long can be narrower than size_t, and the casts below would then cut the length.
  if (size > std::numeric_limits<unsigned long>::max()) {
    m_error = "JPEG frame too large";
    return false;
  }
  int jpegWidth = 0;
  int jpegHeight = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &jpegWidth, &jpegHeight, &subsampling,
                          &colorspace) != 0) {
    m_error = tjGetErrorStr2(handle);
    return false;
  }
  // Checked before decoding because tjDecompress2 may scale a larger image down to the requested
  // size rather than fail.
  if (jpegWidth != width || jpegHeight != height) {
    m_error = "JPEG frame of " + std::to_string(jpegWidth) + "x" + std::to_string(jpegHeight) + " instead of " +
              std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  const int pixelFormat = bytesPerPixel == 4 ? TJPF_BGRX : TJPF_BGR;
  // LIMITSCANS bounds the work a malformed progressive image can cause.
  const int flags = TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS;
  if (tjDecompress2(handle, data, static_cast<unsigned long>(size), dst, width, pitch, height, pixelFormat, flags) !=
          0 &&
      tjGetErrorCode(handle) != TJERR_WARNING) {
    m_error = tjGetErrorStr2(handle);
    return false;
  }
  m_error.clear();
  return true;
}

}  // namespace cameras::v4l2
