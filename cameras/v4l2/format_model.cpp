/*
 * Keeps a selection of format, size, rate and depth consistent with what a FormatSource lists. The
 * lists form a chain: sizes are read for the selected format and rates for the selected format and
 * size, so a change at one level reloads the levels below it and looks for the nearest match to
 * the old values. An index of -1 means nothing is selected there, and the loaders below it then
 * leave their lists empty. Ranges are turned into short lists of common values, since a box cannot
 * show a range.
 */
#include "cameras/v4l2/format_model.h"

#include "cameras/v4l2/frame_convert.h"
#include "cameras/v4l2/pixel_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace cameras::v4l2 {

namespace {

std::string SizeLabel(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// a < b as fractions.
bool Shorter(const FrameInterval& a, const FrameInterval& b) {
  // Cross-multiplied in 64 bits, so there is neither rounding nor overflow: 1/60 is shorter than
  // 1/30 because 1 * 30 < 1 * 60. With an unset interval (0/0) on either side both products are 0
  // and the answer is false.
  return static_cast<std::uint64_t>(a.numerator) * b.denominator <
         static_cast<std::uint64_t>(b.numerator) * a.denominator;
}

bool OnStep(std::uint32_t v, const StepwiseRange& r) {
  // A step of 0 counts as 1, which avoids a division by zero. The test against min comes first
  // because v - min would wrap below it. With min 160 and step 16, 640 fits (480 is 30 steps) and
  // 424 does not (264 leaves 8).
  const std::uint32_t step = std::max<std::uint32_t>(r.step, 1);
  return v >= r.min && v <= r.max && (v - r.min) % step == 0;
}

}  // namespace

std::string RateLabel(const FrameInterval& interval) {
  if (!interval.IsSet()) return "Device default";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", interval.Fps());
  // "7.500" becomes "7.5". "30.000" first becomes "30.", where the point stops the loop before it
  // can eat the zero of 30, and then loses the point as well.
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s + " fps";
}

std::string Describe(const FormatChoice& c) {
  return FourccToString(c.fourcc) + " " + SizeLabel(c.width, c.height) + ", " + RateLabel(c.interval) + ", " +
         std::to_string(c.bitCount) + " bits";
}

const std::vector<int>& FormatModel::BitCounts() {
  static const std::vector<int> kBitCounts = {24, 32};
  return kBitCounts;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> FormatModel::ExpandSizes(const StepwiseRange& widths,
                                                                              const StepwiseRange& heights) {
  static const std::pair<std::uint32_t, std::uint32_t> kCommon[] = {
      {160, 120},  {176, 144},  {320, 180},   {320, 240},   {352, 288},   {424, 240},   {640, 360},
      {640, 480},  {800, 448},  {800, 600},   {848, 480},   {960, 540},   {1024, 576},  {1024, 768},
      {1280, 720}, {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
  // Ordered by area first, then width, then height. Being a set, it also drops the repeat when an
  // end of the range is itself a common size.
  std::set<std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>> sorted;
  auto add = [&](std::uint32_t w, std::uint32_t h) {
    if (w != 0 && h != 0 && OnStep(w, widths) && OnStep(h, heights)) {
      sorted.insert({static_cast<std::uint64_t>(w) * h, {w, h}});
    }
  };
  add(widths.min, heights.min);
  for (const auto& [w, h] : kCommon) add(w, h);
  add(widths.max, heights.max);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& entry : sorted) out.push_back(entry.second);
  return out;
}

std::vector<FrameInterval> FormatModel::ExpandIntervals(const FrameInterval& shortest, const FrameInterval& longest) {
  static const std::uint32_t kRates[] = {240, 120, 90, 60, 50, 30, 25, 24, 20, 15, 10, 5, 2, 1};
  std::vector<FrameInterval> out;
  auto addUnique = [&](const FrameInterval& i) {
    if (i.IsSet() && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
  };
  addUnique(shortest);
  for (const std::uint32_t fps : kRates) {
    const FrameInterval i{1, fps};
    // Keeps the rates between the two ends. For 1/60 to 1/15 this drops 240, 120 and 90 as too
    // short and 10 and below as too long, leaving 60, 50, 30, 25, 24, 20 and 15. An unset end sets
    // no limit on its side.
    if (!Shorter(i, shortest) && !Shorter(longest, i)) addUnique(i);
  }
  addUnique(longest);
  std::stable_sort(out.begin(), out.end(), Shorter);
  return out;
}

FormatModel::FormatModel(FormatSource& source, const FormatChoice& current) : m_source(source) {
  for (const PixelFormatDesc& f : m_source.Formats()) {
    const Conversion conversion = ConversionOf(f.fourcc);
    std::string label = FourccToString(f.fourcc) + ": " + f.description;
    if (f.emulated) label += " (emulated)";
    switch (conversion) {
      case Conversion::kFast:
        label += " (fast)";
        break;
      case Conversion::kGeneral:
        label += " (general converter)";
        break;
      case Conversion::kNone:
        label += " (not shown: " + WhyNotShown(f.fourcc, f.compressed) + ")";
        break;
    }
    m_formats.push_back({f.fourcc, label, conversion != Conversion::kNone, conversion});
  }
  // Select searches m_formats, so the list has to be complete by now.
  Select(current);
  const FormatChoice chosen = Choice();
  // The note is for a format that cannot be shown. If the old format is one the program supports
  // but this device does not list, the selection moves without a note.
  if (current.fourcc != 0 && chosen.fourcc != 0 && chosen.fourcc != current.fourcc && !IsSupported(current.fourcc)) {
    bool compressed = false;
    for (const PixelFormatDesc& f : m_source.Formats())
      compressed = compressed || (f.fourcc == current.fourcc && f.compressed);
    m_note = "The camera was set to " + FourccToString(current.fourcc) + ", which this program cannot show (" +
             WhyNotShown(current.fourcc, compressed) + "); it was switched to " + FourccToString(chosen.fourcc) + " " +
             SizeLabel(chosen.width, chosen.height) + ".";
  }
}

void FormatModel::Select(const FormatChoice& choice) {
  // A depth other than 32 falls back to 24.
  m_bitCount = choice.bitCount == 32 ? 32 : 24;
  // The chosen format when the device offers it, else the first one this driver can use.
  int index = -1;
  for (std::size_t i = 0; i < m_formats.size(); ++i) {
    if (!m_formats[i].supported) continue;
    if (m_formats[i].fourcc == choice.fourcc) {
      index = static_cast<int>(i);
      break;
    }
    if (index < 0) index = static_cast<int>(i);
  }
  // Stays -1 when no format is usable; LoadSizes and LoadRates then clear their lists and stop,
  // and Choice reports fourcc 0.
  m_formatIndex = index;
  LoadSizes(choice.width, choice.height);
  LoadRates(choice.interval);
}

bool FormatModel::SelectFormat(int index) {
  if (index < 0 || index >= static_cast<int>(m_formats.size()) || !m_formats[index].supported) {
    return false;
  }
  // Taken before the index moves, because LoadSizes clears the list that Choice reads the old size
  // from.
  const FormatChoice before = Choice();
  m_formatIndex = index;
  LoadSizes(before.width, before.height);
  LoadRates(before.interval);
  return true;
}

bool FormatModel::SelectSize(int index) {
  if (index < 0 || index >= static_cast<int>(m_sizes.size())) return false;
  // Copied out first: Choice reads the rate through m_rates, which LoadRates clears.
  const FrameInterval before = Choice().interval;
  m_sizeIndex = index;
  LoadRates(before);
  return true;
}

bool FormatModel::SelectRate(int index) {
  if (index < 0 || index >= static_cast<int>(m_rates.size())) return false;
  m_rateIndex = index;
  return true;
}

bool FormatModel::SetBitCount(int bitCount) {
  if (bitCount != 24 && bitCount != 32) return false;
  m_bitCount = bitCount;
  return true;
}

void FormatModel::LoadSizes(std::uint32_t keepWidth, std::uint32_t keepHeight) {
  m_sizes.clear();
  m_sizeIndex = -1;
  if (m_formatIndex < 0) return;
  // The device is asked again on each load, as its sizes can differ from one format to the next.
  const FrameSizes sizes = m_source.Sizes(m_formats[m_formatIndex].fourcc);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> list = sizes.discrete;
  if (sizes.stepwise) {
    list = ExpandSizes(sizes.stepwise->first, sizes.stepwise->second);
    // The size in use is offered too when the range allows it, even if it is not common.
    if (OnStep(keepWidth, sizes.stepwise->first) && OnStep(keepHeight, sizes.stepwise->second) &&
        std::find(list.begin(), list.end(), std::pair{keepWidth, keepHeight}) == list.end()) {
      list.push_back({keepWidth, keepHeight});
      std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return static_cast<std::uint64_t>(a.first) * a.second < static_cast<std::uint64_t>(b.first) * b.second;
      });
    }
  }
  const double keepArea = static_cast<double>(keepWidth) * keepHeight;
  double best = -1;
  for (const auto& [w, h] : list) {
    const int i = static_cast<int>(m_sizes.size());
    m_sizes.push_back({w, h, SizeLabel(w, h)});
    // The nearest size is the one with the closest area. An exact match scores -1 and so beats
    // every other. Coming from 640 x 480 (307200 pixels) with only 640 x 360 and 800 x 600 on
    // offer, the distances are 76800 and 172800, so 640 x 360 is taken. On a tie the earlier entry
    // stays.
    const double distance = w == keepWidth && h == keepHeight ? -1.0 : std::fabs(static_cast<double>(w) * h - keepArea);
    if (m_sizeIndex < 0 || distance < best) {
      best = distance;
      m_sizeIndex = i;
    }
  }
}

void FormatModel::LoadRates(const FrameInterval& keep) {
  m_rates.clear();
  m_rateIndex = -1;
  if (m_sizeIndex < 0) return;
  const SizeItem& size = m_sizes[m_sizeIndex];
  const FrameIntervals intervals = m_source.Intervals(m_formats[m_formatIndex].fourcc, size.width, size.height);
  std::vector<FrameInterval> list = intervals.discrete;
  if (intervals.range) list = ExpandIntervals(intervals.range->first, intervals.range->second);
  // The unset entry is labelled "Device default" and gives the rate box something to show.
  if (list.empty()) list.push_back(FrameInterval{});  // the device sets its own rate
  double best = -1;
  for (const FrameInterval& i : list) {
    const int index = static_cast<int>(m_rates.size());
    m_rates.push_back({i, RateLabel(i)});
    // Rates are compared in frames per second, not in seconds. An equal fraction scores -1, so
    // 2/60 finds 1/30 exactly.
    const double distance = i == keep ? -1.0 : std::fabs(i.Fps() - keep.Fps());
    if (m_rateIndex < 0 || distance < best) {
      best = distance;
      m_rateIndex = index;
    }
  }
}

FormatChoice FormatModel::Choice() const {
  FormatChoice c;
  c.bitCount = m_bitCount;
  // The depth is filled in even when there is no format or size, so callers test fourcc and not
  // the whole choice.
  if (m_formatIndex < 0 || m_sizeIndex < 0) return c;
  c.fourcc = m_formats[m_formatIndex].fourcc;
  c.width = m_sizes[m_sizeIndex].width;
  c.height = m_sizes[m_sizeIndex].height;
  if (m_rateIndex >= 0) c.interval = m_rates[m_rateIndex].interval;
  return c;
}

std::string FormatModel::EncodingDescription() const {
  const FormatChoice c = Choice();
  if (c.fourcc == 0) return {};
  // Tested before the colour family because the general converter uses its own matrix, whatever
  // encoding the device reports.
  if (ConversionOf(c.fourcc) == Conversion::kGeneral) return "As the general converter takes it (Y'CbCr as BT.601)";
  switch (FamilyOf(c.fourcc)) {
    case ColourFamily::kYcbcr:
      return DescribeEncoding(m_source.Encoding(c.fourcc, c.width, c.height));
    case ColourFamily::kHsv:
      return DescribeHsv(m_source.Encoding(c.fourcc, c.width, c.height));
    case ColourFamily::kJpeg:
      return "BT.601, full range (JPEG)";
    case ColourFamily::kGrey:
      return m_source.Encoding(c.fourcc, c.width, c.height).fullRange ? "Grey, full range" : "Grey, limited range";
    case ColourFamily::kRgb:
    case ColourFamily::kBayer:
    case ColourFamily::kCompressed:
      break;
  }
  return "RGB";
}

std::string FormatModel::OutputDescription() const {
  const FormatChoice c = Choice();
  if (c.fourcc == 0) return "This device offers no format that can be shown.";
  // A throwaway converter is configured just as for streaming, so the text follows the real
  // cropping rule. At 24 bits a width of 638 is reported as 636 with 2 pixels cropped. The 0 for
  // the line length stands for the shortest line the format allows.
  FrameConverter converter;
  if (!converter.Configure({ConvertedAs(c.fourcc), c.width, c.height, 0, {}}, c.bitCount)) {
    return "This size cannot be shown.";
  }
  std::string text = SizeLabel(static_cast<std::uint32_t>(converter.OutputWidth()), c.height) + ", " +
                     std::to_string(c.bitCount) + "-bit RGB, bottom up";
  if (converter.CroppedPixels() != 0) {
    text += " (" + std::to_string(converter.CroppedPixels()) + (converter.CroppedPixels() == 1 ? " pixel" : " pixels") +
            " cropped so that rows fall on 4-byte boundaries)";
  }
  return text;
}

}  // namespace cameras::v4l2
