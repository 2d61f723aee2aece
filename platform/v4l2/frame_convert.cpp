/*
 * Turns one captured frame into a bottom-up 24- or 32-bit DIB, mostly through libyuv. Configure
 * checks the source format, fixes output width and pitch and sizes the scratch buffer; Convert
 * relies on those values and refuses to run until Configure has succeeded. Uncompressed sources
 * are converted according to their layout, with a negative destination stride doing the flip,
 * while JPEG goes to JpegDecoder. Some layouts reach 24 bits through B G R X in small bands. The
 * band and cropped JPEG paths write to the same scratch buffer, so one converter serves one
 * conversion at a time.
 */
#include "platform/v4l2/frame_convert.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <limits>

namespace platform::v4l2 {

namespace {

// Bytes of B G R X rows converted per step of a two-step conversion: the rows stay in the
// first-level data cache between the two steps.
constexpr int kBandBytes = 24 * 1024;
constexpr int kMaxBandRows = 64;

// Rows that fit in one band, at least 1 and at most kMaxBandRows. Width 640 takes 2560 bytes a
// row, so 24576 / 2560 gives 9 rows; width 64 would give 96 and is cut to 64; width 8192 would
// give 0 and is raised to 1. The width must not be 0.
int BandRows(int width) { return std::clamp(kBandBytes / (width * 4), 1, kMaxBandRows); }

// Must name the same layouts that Convert sends through ViaArgbBands. Configure sizes scratch_
// from this answer, so a layout missing here would be converted into an empty buffer.
bool NeedsArgbBands(SourceLayout layout) {
  switch (layout) {
    case SourceLayout::kYuyv:
    case SourceLayout::kUyvy:
    case SourceLayout::kXrgb32:
    case SourceLayout::kRgbx32:
    case SourceLayout::kXbgr32:
    case SourceLayout::kGrey: return true;
    default: return false;
  }
}

}  // namespace

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

bool FrameConverter::Configure(const SourceFormat& source, int bitCount) {
  // Cleared first, so that after a rejected format Convert answers kNotConfigured instead of using
  // the previous settings.
  configured_ = false;
  const SourceLayout layout = LayoutOf(source.fourcc);
  if (layout == SourceLayout::kUnsupported || (bitCount != 24 && bitCount != 32)) return false;
  if (source.width == 0 || source.height == 0 || source.width > kMaxSide ||
      source.height > kMaxSide) {
    return false;
  }
  // DIB rows must be a multiple of 4 bytes long. Rounding a 24-bit width down to a multiple of 4
  // pixels gives that without padding: 1366 becomes 1364 with a pitch of 4092 bytes. Widths 1 to 3
  // become 0 and are rejected below.
  const int outWidth = bitCount == 24 ? static_cast<int>(source.width & ~3U)
                                      : static_cast<int>(source.width);
  if (outWidth == 0) return false;
  std::size_t line = 0;
  if (layout != SourceLayout::kJpeg) {
    // A bytesPerLine of 0 means rows without padding. A stated line shorter than a row would make
    // conversion read across rows, and the upper limit lets the line be cast to int as a libyuv
    // stride.
    const std::size_t shortest = MinimumLineBytes(layout, source.width);
    line = source.bytesPerLine != 0 ? source.bytesPerLine : shortest;
    if (line < shortest || line > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
      return false;
    }
  }

  source_ = source;
  layout_ = layout;
  bitCount_ = bitCount;
  outWidth_ = outWidth;
  pitch_ = static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(bitCount / 8);
  line_ = line;
  minimumInput_ = MinimumFrameBytes(layout, source.width, source.height,
                                    static_cast<std::uint32_t>(line));

  scratch_.clear();
  if (layout == SourceLayout::kJpeg) {
    if (!jpeg_) jpeg_ = std::make_unique<JpegDecoder>();
    // A cropped JPEG frame is decoded at full width first: TurboJPEG cannot crop columns.
    if (CroppedPixels() != 0) {
      scratch_.resize(static_cast<std::size_t>(source.width) * (bitCount / 8) * source.height);
    }
  } else if (bitCount == 24 && NeedsArgbBands(layout)) {
    // One band of B G R X rows, reused for the whole picture: at width 640 that is 640 * 4 * 9 =
    // 23040 bytes.
    scratch_.resize(static_cast<std::size_t>(outWidth) * 4 * BandRows(outWidth));
  }
  configured_ = true;
  return true;
}

BITMAPINFOHEADER FrameConverter::Header() const {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = outWidth_;
  header.biHeight = static_cast<LONG>(source_.height);  // positive: bottom-up
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bitCount_);
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(OutputBytes());
  return header;
}

const std::string& FrameConverter::LastError() const {
  // The result is a reference, so the empty text returned without a decoder has to outlive the
  // call.
  static const std::string kNone;
  return jpeg_ ? jpeg_->LastError() : kNone;
}

// Converts a band into scratch_ and from there to 24 bits, then moves on. A 640 x 480 picture
// takes 53 bands of 9 rows and a last one of 3. dstStride may be negative: the destination then
// steps backwards from dstFirstRow while the source steps forwards.
template <typename ToArgb>
void FrameConverter::ViaArgbBands(const std::uint8_t* src, int srcStride,
                                  std::uint8_t* dstFirstRow, int dstStride, ToArgb toArgb) {
  const int height = OutputHeight();
  const int bandStride = outWidth_ * 4;
  const int bandRows = BandRows(outWidth_);
  for (int y = 0; y < height; y += bandRows) {
    const int rows = std::min(bandRows, height - y);
    toArgb(src + static_cast<std::ptrdiff_t>(y) * srcStride, srcStride, scratch_.data(),
           bandStride, outWidth_, rows);
    libyuv::ARGBToRGB24(scratch_.data(), bandStride,
                        dstFirstRow + static_cast<std::ptrdiff_t>(y) * dstStride, dstStride,
                        outWidth_, rows);
  }
}

ConvertResult FrameConverter::ConvertJpeg(const std::uint8_t* src, std::size_t bytes,
                                          std::uint8_t* dst) {
  const int width = static_cast<int>(source_.width);
  const int height = OutputHeight();
  const int bpp = bitCount_ / 8;
  if (CroppedPixels() == 0) {
    return jpeg_->Decode(src, bytes, width, height, bpp, dst, static_cast<int>(pitch_))
               ? ConvertResult::kOk
               : ConvertResult::kUndecodable;
  }
  const int fullPitch = width * bpp;
  if (!jpeg_->Decode(src, bytes, width, height, bpp, scratch_.data(), fullPitch)) {
    return ConvertResult::kUndecodable;
  }
  // Copies pitch_ bytes of each decoded row, which leaves out the columns on the right that the
  // output width has no room for. Row order is kept as Decode wrote it.
  libyuv::CopyPlane(scratch_.data(), fullPitch, dst, static_cast<int>(pitch_),
                    static_cast<int>(pitch_), height);
  return ConvertResult::kOk;
}

// dst must have room for OutputBytes(). The length check against minimumInput_ is what keeps the
// plane offsets below inside src; JPEG data varies in length and goes to the decoder before that
// check.
ConvertResult FrameConverter::Convert(const std::uint8_t* src, std::size_t bytes,
                                      std::uint8_t* dst) {
  if (!configured_) return ConvertResult::kNotConfigured;
  if (src == nullptr || bytes == 0) return ConvertResult::kShortBuffer;
  if (layout_ == SourceLayout::kJpeg) return ConvertJpeg(src, bytes, dst);
  if (bytes < minimumInput_) return ConvertResult::kShortBuffer;

  const int w = outWidth_;
  const int h = OutputHeight();
  const int line = static_cast<int>(line_);
  const int chromaLine = line / 2;
  const int pitch = static_cast<int>(pitch_);
  // The first source row is the top of the picture and goes to the last row of the DIB.
  std::uint8_t* const first = dst + static_cast<std::ptrdiff_t>(h - 1) * pitch;
  // Rows are written from the end of dst towards its start. For 640 x 480 at 24 bits the pitch is
  // 1920, so the top row lands at offset 479 * 1920 = 919680.
  const int stride = -pitch;
  const bool out24 = bitCount_ == 24;
  // The second plane begins after h full luma lines, padding included.
  const std::uint8_t* const plane1 = src + static_cast<std::ptrdiff_t>(line) * h;
  // Rounded up, because an odd last luma row still has its chroma row: 5 rows need 3.
  const int chromaRows = (h + 1) / 2;

  switch (layout_) {
    case SourceLayout::kYuyv:
      if (out24) {
        ViaArgbBands(src, line, first, stride, libyuv::YUY2ToARGB);
      } else {
        libyuv::YUY2ToARGB(src, line, first, stride, w, h);
      }
      break;
    case SourceLayout::kUyvy:
      if (out24) {
        ViaArgbBands(src, line, first, stride, libyuv::UYVYToARGB);
      } else {
        libyuv::UYVYToARGB(src, line, first, stride, w, h);
      }
      break;
    // U and V are interleaved in one plane, so a chroma row is as long as a luma row and uses the
    // same stride.
    case SourceLayout::kNv12:
      (out24 ? libyuv::NV12ToRGB24 : libyuv::NV12ToARGB)(src, line, plane1, line, first, stride,
                                                          w, h);
      break;
    case SourceLayout::kNv21:
      (out24 ? libyuv::NV21ToRGB24 : libyuv::NV21ToARGB)(src, line, plane1, line, first, stride,
                                                          w, h);
      break;
    case SourceLayout::kI420:
    case SourceLayout::kYv12: {
      // The two chroma planes follow each other, and the formats differ in which comes first. At
      // 640 x 480 with a 640-byte line, plane1 starts at 307200 and plane2 320 * 240 bytes later,
      // at 384000.
      const std::uint8_t* plane2 = plane1 + static_cast<std::ptrdiff_t>(chromaLine) * chromaRows;
      const std::uint8_t* u = layout_ == SourceLayout::kI420 ? plane1 : plane2;
      const std::uint8_t* v = layout_ == SourceLayout::kI420 ? plane2 : plane1;
      (out24 ? libyuv::I420ToRGB24 : libyuv::I420ToARGB)(src, line, u, chromaLine, v, chromaLine,
                                                          first, stride, w, h);
      break;
    }
    case SourceLayout::kI422: {
      // Chroma is halved across but not down, so the U plane has h rows rather than chromaRows.
      const std::uint8_t* v = plane1 + static_cast<std::ptrdiff_t>(chromaLine) * h;
      (out24 ? libyuv::I422ToRGB24 : libyuv::I422ToARGB)(src, line, plane1, chromaLine, v,
                                                          chromaLine, first, stride, w, h);
      break;
    }
    case SourceLayout::kRgb24:  // libyuv calls R G B memory order "RAW"
      (out24 ? libyuv::RAWToRGB24 : libyuv::RAWToARGB)(src, line, first, stride, w, h);
      break;
    case SourceLayout::kBgr24:  // and B G R "RGB24"
      if (out24) {
        // The bytes are already in output order; the copy still flips the rows and drops padding
        // and cropped columns.
        libyuv::CopyPlane(src, line, first, stride, w * 3, h);
      } else {
        libyuv::RGB24ToARGB(src, line, first, stride, w, h);
      }
      break;
    case SourceLayout::kBgrx32:  // libyuv "ARGB"
      (out24 ? libyuv::ARGBToRGB24 : libyuv::ARGBCopy)(src, line, first, stride, w, h);
      break;
    case SourceLayout::kXrgb32:  // libyuv "BGRA"
      if (out24) {
        ViaArgbBands(src, line, first, stride, libyuv::BGRAToARGB);
      } else {
        libyuv::BGRAToARGB(src, line, first, stride, w, h);
      }
      break;
    case SourceLayout::kRgbx32:  // libyuv "ABGR"
      if (out24) {
        ViaArgbBands(src, line, first, stride, libyuv::ABGRToARGB);
      } else {
        libyuv::ABGRToARGB(src, line, first, stride, w, h);
      }
      break;
    case SourceLayout::kXbgr32:  // libyuv "RGBA"
      if (out24) {
        ViaArgbBands(src, line, first, stride, libyuv::RGBAToARGB);
      } else {
        libyuv::RGBAToARGB(src, line, first, stride, w, h);
      }
      break;
    case SourceLayout::kGrey: {
      // I400ToARGB stretches limited-range grey to full range, while J400ToARGB takes the values
      // as full range already.
      const auto toArgb = source_.limitedRangeGrey ? libyuv::I400ToARGB : libyuv::J400ToARGB;
      if (out24) {
        ViaArgbBands(src, line, first, stride, toArgb);
      } else {
        toArgb(src, line, first, stride, w, h);
      }
      break;
    }
    // JPEG has returned earlier and Configure rejects unsupported layouts, so these cases complete
    // the switch.
    case SourceLayout::kJpeg:
    case SourceLayout::kUnsupported: return ConvertResult::kNotConfigured;
  }
  return ConvertResult::kOk;
}

}  // namespace platform::v4l2
