/*
 * Builds the list of modes to sweep from what a format source offers, and reads the filter that
 * picks among them. EnumerateModes nests formats, sizes and rates, expanding a range where there
 * is no discrete list. ParseModeFilter turns the option's text into a ModeFilter, which Matches
 * then holds against one mode at a time.
 */
#include "cameras/sweep/sweep_mode.h"

#include "cameras/v4l2/pixel_format.h"

#include <charconv>

namespace cameras::sweep {

std::string ModeLabel(const SweepMode& mode) {
  std::string label =
      v4l2::FourccToString(mode.fourcc) + " " + std::to_string(mode.width) + "x" + std::to_string(mode.height) + " @";
  label += mode.interval.IsSet() ? v4l2::RateLabel(mode.interval) : std::string("default rate");
  return label;
}

std::vector<SweepMode> EnumerateModes(v4l2::FormatSource& source, std::vector<std::string>* skipped) {
  std::vector<SweepMode> modes;
  for (const v4l2::PixelFormatDesc& format : source.Formats()) {
    if (!v4l2::IsSupported(format.fourcc)) {
      if (skipped) skipped->push_back(v4l2::FourccToString(format.fourcc));
      continue;
    }
    const v4l2::FrameSizes sizes = source.Sizes(format.fourcc);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizeList = sizes.discrete;
    // A range counts only when the discrete list is empty; the same holds for the rates below.
    // Either one marks the mode as sampled.
    const bool sizesSampled = sizeList.empty() && sizes.stepwise.has_value();
    if (sizesSampled) sizeList = v4l2::FormatModel::ExpandSizes(sizes.stepwise->first, sizes.stepwise->second);
    for (const auto& [width, height] : sizeList) {
      const v4l2::FrameIntervals intervals = source.Intervals(format.fourcc, width, height);
      std::vector<v4l2::FrameInterval> rates = intervals.discrete;
      const bool ratesSampled = rates.empty() && intervals.range.has_value();
      if (ratesSampled) rates = v4l2::FormatModel::ExpandIntervals(intervals.range->first, intervals.range->second);
      // An unset interval stands in for the missing rates, so that the size still yields one mode.
      if (rates.empty()) rates.push_back({});
      for (const v4l2::FrameInterval& rate : rates) {
        modes.push_back({format.fourcc, width, height, rate, sizesSampled || ratesSampled});
      }
    }
  }
  return modes;
}

std::optional<ModeFilter> ParseModeFilter(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<ModeFilter> {
    if (error) *error = "--only " + std::string(text) + ": " + why + " (expected FOURCC or FOURCC:WIDTHxHEIGHT)";
    return std::nullopt;
  };
  const auto colon = text.find(':');
  // Without a colon, find gives npos and substr takes the whole text.
  std::string fourcc(text.substr(0, colon));
  if (fourcc.empty() || fourcc.size() > 4) return fail("no pixel format");
  // Shorter codes are padded with spaces to four characters, so "Y16" becomes "Y16 ".
  fourcc.resize(4, ' ');
  ModeFilter filter;
  filter.fourcc = v4l2::FourccFromString(fourcc);
  if (v4l2::FindLayout(filter.fourcc) == nullptr && !v4l2::IsSupported(filter.fourcc)) {
    return fail("unknown pixel format");
  }
  if (colon == std::string_view::npos) return filter;
  std::string_view rest = text.substr(colon + 1);
  // Reads digits off the front of rest and removes them. "640x480" leaves "x480", then "480" once
  // the x is dropped, then nothing. A sign or a number too large for 32 bits fails.
  const auto number = [&](std::uint32_t* value) {
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), *value);
    if (ec != std::errc() || ptr == rest.data()) return false;
    rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()));
    return true;
  };
  if (!number(&filter.width) || rest.empty() || (rest.front() != 'x' && rest.front() != 'X')) {
    return fail("no frame size");
  }
  rest.remove_prefix(1);
  // Text after the height is refused, and so is a zero, because a width of 0 means every size in
  // the filter.
  if (!number(&filter.height) || !rest.empty() || filter.width == 0 || filter.height == 0) {
    return fail("no frame size");
  }
  return filter;
}

// The rate plays no part: a filter with a size matches that size at each of its rates.
bool Matches(const ModeFilter& filter, const SweepMode& mode) {
  if (filter.fourcc != mode.fourcc) return false;
  return filter.width == 0 || (filter.width == mode.width && filter.height == mode.height);
}

}  // namespace cameras::sweep
