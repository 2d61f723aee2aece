// Conversion of the formats libyuv has no call for (Bayer, older webcams' own formats, ...)
// through libv4lconvert, to top-down B G R rows.
//
// libv4lconvert is made for these formats, but it trusts its input: several of its
// converters read a whole frame's worth of bytes whatever the length given, ignore the line
// length, or write into the source. So every frame is first copied into a buffer of this
// converter: uncompressed frames are checked against their exact size and repacked without
// line padding; compressed frames are copied into a buffer with room for the largest frame
// of their size, the rest zero, so that no decoder can read outside it.
//
// libv4lconvert is given a device of its own that answers only VIDIOC_QUERYCAP, so that it
// adds none of its software processing (white balance, gamma, flips): frames are converted
// as the camera sent them. Its Y'CbCr conversions are BT.601 limited range. 12- and 14-bit
// Bayer and 10- to 14-bit grey in 16-bit words, which it lacks, are narrowed to 8 bits by
// libyuv first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct v4lconvert_data;

namespace cameras::v4l2 {

class GeneralConverter {
 public:
  enum class Result { kOk, kShortBuffer, kUndecodable };

  GeneralConverter();
  ~GeneralConverter();
  GeneralConverter(const GeneralConverter&) = delete;
  GeneralConverter& operator=(const GeneralConverter&) = delete;

  // True for the formats this converter takes: the kGeneral rows of the layout table.
  static bool Converts(std::uint32_t fourcc);
  // True for the compressed ones, whose frames have no fixed size.
  static bool IsCompressed(std::uint32_t fourcc);
  // Bytes one line of an uncompressed format holds (0 when it has no lines of its own).
  static std::size_t LineBytes(std::uint32_t fourcc, std::uint32_t width);

  // Prepares `fourcc` frames of `width` x `height` with lines of `bytesPerLine` (0: packed).
  // False when the format is not one of these, or the size or line length cannot work.
  bool Configure(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerLine);
  // Bytes a frame must hold: the whole picture for uncompressed formats, 1 for compressed.
  std::size_t MinimumInputBytes() const { return m_minimumInput; }

  // Converts one frame into `bgr`, which must hold width x height x 3 bytes, top row first.
  Result Convert(const std::uint8_t* src, std::size_t bytes, std::uint8_t* bgr);
  const std::string& LastError() const { return m_error; }

 private:
  v4lconvert_data* m_data = nullptr;
  std::uint32_t m_fourcc = 0;
  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
  std::size_t m_line = 0;        // source line length, 0 for formats without lines
  std::size_t m_packedLine = 0;  // the same without padding
  std::size_t m_lines = 0;       // lines per frame
  std::size_t m_minimumInput = 0;
  std::uint32_t m_narrowTo = 0;  // see PixelLayout::narrowTo
  int m_scale = 0;
  std::vector<std::uint8_t> m_input;
  std::vector<std::uint8_t> m_narrow;
  std::string m_error;
};

}  // namespace cameras::v4l2
