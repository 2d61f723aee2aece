// Conversion of one camera frame to the format the driver reports: a bottom-up BI_RGB DIB of
// 24 bits (B G R) or 32 bits (B G R X). The input is the device's mapped buffer itself, or
// for a multi-planar format the one block its planes were gathered into (plane_gather.h).
//
// Rows of a DIB are padded to 4 bytes, but the capture service's grab copies bitCount x width x
// height / 8 bytes per frame, so the reported rows must need no padding. For 24 bits a
// source width that is not a multiple of 4 is therefore cropped on the right by at most 3
// pixels, and the reported width says so. 32-bit rows always fall on 4-byte boundaries.
//
// The Y'CbCr formats use the matrix and range of the source's colour encoding (BT.601,
// BT.709 or BT.2020, limited or full range: colour_encoding.h), through libyuv's matrix
// conversions; those libyuv has no call for are first repacked into planar 4:2:2 or 4:4:4
// a few rows at a time (YVYU, VYUY, NV16, NV61, NV24, NV42, the packed 4:4:4 layouts).
// JPEG frames are BT.601 full range and decoded by libjpeg-turbo; GREY uses only the range.
// HSV frames are converted with the hue encoding the format names; R'G'B' of fewer than 8
// bits a sample is widened by repeating the sample's bits.
//
// libyuv's 8-bit kernels hold each U and V weight in a signed byte of 1/64 steps, so a
// build without LIBYUV_UNLIMITED_DATA (Debian's) clamps the U-to-blue weight of BT.709 and
// BT.2020 limited range (2.112 and 2.142) to 2.0, which leaves saturated blues up to 12
// levels short. For those encodings the U samples are first scaled by the missing factor
// (a libyuv ARGBPolynomial pass over a copy of the U samples), measured from libyuv itself,
// so that a build without the clamp needs and gets no correction.
#pragma once

#include "cameras/v4l2/colour_encoding.h"
#include "cameras/v4l2/general_converter.h"
#include "cameras/v4l2/jpeg_decoder.h"
#include "cameras/v4l2/pixel_format.h"
#include "platform/base/win_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace libyuv {
struct YuvConstants;
}

namespace cameras::v4l2 {

struct SourceFormat {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytesPerLine = 0;  // of the first plane; 0 means no padding
  ColourEncoding encoding;         // of the Y'CbCr formats; GREY uses only the range

  friend bool operator==(const SourceFormat&, const SourceFormat&) = default;
};

enum class ConvertResult {
  kOk,
  kShortBuffer,  // fewer bytes than the format needs
  kUndecodable,  // a JPEG frame that could not be decoded
  kNotConfigured,
};

class FrameConverter {
 public:
  // Largest frame side accepted, in pixels.
  static constexpr std::uint32_t kMaxSide = 16384;

  FrameConverter();
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Prepares the conversion of `source` frames to `bitCount` (24 or 32) bits. Returns false,
  // leaving the converter unconfigured, for an unsupported format, a zero or too large size,
  // a line length shorter than the pixels it must hold, or a width too small to crop.
  bool Configure(const SourceFormat& source, int bitCount);
  bool IsConfigured() const { return m_configured; }

  const SourceFormat& Source() const { return m_source; }
  int OutputWidth() const { return m_outWidth; }
  int OutputHeight() const { return static_cast<int>(m_source.height); }
  int BitCount() const { return m_bitCount; }
  // Pixels cut from the right of each row so that rows fall on 4-byte boundaries.
  int CroppedPixels() const { return static_cast<int>(m_source.width) - m_outWidth; }
  std::size_t OutputBytes() const { return m_pitch * m_source.height; }

  // The reported format block: a 40-byte BITMAPINFOHEADER for the output (no colour table).
  BITMAPINFOHEADER Header() const;

  // Bytes an uncompressed frame must carry; 0 for JPEG, whose length the decoder checks.
  std::size_t MinimumInputBytes() const { return m_minimumInput; }

  // Converts one frame of `bytes` bytes into `dst`, which must hold OutputBytes(). On a
  // short or undecodable frame nothing useful is written and the result says why.
  ConvertResult Convert(const std::uint8_t* src, std::size_t bytes, std::uint8_t* dst);

  // Why the last JPEG or general converter's frame could not be decoded.
  const std::string& LastError() const;

 private:
  // Converts through a few rows of B G R X at a time, for the formats that libyuv can only
  // take to 24 bits in two steps. The rows stay in the cache between the steps.
  template <typename ToArgb>
  void ViaArgbBands(const std::uint8_t* src, int srcStride, std::uint8_t* dstFirstRow, int dstStride, ToArgb toArgb);
  // Converts packed 4:2:2 through a few rows of planar 4:2:2 at a time, for the matrices
  // that libyuv has no packed 4:2:2 call for.
  template <typename ToPlanar>
  void ViaI422Bands(const std::uint8_t* src, int srcStride, std::uint8_t* dstFirstRow, int dstStride,
                    ToPlanar toPlanar);
  bool UsesI422Bands() const;
  // Converts through bands of three planes in m_scratch: the semi-planar 4:2:2 and 4:4:4
  // layouts split into planar ones, and the layouts of sample fields (packed 4:4:4 Y'CbCr,
  // R'G'B' of other orders and depths, HSV) taken apart into planes of 8-bit samples.
  void ViaPlaneBands(const std::uint8_t* src, std::uint8_t* dstFirstRow, int dstStride);
  // The three sample fields of each pixel of `rows` rows, widened to 8 bits, into planes.
  void ExtractFields(const std::uint8_t* src, int srcStride, int rows, std::uint8_t* a, std::uint8_t* b,
                     std::uint8_t* c, int stride) const;
  ConvertResult ConvertJpeg(const std::uint8_t* src, std::size_t bytes, std::uint8_t* dst);
  ConvertResult ConvertGeneral(const std::uint8_t* src, std::size_t bytes, std::uint8_t* dst);

  bool m_configured = false;
  SourceFormat m_source;
  SourceLayout m_layout = SourceLayout::kUnsupported;
  int m_bitCount = 24;
  int m_outWidth = 0;
  std::size_t m_pitch = 0;
  std::size_t m_line = 0;  // source line length in bytes
  std::size_t m_minimumInput = 0;
  SampleFields m_fields;              // of the field layouts
  std::uint8_t m_widen[3][256] = {};  // each field's samples widened to 8 bits
  // Scales the U samples of `rows` rows of a chroma plane (`stride` a multiple of 4) in place.
  void CorrectU(std::uint8_t* plane, int stride, int rows) const;
  // Copies a chroma plane into m_scratch (after `offset` bytes) with U corrected.
  const std::uint8_t* CorrectedCopy(const std::uint8_t* plane, int stride, int bytes, int rows, std::size_t offset,
                                    int* copyStride);

  const libyuv::YuvConstants* m_yuv = nullptr;  // matrix and range of the Y'CbCr formats
  // ARGBPolynomial coefficients scaling U in the byte positions that hold U; empty when
  // libyuv's own weights are right.
  std::vector<float> m_uGain;
  std::vector<std::uint8_t> m_scratch;
  std::unique_ptr<JpegDecoder> m_jpeg;
  std::unique_ptr<GeneralConverter> m_general;
};

}  // namespace cameras::v4l2
