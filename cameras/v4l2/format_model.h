// The format dialog's model: the pixel formats, frame sizes and frame rates a device lists,
// the output depth, and the current selection. Plain C++, so that it can be tested against a
// real device without any window.
#pragma once

#include "cameras/v4l2/colour_encoding.h"
#include "cameras/v4l2/pixel_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cameras::v4l2 {

// A frame interval in seconds, numerator / denominator; 0/0 means "the device's default".
struct FrameInterval {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;

  bool IsSet() const { return numerator != 0 && denominator != 0; }
  double Fps() const { return IsSet() ? static_cast<double>(denominator) / numerator : 0.0; }
  // Equal as fractions: 1/30 == 2/60.
  friend bool operator==(const FrameInterval& a, const FrameInterval& b) {
    return static_cast<std::uint64_t>(a.numerator) * b.denominator ==
               static_cast<std::uint64_t>(b.numerator) * a.denominator &&
           a.IsSet() == b.IsSet();
  }
};

// What the user picks in the format dialog, and what the driver streams.
struct FormatChoice {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  FrameInterval interval;
  int bitCount = 24;  // of the reported DIB: 24 or 32

  friend bool operator==(const FormatChoice&, const FormatChoice&) = default;
};

std::string Describe(const FormatChoice& choice);      // "YUYV 640 x 480, 30 fps, 24 bits"
std::string RateLabel(const FrameInterval& interval);  // "30 fps", "7.5 fps"

struct PixelFormatDesc {
  std::uint32_t fourcc = 0;
  std::string description;  // the device's own text
  bool compressed = false;
  bool emulated = false;
};

struct StepwiseRange {
  std::uint32_t min = 0, max = 0, step = 1;
};

// The frame sizes of one pixel format: a discrete list, or a stepwise/continuous range.
struct FrameSizes {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> discrete;
  std::optional<std::pair<StepwiseRange, StepwiseRange>> stepwise;  // widths, heights
};

// The frame intervals of one format and size: a discrete list, or a stepwise range.
struct FrameIntervals {
  std::vector<FrameInterval> discrete;
  std::optional<std::pair<FrameInterval, FrameInterval>> range;  // shortest, longest
};

// Where the lists come from: the device (VIDIOC_ENUM_FMT, VIDIOC_ENUM_FRAMESIZES,
// VIDIOC_ENUM_FRAMEINTERVALS), or a hand-made table in tests.
class FormatSource {
 public:
  virtual ~FormatSource() = default;
  virtual std::vector<PixelFormatDesc> Formats() = 0;
  virtual FrameSizes Sizes(std::uint32_t fourcc) = 0;
  virtual FrameIntervals Intervals(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) = 0;
  // The colour encoding the device would send this format and size with; by default what
  // a format that leaves every colour field at "default" means.
  virtual ColourEncoding Encoding(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
    return ResolveEncoding(fourcc, width, height, 0, 0, 0);
  }
};

class FormatModel {
 public:
  struct FormatItem {
    std::uint32_t fourcc;
    std::string label;  // "YUYV: YUYV 4:2:2 (fast)"; ones not shown say why
    bool supported;     // this driver can convert it
    Conversion conversion;
  };
  struct SizeItem {
    std::uint32_t width, height;
    std::string label;  // "640 x 480"
  };
  struct RateItem {
    FrameInterval interval;
    std::string label;  // "30 fps"
  };

  // Reads the format list and preselects `current` (or the nearest the lists have).
  FormatModel(FormatSource& source, const FormatChoice& current);

  const std::vector<FormatItem>& Formats() const { return m_formats; }
  const std::vector<SizeItem>& Sizes() const { return m_sizes; }
  const std::vector<RateItem>& Rates() const { return m_rates; }
  static const std::vector<int>& BitCounts();  // 24, 32

  int FormatIndex() const { return m_formatIndex; }
  int SizeIndex() const { return m_sizeIndex; }
  int RateIndex() const { return m_rateIndex; }
  int BitCount() const { return m_bitCount; }

  // Each refreshes the lists below it, keeping the previous size and rate where they are
  // still offered, else the nearest. Selecting an unsupported format is refused.
  bool SelectFormat(int index);
  bool SelectSize(int index);
  bool SelectRate(int index);
  bool SetBitCount(int bitCount);

  // Moves the whole selection to `choice`, or as near as the lists allow.
  void Select(const FormatChoice& choice);
  // The current selection; fourcc 0 when the device offers nothing this driver can use.
  FormatChoice Choice() const;

  // What the program will receive for the current selection, e.g.
  // "636 x 480, 24-bit RGB, bottom up (2 pixels cropped so rows fall on 4-byte boundaries)".
  std::string OutputDescription() const;
  // Set when the model had to move away from the format it was given because that one cannot
  // be shown ("The camera was set to H264, ... switched to YUYV 640 x 480."), else "". The
  // format dialog shows it on its status line; the driver also passes on its own note.
  const std::string& Note() const { return m_note; }
  void SetNote(std::string note) { m_note = std::move(note); }

  // The colours of the current selection, e.g. "BT.709, limited range" for a Y'CbCr format
  // (as the device reports it for that format and size), "RGB" for an RGB one.
  std::string EncodingDescription() const;

  // The sizes offered for a stepwise or continuous range: common camera sizes that fall on
  // the range's steps, plus its smallest and largest size, smallest first.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> ExpandSizes(const StepwiseRange& widths,
                                                                          const StepwiseRange& heights);
  // The rates offered for a range of intervals: common rates inside it plus both ends,
  // fastest first.
  static std::vector<FrameInterval> ExpandIntervals(const FrameInterval& shortest, const FrameInterval& longest);

 private:
  void LoadSizes(std::uint32_t keepWidth, std::uint32_t keepHeight);
  void LoadRates(const FrameInterval& keep);

  FormatSource& m_source;
  std::vector<FormatItem> m_formats;
  std::vector<SizeItem> m_sizes;
  std::vector<RateItem> m_rates;
  int m_formatIndex = -1;
  int m_sizeIndex = -1;
  int m_rateIndex = -1;
  int m_bitCount = 24;
  std::string m_note;
};

}  // namespace cameras::v4l2
