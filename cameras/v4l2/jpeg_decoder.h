// Decoding of MJPEG/JPEG camera frames with libjpeg-turbo's TurboJPEG API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cameras::v4l2 {

class JpegDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Decodes one complete JPEG image of exactly `width` x `height` pixels into `dst` as
  // bottom-up rows `pitch` bytes apart, 3 bytes (B G R) or 4 bytes (B G R X) per pixel.
  //
  // Returns false, leaving `dst` in an unspecified state, when the data is not a complete
  // JPEG image (no start or end marker: a truncated frame), when its size differs from the
  // expected one, or when libjpeg-turbo reports a fatal error. Decoder warnings on an
  // otherwise complete image are tolerated, because several webcams produce them on every
  // frame (for example extraneous bytes before a marker).
  bool Decode(const std::uint8_t* data, std::size_t size, int width, int height, int bytesPerPixel, std::uint8_t* dst,
              int pitch);

  // Why the last Decode failed.
  const std::string& LastError() const { return m_error; }

  // True when `data` starts with an SOI marker and ends, after any zero padding, with an
  // EOI marker.
  static bool LooksComplete(const std::uint8_t* data, std::size_t size);

 private:
  void* m_handle = nullptr;  // tjhandle
  std::string m_error;
};

}  // namespace cameras::v4l2
