#include "cameras/v4l2/pixel_format.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <iterator>

namespace cameras::v4l2 {

namespace {

using L = SourceLayout;
using F = ColourFamily;

constexpr const char* kVideoStream = "a compressed video stream, which needs a video decoder";
constexpr const char* kUnsafe = "libv4lconvert's decoder for it reads outside damaged frames";

// One plane of groups of `bytes` bytes for `pixels` pixels.
constexpr PlaneLayout Packed(std::uint8_t bytes, std::uint8_t pixels = 1) { return {bytes, pixels}; }
// A plane of one byte per pixel, then `planes` chroma planes subsampled by 2^xShift x
// 2^yShift with lines of the first plane's line << lineShift.
constexpr PlaneLayout Planar(std::uint8_t planes, std::uint8_t xShift, std::uint8_t yShift, std::int8_t lineShift) {
  return {1, 1, planes, xShift, yShift, lineShift};
}
// 12 bits a pixel in 16 x 16 blocks.
constexpr PlaneLayout Blocks() { return {3, 2, 0, 0, 0, 0, true}; }
constexpr SampleFields Fields(std::uint8_t bytes, bool bigEndian, std::uint8_t s0, std::uint8_t b0, std::uint8_t s1,
                              std::uint8_t b1, std::uint8_t s2, std::uint8_t b2) {
  return {bytes, bigEndian, {s0, s1, s2}, {b0, b1, b2}};
}
// Eight-bit samples at bytes a, b and c of a little-endian word.
constexpr SampleFields Bytes(std::uint8_t bytes, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return Fields(bytes, false, static_cast<std::uint8_t>(8 * a), 8, static_cast<std::uint8_t>(8 * b), 8,
                static_cast<std::uint8_t>(8 * c), 8);
}

constexpr PixelLayout Row(std::uint32_t fourcc, const char* name, L layout, F family, PlaneLayout planes,
                          SampleFields fields = {}) {
  PixelLayout row;
  row.fourcc = fourcc;
  row.name = name;
  row.layout = layout;
  row.family = family;
  row.planes = planes;
  row.fields = fields;
  return row;
}
// A multi-planar format, gathered into the layout of `as` (with Cb and Cr swapped).
constexpr PixelLayout Gathered(std::uint32_t fourcc, const char* name, std::uint32_t as, bool swap, PlaneLayout planes,
                               L layout = L::kGathered) {
  PixelLayout row = Row(fourcc, name, layout, F::kYcbcr, planes);
  row.gatheredAs = as;
  row.gatherSwapsChroma = swap;
  return row;
}
// A libv4lconvert format; 16-bit words of fewer bits are narrowed to `narrowTo` first.
constexpr PixelLayout General(std::uint32_t fourcc, const char* name, F family, PlaneLayout planes,
                              std::uint32_t narrowTo = 0, int scale = 0) {
  PixelLayout row = Row(fourcc, name, L::kGeneral, family, planes);
  row.narrowTo = narrowTo;
  row.narrowScale = scale;
  return row;
}
constexpr PixelLayout Refused(std::uint32_t fourcc, const char* name, F family, const char* why) {
  PixelLayout row = Row(fourcc, name, L::kUnsupported, family, {});
  row.refused = why;
  return row;
}

// The row's fourcc and its name, as written in the table.
#define FMT(code) V4L2_PIX_FMT_##code, "V4L2_PIX_FMT_" #code

// clang-format off
constexpr PixelLayout kLayouts[] = {
    // Packed Y'CbCr 4:2:2.
    Row(FMT(YUYV), L::kYuyv, F::kYcbcr, Packed(4, 2)),
    Row(FMT(UYVY), L::kUyvy, F::kYcbcr, Packed(4, 2)),
    Row(FMT(YVYU), L::kYvyu, F::kYcbcr, Packed(4, 2)),
    Row(FMT(VYUY), L::kVyuy, F::kYcbcr, Packed(4, 2)),
    // Semi-planar and planar Y'CbCr in one buffer.
    Row(FMT(NV12), L::kNv12, F::kYcbcr, Planar(1, 1, 1, 0)),
    Row(FMT(NV21), L::kNv21, F::kYcbcr, Planar(1, 1, 1, 0)),
    Row(FMT(NV16), L::kNv16, F::kYcbcr, Planar(1, 1, 0, 0)),
    Row(FMT(NV61), L::kNv61, F::kYcbcr, Planar(1, 1, 0, 0)),
    Row(FMT(NV24), L::kNv24, F::kYcbcr, Planar(1, 0, 0, 1)),
    Row(FMT(NV42), L::kNv42, F::kYcbcr, Planar(1, 0, 0, 1)),
    Row(FMT(YUV420), L::kI420, F::kYcbcr, Planar(2, 1, 1, -1)),
    Row(FMT(YVU420), L::kYv12, F::kYcbcr, Planar(2, 1, 1, -1)),
    Row(FMT(YUV422P), L::kI422, F::kYcbcr, Planar(2, 1, 0, -1)),
    // Multi-planar Y'CbCr, each plane in a buffer of its own. No single-plane format has
    // three 4:4:4 planes: YUV444M in one buffer stands for it.
    Gathered(FMT(NV12M), V4L2_PIX_FMT_NV12, false, Planar(1, 1, 1, 0)),
    Gathered(FMT(NV21M), V4L2_PIX_FMT_NV21, false, Planar(1, 1, 1, 0)),
    Gathered(FMT(NV16M), V4L2_PIX_FMT_NV16, false, Planar(1, 1, 0, 0)),
    Gathered(FMT(NV61M), V4L2_PIX_FMT_NV61, false, Planar(1, 1, 0, 0)),
    Gathered(FMT(YUV420M), V4L2_PIX_FMT_YUV420, false, Planar(2, 1, 1, -1)),
    Gathered(FMT(YVU420M), V4L2_PIX_FMT_YVU420, false, Planar(2, 1, 1, -1)),
    Gathered(FMT(YUV422M), V4L2_PIX_FMT_YUV422P, false, Planar(2, 1, 0, -1)),
    Gathered(FMT(YVU422M), V4L2_PIX_FMT_YUV422P, true, Planar(2, 1, 0, -1)),
    Gathered(FMT(YUV444M), V4L2_PIX_FMT_YUV444M, false, Planar(2, 0, 0, 0), L::kI444),
    Gathered(FMT(YVU444M), V4L2_PIX_FMT_YUV444M, true, Planar(2, 0, 0, 0)),
    // Packed Y'CbCr 4:4:4: Y', Cb, Cr fields of one word.
    Row(FMT(YUV24), L::kYuvFields, F::kYcbcr, Packed(3), Bytes(3, 0, 1, 2)),
    Row(FMT(YUV32), L::kYuvFields, F::kYcbcr, Packed(4), Bytes(4, 1, 2, 3)),
    Row(FMT(AYUV32), L::kYuvFields, F::kYcbcr, Packed(4), Bytes(4, 1, 2, 3)),
    Row(FMT(XYUV32), L::kYuvFields, F::kYcbcr, Packed(4), Bytes(4, 1, 2, 3)),
    Row(FMT(VUYA32), L::kYuvFields, F::kYcbcr, Packed(4), Bytes(4, 2, 1, 0)),
    Row(FMT(VUYX32), L::kYuvFields, F::kYcbcr, Packed(4), Bytes(4, 2, 1, 0)),
    Row(FMT(YUVA32), L::kYuvFields, F::kYcbcr, Packed(4), Bytes(4, 0, 1, 2)),
    Row(FMT(YUVX32), L::kYuvFields, F::kYcbcr, Packed(4), Bytes(4, 0, 1, 2)),
    Row(FMT(YUV444), L::kYuvFields, F::kYcbcr, Packed(2), Fields(2, false, 8, 4, 4, 4, 0, 4)),
    Row(FMT(YUV555), L::kYuvFields, F::kYcbcr, Packed(2), Fields(2, false, 10, 5, 5, 5, 0, 5)),
    Row(FMT(YUV565), L::kYuvFields, F::kYcbcr, Packed(2), Fields(2, false, 11, 5, 5, 6, 0, 5)),
    // R'G'B' of 8 bits a sample.
    Row(FMT(RGB24), L::kRgb24, F::kRgb, Packed(3)),
    Row(FMT(BGR24), L::kBgr24, F::kRgb, Packed(3)),
    Row(FMT(BGR32), L::kBgrx32, F::kRgb, Packed(4)),
    Row(FMT(ABGR32), L::kBgrx32, F::kRgb, Packed(4)),
    Row(FMT(XBGR32), L::kBgrx32, F::kRgb, Packed(4)),
    Row(FMT(RGB32), L::kXrgb32, F::kRgb, Packed(4)),
    Row(FMT(ARGB32), L::kXrgb32, F::kRgb, Packed(4)),
    Row(FMT(XRGB32), L::kXrgb32, F::kRgb, Packed(4)),
    Row(FMT(RGBA32), L::kRgbx32, F::kRgb, Packed(4)),
    Row(FMT(RGBX32), L::kRgbx32, F::kRgb, Packed(4)),
    Row(FMT(BGRA32), L::kXbgr32, F::kRgb, Packed(4)),
    Row(FMT(BGRX32), L::kXbgr32, F::kRgb, Packed(4)),
    // R'G'B' of fewer bits: R', G', B' fields of one word.
    Row(FMT(RGB565), L::kRgb565, F::kRgb, Packed(2)),
    Row(FMT(RGB555), L::kRgb555, F::kRgb, Packed(2)),
    Row(FMT(XRGB555), L::kRgb555, F::kRgb, Packed(2)),
    Row(FMT(ARGB555), L::kRgb555, F::kRgb, Packed(2)),
    Row(FMT(RGB444), L::kArgb4444, F::kRgb, Packed(2)),
    Row(FMT(XRGB444), L::kArgb4444, F::kRgb, Packed(2)),
    Row(FMT(ARGB444), L::kArgb4444, F::kRgb, Packed(2)),
    Row(FMT(RGBX444), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 12, 4, 8, 4, 4, 4)),
    Row(FMT(RGBA444), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 12, 4, 8, 4, 4, 4)),
    Row(FMT(XBGR444), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 0, 4, 4, 4, 8, 4)),
    Row(FMT(ABGR444), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 0, 4, 4, 4, 8, 4)),
    Row(FMT(BGRX444), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 4, 4, 8, 4, 12, 4)),
    Row(FMT(BGRA444), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 4, 4, 8, 4, 12, 4)),
    Row(FMT(RGBX555), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 11, 5, 6, 5, 1, 5)),
    Row(FMT(RGBA555), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 11, 5, 6, 5, 1, 5)),
    Row(FMT(XBGR555), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 0, 5, 5, 5, 10, 5)),
    Row(FMT(ABGR555), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 0, 5, 5, 5, 10, 5)),
    Row(FMT(BGRX555), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 1, 5, 6, 5, 11, 5)),
    Row(FMT(BGRA555), L::kRgbFields, F::kRgb, Packed(2), Fields(2, false, 1, 5, 6, 5, 11, 5)),
    Row(FMT(RGB555X), L::kRgbFields, F::kRgb, Packed(2), Fields(2, true, 10, 5, 5, 5, 0, 5)),
    Row(FMT(XRGB555X), L::kRgbFields, F::kRgb, Packed(2), Fields(2, true, 10, 5, 5, 5, 0, 5)),
    Row(FMT(ARGB555X), L::kRgbFields, F::kRgb, Packed(2), Fields(2, true, 10, 5, 5, 5, 0, 5)),
    Row(FMT(RGB565X), L::kRgbFields, F::kRgb, Packed(2), Fields(2, true, 11, 5, 5, 6, 0, 5)),
    Row(FMT(RGB332), L::kRgbFields, F::kRgb, Packed(1), Fields(1, false, 5, 3, 2, 3, 0, 2)),
    // 18 bits in a big-endian 32-bit word: B' in the top 6 bits, then G', then R'.
    Row(FMT(BGR666), L::kRgbFields, F::kRgb, Packed(4), Fields(4, true, 14, 6, 20, 6, 26, 6)),
    // HSV: H, S, V fields.
    Row(FMT(HSV24), L::kHsvFields, F::kHsv, Packed(3), Bytes(3, 0, 1, 2)),
    Row(FMT(HSV32), L::kHsvFields, F::kHsv, Packed(4), Bytes(4, 1, 2, 3)),
    Row(FMT(GREY), L::kGrey, F::kGrey, Packed(1)),
    Row(FMT(MJPEG), L::kJpeg, F::kJpeg, {}),
    Row(FMT(JPEG), L::kJpeg, F::kJpeg, {}),
    // libv4lconvert's (libv4lconvert 1.22): Bayer of 8, 10 (in words and packed) and 16 bits,
    // and of 12 and 14 bits narrowed to 8 first.
    General(FMT(SBGGR8), F::kBayer, Packed(1)),
    General(FMT(SGBRG8), F::kBayer, Packed(1)),
    General(FMT(SGRBG8), F::kBayer, Packed(1)),
    General(FMT(SRGGB8), F::kBayer, Packed(1)),
    General(FMT(SBGGR10), F::kBayer, Packed(2)),
    General(FMT(SGBRG10), F::kBayer, Packed(2)),
    General(FMT(SGRBG10), F::kBayer, Packed(2)),
    General(FMT(SRGGB10), F::kBayer, Packed(2)),
    General(FMT(SBGGR10P), F::kBayer, Packed(5, 4)),
    General(FMT(SGBRG10P), F::kBayer, Packed(5, 4)),
    General(FMT(SGRBG10P), F::kBayer, Packed(5, 4)),
    General(FMT(SRGGB10P), F::kBayer, Packed(5, 4)),
    General(FMT(SBGGR16), F::kBayer, Packed(2)),
    General(FMT(SGBRG16), F::kBayer, Packed(2)),
    General(FMT(SGRBG16), F::kBayer, Packed(2)),
    General(FMT(SRGGB16), F::kBayer, Packed(2)),
    General(FMT(SBGGR12), F::kBayer, Packed(2), V4L2_PIX_FMT_SBGGR8, 4096),
    General(FMT(SGBRG12), F::kBayer, Packed(2), V4L2_PIX_FMT_SGBRG8, 4096),
    General(FMT(SGRBG12), F::kBayer, Packed(2), V4L2_PIX_FMT_SGRBG8, 4096),
    General(FMT(SRGGB12), F::kBayer, Packed(2), V4L2_PIX_FMT_SRGGB8, 4096),
    General(FMT(SBGGR14), F::kBayer, Packed(2), V4L2_PIX_FMT_SBGGR8, 1024),
    General(FMT(SGBRG14), F::kBayer, Packed(2), V4L2_PIX_FMT_SGBRG8, 1024),
    General(FMT(SGRBG14), F::kBayer, Packed(2), V4L2_PIX_FMT_SGRBG8, 1024),
    General(FMT(SRGGB14), F::kBayer, Packed(2), V4L2_PIX_FMT_SRGGB8, 1024),
    // Grey of other depths.
    General(FMT(Y4), F::kGrey, Packed(1)),
    General(FMT(Y6), F::kGrey, Packed(1)),
    General(FMT(Y10BPACK), F::kGrey, Packed(5, 4)),
    General(FMT(Y16), F::kGrey, Packed(2)),
    General(FMT(Y16_BE), F::kGrey, Packed(2)),
    General(FMT(Y10), F::kGrey, Packed(2), V4L2_PIX_FMT_GREY, 16384),
    General(FMT(Y12), F::kGrey, Packed(2), V4L2_PIX_FMT_GREY, 4096),
    General(FMT(Y14), F::kGrey, Packed(2), V4L2_PIX_FMT_GREY, 1024),
    // Older webcams' and capture chips' 4:2:0 layouts, in blocks of their own.
    General(FMT(M420), F::kYcbcr, Blocks()),
    General(FMT(SPCA501), F::kYcbcr, Blocks()),
    General(FMT(SPCA505), F::kYcbcr, Blocks()),
    General(FMT(SPCA508), F::kYcbcr, Blocks()),
    General(FMT(CIT_YYVYUY), F::kYcbcr, Blocks()),
    General(FMT(KONICA420), F::kYcbcr, Blocks()),
    General(FMT(SN9C20X_I420), F::kYcbcr, Blocks()),
    // Older webcams' compressed formats.
    General(FMT(CPIA1), F::kCompressed, {}),
    General(FMT(JL2005BCD), F::kCompressed, {}),
    General(FMT(SE401), F::kCompressed, {}),
    // Formats libv4lconvert has a converter for that crashes on a blank frame even with room
    // for the whole picture after it, or on random frames (HM12, JPEG-Lite).
    Refused(FMT(PJPG), F::kCompressed, kUnsafe),
    Refused(FMT(SPCA561), F::kCompressed, kUnsafe),
    Refused(FMT(SN9C10X), F::kCompressed, kUnsafe),
    Refused(FMT(SN9C2028), F::kCompressed, kUnsafe),
    Refused(FMT(PAC207), F::kCompressed, kUnsafe),
    Refused(FMT(MR97310A), F::kCompressed, kUnsafe),
    Refused(FMT(SQ905C), F::kCompressed, kUnsafe),
    Refused(FMT(STV0680), F::kCompressed, kUnsafe),
    Refused(FMT(HM12), F::kYcbcr, kUnsafe),
    Refused(FMT(JPGL), F::kCompressed, kUnsafe),
    // Compressed video streams.
    Refused(FMT(H264), F::kCompressed, kVideoStream),
    Refused(FMT(H264_NO_SC), F::kCompressed, kVideoStream),
    Refused(FMT(H264_MVC), F::kCompressed, kVideoStream),
    Refused(FMT(HEVC), F::kCompressed, kVideoStream),
    Refused(FMT(VP8), F::kCompressed, kVideoStream),
    Refused(FMT(VP9), F::kCompressed, kVideoStream),
    Refused(FMT(MPEG1), F::kCompressed, kVideoStream),
    Refused(FMT(MPEG2), F::kCompressed, kVideoStream),
    Refused(FMT(MPEG4), F::kCompressed, kVideoStream),
    Refused(FMT(H263), F::kCompressed, kVideoStream),
    Refused(FMT(XVID), F::kCompressed, kVideoStream),
    Refused(FMT(VC1_ANNEX_G), F::kCompressed, kVideoStream),
    Refused(FMT(VC1_ANNEX_L), F::kCompressed, kVideoStream),
    Refused(FMT(MPEG), F::kCompressed, kVideoStream),
};
// clang-format on

#undef FMT

}  // namespace

std::span<const PixelLayout> PixelLayouts() { return kLayouts; }

const PixelLayout* FindLayout(std::uint32_t fourcc) {
  const auto it = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                               [fourcc](const PixelLayout& row) { return row.fourcc == fourcc; });
  return it != std::end(kLayouts) ? &*it : nullptr;
}

std::uint32_t ConvertedAs(std::uint32_t fourcc) {
  const PixelLayout* row = FindLayout(fourcc);
  return row != nullptr && row->gatheredAs != 0 ? row->gatheredAs : fourcc;
}

SourceLayout LayoutOf(std::uint32_t fourcc) {
  const PixelLayout* row = FindLayout(fourcc);
  return row != nullptr && row->refused == nullptr ? row->layout : SourceLayout::kUnsupported;
}

ColourFamily FamilyOf(std::uint32_t fourcc) {
  const PixelLayout* row = FindLayout(ConvertedAs(fourcc));
  return row != nullptr ? row->family : ColourFamily::kRgb;
}

Conversion ConversionOf(std::uint32_t fourcc) {
  switch (LayoutOf(ConvertedAs(fourcc))) {
    case SourceLayout::kUnsupported:
    case SourceLayout::kGathered:
      return Conversion::kNone;
    case SourceLayout::kGeneral:
      return Conversion::kGeneral;
    default:
      return Conversion::kFast;
  }
}

std::string WhyNotShown(std::uint32_t fourcc, bool compressed) {
  if (ConversionOf(fourcc) != Conversion::kNone) return {};
  const PixelLayout* row = FindLayout(fourcc);
  if (row != nullptr && row->refused != nullptr) return row->refused;
  if (compressed) return "a compressed format no converter here decodes";
  return "a pixel layout no converter here knows";
}

std::size_t LineBytes(const PixelLayout& row, std::uint32_t width) {
  const PlaneLayout& p = row.planes;
  if (p.groupBytes == 0 || p.blocks) return 0;
  return (static_cast<std::size_t>(width) + p.groupPixels - 1) / p.groupPixels * p.groupBytes;
}

namespace {

// Bytes of chroma samples in one line of a chroma plane.
std::size_t ChromaLineBytes(const PlaneLayout& p, std::uint32_t width) {
  const std::size_t samples = (static_cast<std::size_t>(width) + (1U << p.chromaXShift) - 1) >> p.chromaXShift;
  return p.chromaPlanes == 1 ? 2 * samples : samples;
}

std::size_t ChromaLine(const PlaneLayout& p, std::size_t line) {
  return p.chromaLineShift >= 0 ? line << p.chromaLineShift : line >> -p.chromaLineShift;
}

}  // namespace

std::size_t MinimumLineBytes(const PixelLayout& row, std::uint32_t width) {
  const PlaneLayout& p = row.planes;
  const std::size_t first = LineBytes(row, width);
  if (p.chromaPlanes == 0) return first;
  // The first plane's line whose chroma multiple holds a chroma line.
  const std::size_t chroma = ChromaLineBytes(p, width);
  const std::size_t needed = p.chromaLineShift >= 0
                                 ? (chroma + (std::size_t{1} << p.chromaLineShift) - 1) >> p.chromaLineShift
                                 : chroma << -p.chromaLineShift;
  return std::max(first, needed);
}

std::size_t MinimumFrameBytes(const PixelLayout& row, std::uint32_t width, std::uint32_t height,
                              std::uint32_t bytesPerLine) {
  const PlaneLayout& p = row.planes;
  if (p.groupBytes == 0 || width == 0 || height == 0) return 0;
  const std::size_t w = width;
  const std::size_t h = height;
  if (p.blocks) return w * h * p.groupBytes / p.groupPixels;
  const std::size_t line = bytesPerLine != 0 ? bytesPerLine : MinimumLineBytes(row, width);
  // The last line of a plane only needs its samples, not the padding after them.
  const auto plane = [](std::size_t stride, std::size_t rows, std::size_t used) { return (rows - 1) * stride + used; };
  if (p.chromaPlanes == 0) return plane(line, h, LineBytes(row, width));
  const std::size_t chromaLine = ChromaLine(p, line);
  const std::size_t chromaRows = (h + (std::size_t{1} << p.chromaYShift) - 1) >> p.chromaYShift;
  const std::size_t chromaUsed = ChromaLineBytes(p, width);
  // The first plane and all chroma planes but the last are whole.
  return line * h + chromaLine * chromaRows * (p.chromaPlanes - 1) + plane(chromaLine, chromaRows, chromaUsed);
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
