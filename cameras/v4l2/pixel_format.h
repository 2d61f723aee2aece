// The V4L2 pixel formats this driver understands, and how each is laid out in a buffer.
//
// Every format a device lists is shown to the user; only the ones with a layout other than
// kUnsupported can be streamed, because only those have a conversion to the reported DIB.
// kGeneral formats go through libv4lconvert (general_converter.h), the others are libyuv's
// and libjpeg-turbo's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cameras::v4l2 {

// Byte layout of one source frame, named by memory order of the bytes.
enum class SourceLayout {
  kUnsupported,
  kYuyv,     // packed 4:2:2, Y0 U Y1 V
  kUyvy,     // packed 4:2:2, U Y0 V Y1
  kNv12,     // Y plane, then interleaved U V at half height
  kNv21,     // Y plane, then interleaved V U at half height
  kI420,     // Y plane, U plane, V plane (4:2:0), "YU12"
  kYv12,     // Y plane, V plane, U plane (4:2:0)
  kI422,     // Y plane, U plane, V plane (4:2:2), "422P"
  kI444,     // Y plane, U plane, V plane (4:4:4): YUV444M gathered into one buffer
  kRgb24,    // R G B
  kBgr24,    // B G R
  kBgrx32,   // B G R X (or A)
  kXrgb32,   // X R G B
  kRgbx32,   // R G B X
  kXbgr32,   // X B G R
  kGrey,     // Y only
  kRgb565,   // 16-bit little-endian words, R in the top 5 bits, B in the bottom 5
  kRgb555,   // 16-bit little-endian words, X or A, then 5 bits each of R, G, B
  kJpeg,     // a complete JPEG image (MJPEG and JPEG)
  kGeneral,  // converted by libv4lconvert
};

// The format a frame of `fourcc` is converted as: the single-plane format a multi-planar one
// is gathered into (plane_gather.h), else `fourcc` itself.
std::uint32_t ConvertedAs(std::uint32_t fourcc);

// How a format is shown, for the format dialog.
enum class Conversion { kFast, kGeneral, kNone };
Conversion ConversionOf(std::uint32_t fourcc);
// Why a format cannot be shown ("" when it can); `compressed` is the device's own flag.
std::string WhyNotShown(std::uint32_t fourcc, bool compressed);

SourceLayout LayoutOf(std::uint32_t fourcc);
inline bool IsSupported(std::uint32_t fourcc) { return LayoutOf(fourcc) != SourceLayout::kUnsupported; }

// Bytes per pixel in the first (or only) plane: 0 for JPEG and the general converter's.
std::uint32_t BytesPerPixel(SourceLayout layout);

// Bytes of pixel data in one line of the first plane (4:2:2 packed pixels come in pairs).
std::size_t LineBytes(SourceLayout layout, std::uint32_t width);

// Shortest valid line length of the first plane: chroma lines of the planar formats must
// hold their samples too. 0 for JPEG and for an unsupported layout.
std::size_t MinimumLineBytes(SourceLayout layout, std::uint32_t width);

// Minimum bytes a frame of this layout must hold so that converting `width` x `height`
// pixels reads only inside the buffer. `bytesPerLine` is the first plane's line length;
// chroma planes of planar formats use half of it, as V4L2 defines for single-plane buffers.
// 0 for JPEG (its length is checked by the decoder) and for an unsupported layout.
std::size_t MinimumFrameBytes(SourceLayout layout, std::uint32_t width, std::uint32_t height,
                              std::uint32_t bytesPerLine);

// The four characters of a code, e.g. "YUYV", with trailing blanks kept as V4L2 has them
// ("Y10 ").
std::string FourccToString(std::uint32_t fourcc);

// Parses what FourccToString gives back into the code (four printable characters other than
// '?', and "-BE" for a big-endian code); 0 for any other text.
std::uint32_t FourccFromString(const std::string& text);

}  // namespace cameras::v4l2
