// The table of pixel layouts: one row per V4L2 pixel format this driver knows, saying how a
// frame of it is laid out, which conversion takes it to the reported DIB, and how its samples
// are to be read. Everything else asks the table (pixel_format.cpp holds it).
//
// Every format a device lists is shown to the user; only the ones whose row names a
// conversion can be streamed. A format with no row, or a row with a reason for refusing it,
// is shown with that reason. kGeneral rows go through libv4lconvert (general_converter.h),
// the others through libyuv, libjpeg-turbo or a plain loop of frame_convert.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cameras::v4l2 {

// The conversion a row takes, named by the byte layout it reads.
enum class SourceLayout {
  kUnsupported,
  kYuyv,       // packed 4:2:2, Y0 U Y1 V
  kUyvy,       // packed 4:2:2, U Y0 V Y1
  kYvyu,       // packed 4:2:2, Y0 V Y1 U: YUYV with the chroma planes swapped
  kVyuy,       // packed 4:2:2, V Y0 U Y1: UYVY with the chroma planes swapped
  kNv12,       // Y plane, then interleaved U V at half height
  kNv21,       // Y plane, then interleaved V U at half height
  kNv16,       // Y plane, then interleaved U V (4:2:2), split into planar 4:2:2
  kNv61,       // the same with V U
  kNv24,       // Y plane, then interleaved U V (4:4:4) in lines twice as long, split into 4:4:4
  kNv42,       // the same with V U
  kI420,       // Y plane, U plane, V plane (4:2:0), "YU12"
  kYv12,       // Y plane, V plane, U plane (4:2:0)
  kI422,       // Y plane, U plane, V plane (4:2:2), "422P"
  kI444,       // Y plane, U plane, V plane (4:4:4): YUV444M gathered into one buffer
  kYuvFields,  // packed 4:4:4 Y'CbCr: three sample fields in one word (see SampleFields)
  kRgb24,      // R G B
  kBgr24,      // B G R
  kBgrx32,     // B G R X (or A)
  kXrgb32,     // X R G B
  kRgbx32,     // R G B X
  kXbgr32,     // X B G R
  kRgb565,     // 16-bit little-endian words, R in the top 5 bits, B in the bottom 5
  kRgb555,     // 16-bit little-endian words, X or A, then 5 bits each of R, G, B
  kArgb4444,   // 16-bit little-endian words, X or A, then 4 bits each of R, G, B
  kRgbFields,  // other packed R'G'B' orders and depths: fields of one word
  kHsvFields,  // packed HSV: fields of one word, hue in the encoding the format names
  kGrey,       // Y only
  kJpeg,       // a complete JPEG image (MJPEG and JPEG)
  kGeneral,    // converted by libv4lconvert
  kGathered,   // multi-planar: gathered into one buffer of another row's layout (plane_gather.h)
};

// How the samples of a format are to be read.
enum class ColourFamily { kRgb, kYcbcr, kGrey, kHsv, kBayer, kJpeg, kCompressed };

// Where the bytes of a frame are: a first plane of groups of pixels, then (for the planar
// and semi-planar Y'CbCr formats) chroma planes in the same buffer, or in buffers of their
// own for the multi-planar formats.
struct PlaneLayout {
  std::uint8_t groupBytes = 0;  // bytes of one group of pixels in the first plane; 0: no lines
  std::uint8_t groupPixels = 1;
  std::uint8_t chromaPlanes = 0;    // 0, 1 (Cb Cr pairs) or 2 (Cb and Cr apart) after the first
  std::uint8_t chromaXShift = 0;    // log2 of the horizontal chroma subsampling
  std::uint8_t chromaYShift = 0;    // log2 of the vertical chroma subsampling
  std::int8_t chromaLineShift = 0;  // a chroma line is the first plane's line << this (or >>)
  bool blocks = false;              // the frame comes in 16 x 16 blocks of its own, not in lines
};

// Three samples packed into one word of 1 to 4 bytes: R' G' B', Y' Cb Cr or H S V, each
// `bits` wide at bit `shift` of the word (read little- or big-endian).
struct SampleFields {
  std::uint8_t wordBytes = 0;
  bool bigEndian = false;
  std::uint8_t shift[3] = {};
  std::uint8_t bits[3] = {};
};

struct PixelLayout {
  std::uint32_t fourcc = 0;
  const char* name = "";  // the V4L2_PIX_FMT_ name
  SourceLayout layout = SourceLayout::kUnsupported;
  ColourFamily family = ColourFamily::kRgb;
  PlaneLayout planes;
  SampleFields fields;  // kYuvFields, kRgbFields, kHsvFields
  // kGathered: the row whose layout the planes are gathered into; its chroma planes come in
  // the other order.
  std::uint32_t gatheredAs = 0;
  bool gatherSwapsChroma = false;
  // kGeneral formats libv4lconvert lacks whose samples are 16-bit words of fewer significant
  // bits: narrowed to 8 bits by libyuv (Convert16To8Plane's scale) as this 8-bit format.
  std::uint32_t narrowTo = 0;
  int narrowScale = 0;
  const char* refused = nullptr;  // why the format cannot be shown; null when it can
};

// Every row, one per fourcc.
std::span<const PixelLayout> PixelLayouts();
// The row of `fourcc`, or null when the table has none.
const PixelLayout* FindLayout(std::uint32_t fourcc);

// The format a frame of `fourcc` is converted as: the single-plane format a multi-planar one
// is gathered into (plane_gather.h), else `fourcc` itself.
std::uint32_t ConvertedAs(std::uint32_t fourcc);

// How a format is shown, for the format dialog.
enum class Conversion { kFast, kGeneral, kNone };
Conversion ConversionOf(std::uint32_t fourcc);
// Why a format cannot be shown ("" when it can); `compressed` is the device's own flag.
std::string WhyNotShown(std::uint32_t fourcc, bool compressed);

// The conversion of `fourcc` itself (kUnsupported for a format without a row or refused).
SourceLayout LayoutOf(std::uint32_t fourcc);
inline bool IsSupported(std::uint32_t fourcc) { return ConversionOf(fourcc) != Conversion::kNone; }
// The colour family of the format `fourcc` is converted as (kRgb without a row).
ColourFamily FamilyOf(std::uint32_t fourcc);

// Bytes of pixel data in one line of the first plane (pixels come in groups: pairs for
// packed 4:2:2, fours for packed 10-bit). 0 for formats without lines.
std::size_t LineBytes(const PixelLayout& row, std::uint32_t width);

// Shortest valid line length of the first plane: chroma lines of the planar formats, which
// are a fixed multiple of it, must hold their samples too.
std::size_t MinimumLineBytes(const PixelLayout& row, std::uint32_t width);

// Minimum bytes a frame of this row must hold so that converting `width` x `height` pixels
// reads only inside the buffer. `bytesPerLine` is the first plane's line length (0: the
// shortest); chroma planes use lines of the multiple the row gives, as V4L2 defines for
// single-plane buffers. 0 for formats without a fixed size (JPEG and compressed streams,
// checked by their decoders).
std::size_t MinimumFrameBytes(const PixelLayout& row, std::uint32_t width, std::uint32_t height,
                              std::uint32_t bytesPerLine);

// The four characters of a code, e.g. "YUYV", with trailing blanks kept as V4L2 has them
// ("Y10 ").
std::string FourccToString(std::uint32_t fourcc);

// Parses what FourccToString gives back into the code (four printable characters other than
// '?', and "-BE" for a big-endian code); 0 for any other text.
std::uint32_t FourccFromString(const std::string& text);

}  // namespace cameras::v4l2
