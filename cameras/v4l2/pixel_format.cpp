#include "cameras/v4l2/pixel_format.h"

#include "cameras/v4l2/general_converter.h"
#include "cameras/v4l2/plane_gather.h"

#include <linux/videodev2.h>

#include <algorithm>

namespace cameras::v4l2 {

SourceLayout LayoutOf(std::uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
      return SourceLayout::kYuyv;
    case V4L2_PIX_FMT_UYVY:
      return SourceLayout::kUyvy;
    case V4L2_PIX_FMT_NV12:
      return SourceLayout::kNv12;
    case V4L2_PIX_FMT_NV21:
      return SourceLayout::kNv21;
    case V4L2_PIX_FMT_YUV420:
      return SourceLayout::kI420;
    case V4L2_PIX_FMT_YVU420:
      return SourceLayout::kYv12;
    case V4L2_PIX_FMT_YUV422P:
      return SourceLayout::kI422;
    case V4L2_PIX_FMT_YUV444M:
      return SourceLayout::kI444;
    case V4L2_PIX_FMT_RGB24:
      return SourceLayout::kRgb24;
    case V4L2_PIX_FMT_BGR24:
      return SourceLayout::kBgr24;
    // Memory order B G R A/X.
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_XBGR32:
      return SourceLayout::kBgrx32;
    // Memory order A/X R G B.
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_ARGB32:
    case V4L2_PIX_FMT_XRGB32:
      return SourceLayout::kXrgb32;
    // Memory order R G B A/X.
    case V4L2_PIX_FMT_RGBA32:
    case V4L2_PIX_FMT_RGBX32:
      return SourceLayout::kRgbx32;
    // Memory order A/X B G R.
    case V4L2_PIX_FMT_BGRA32:
    case V4L2_PIX_FMT_BGRX32:
      return SourceLayout::kXbgr32;
    case V4L2_PIX_FMT_GREY:
      return SourceLayout::kGrey;
    case V4L2_PIX_FMT_RGB565:
      return SourceLayout::kRgb565;
    case V4L2_PIX_FMT_RGB555:
    case V4L2_PIX_FMT_XRGB555:
    case V4L2_PIX_FMT_ARGB555:
      return SourceLayout::kRgb555;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
      return SourceLayout::kJpeg;
    default:
      return GeneralConverter::Converts(fourcc) ? SourceLayout::kGeneral : SourceLayout::kUnsupported;
  }
}

std::uint32_t ConvertedAs(std::uint32_t fourcc) {
  const std::uint32_t single = SinglePlaneEquivalent(fourcc);
  return single != 0 ? single : fourcc;
}

Conversion ConversionOf(std::uint32_t fourcc) {
  switch (LayoutOf(ConvertedAs(fourcc))) {
    case SourceLayout::kUnsupported:
      return Conversion::kNone;
    case SourceLayout::kGeneral:
      return Conversion::kGeneral;
    default:
      return Conversion::kFast;
  }
}

std::string WhyNotShown(std::uint32_t fourcc, bool compressed) {
  if (ConversionOf(fourcc) != Conversion::kNone) return {};
  switch (fourcc) {
    case V4L2_PIX_FMT_H264:
    case V4L2_PIX_FMT_H264_NO_SC:
    case V4L2_PIX_FMT_H264_MVC:
    case V4L2_PIX_FMT_HEVC:
    case V4L2_PIX_FMT_VP8:
    case V4L2_PIX_FMT_VP9:
    case V4L2_PIX_FMT_MPEG1:
    case V4L2_PIX_FMT_MPEG2:
    case V4L2_PIX_FMT_MPEG4:
    case V4L2_PIX_FMT_H263:
    case V4L2_PIX_FMT_XVID:
    case V4L2_PIX_FMT_VC1_ANNEX_G:
    case V4L2_PIX_FMT_VC1_ANNEX_L:
    case V4L2_PIX_FMT_MPEG:
      return "a compressed video stream, which needs a video decoder";
    default:
      break;
  }
  if (GeneralConverter::IsUnsafe(fourcc)) {
    return "libv4lconvert's decoder for it reads outside damaged frames";
  }
  if (compressed) return "a compressed format no converter here decodes";
  return "a pixel layout no converter here knows";
}

std::uint32_t BytesPerPixel(SourceLayout layout) {
  switch (layout) {
    case SourceLayout::kYuyv:
    case SourceLayout::kUyvy:
    case SourceLayout::kRgb565:
    case SourceLayout::kRgb555:
      return 2;
    case SourceLayout::kNv12:
    case SourceLayout::kNv21:
    case SourceLayout::kI420:
    case SourceLayout::kYv12:
    case SourceLayout::kI422:
    case SourceLayout::kI444:
    case SourceLayout::kGrey:
      return 1;
    case SourceLayout::kRgb24:
    case SourceLayout::kBgr24:
      return 3;
    case SourceLayout::kBgrx32:
    case SourceLayout::kXrgb32:
    case SourceLayout::kRgbx32:
    case SourceLayout::kXbgr32:
      return 4;
    case SourceLayout::kJpeg:
    case SourceLayout::kGeneral:
    case SourceLayout::kUnsupported:
      return 0;
  }
  return 0;
}

std::size_t LineBytes(SourceLayout layout, std::uint32_t width) {
  if (layout == SourceLayout::kYuyv || layout == SourceLayout::kUyvy) {
    return (static_cast<std::size_t>(width) + 1) / 2 * 4;
  }
  return static_cast<std::size_t>(width) * BytesPerPixel(layout);
}

std::size_t MinimumLineBytes(SourceLayout layout, std::uint32_t width) {
  const std::size_t chromaWidth = (static_cast<std::size_t>(width) + 1) / 2;
  switch (layout) {
    // Interleaved chroma lines (NV12, NV21) are as long as luma lines and hold two bytes per
    // chroma sample; planar chroma lines are half as long and hold one.
    case SourceLayout::kNv12:
    case SourceLayout::kNv21:
    case SourceLayout::kI420:
    case SourceLayout::kYv12:
    case SourceLayout::kI422:
      return std::max<std::size_t>(width, chromaWidth * 2);
    default:
      return LineBytes(layout, width);
  }
}

std::size_t MinimumFrameBytes(SourceLayout layout, std::uint32_t width, std::uint32_t height,
                              std::uint32_t bytesPerLine) {
  const std::size_t bpp = BytesPerPixel(layout);
  if (bpp == 0 || width == 0 || height == 0) return 0;
  const std::size_t w = width;
  const std::size_t h = height;
  const std::size_t line = bytesPerLine != 0 ? bytesPerLine : MinimumLineBytes(layout, width);
  // The last line of a plane only needs its pixels, not the padding after them.
  const auto plane = [](std::size_t stride, std::size_t rows, std::size_t used) { return (rows - 1) * stride + used; };
  const std::size_t lumaPlane = line * h;
  const std::size_t chromaWidth = (w + 1) / 2;
  const std::size_t chromaRows = (h + 1) / 2;
  switch (layout) {
    case SourceLayout::kNv12:
    case SourceLayout::kNv21:
      return lumaPlane + plane(line, chromaRows, chromaWidth * 2);
    case SourceLayout::kI420:
    case SourceLayout::kYv12:
      return lumaPlane + line / 2 * chromaRows + plane(line / 2, chromaRows, chromaWidth);
    case SourceLayout::kI422:
      return lumaPlane + line / 2 * h + plane(line / 2, h, chromaWidth);
    case SourceLayout::kI444:
      return 2 * lumaPlane + plane(line, h, w);
    default:
      return plane(line, h, LineBytes(layout, width));
  }
}

std::string FourccToString(std::uint32_t fourcc) {
  // Bit 31 marks the big-endian variant of a format (V4L2's "-BE" codes).
  const bool bigEndian = (fourcc & (1U << 31)) != 0;
  const std::uint32_t code = fourcc & ~(1U << 31);
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  if (bigEndian) text += "-BE";
  return text;
}

std::uint32_t FourccFromString(const std::string& text) {
  // The inverse of FourccToString: four printable characters, then "-BE" for bit 31. A '?'
  // stands for a byte FourccToString could not show, so such a text names no code.
  const bool bigEndian = text.size() == 7 && text.compare(4, 3, "-BE") == 0;
  if (text.size() != 4 && !bigEndian) return 0;
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if (c < 0x20 || c >= 0x7F || c == '?') return 0;
    code |= static_cast<std::uint32_t>(c) << (8 * i);
  }
  if ((code & (1U << 31)) != 0) return 0;  // unreachable for printable bytes; kept for clarity
  return bigEndian ? code | (1U << 31) : code;
}

}  // namespace cameras::v4l2
