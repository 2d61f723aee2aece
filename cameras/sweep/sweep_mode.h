// The modes a sweep measures: every pixel format x frame size x frame interval a device lists,
// and the --only filter that narrows them.
//
// Discrete lists are taken whole. A stepwise or continuous range of sizes or intervals cannot
// be tried whole: it is sampled at its ends and a few common values between them, and the
// modes so taken are marked as sampled.
#pragma once

#include "cameras/v4l2/format_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cameras::sweep {

struct SweepMode {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  v4l2::FrameInterval interval;  // unset: the device names no rate for this size
  bool sampled = false;          // taken from a stepwise or continuous range
  friend bool operator==(const SweepMode&, const SweepMode&) = default;
};

// "YUYV 640x480 @30 fps" ("@default rate" when the interval is unset).
std::string ModeLabel(const SweepMode& mode);

// The modes of every format the driver can convert, in the device's order. Formats it cannot
// convert are left out and named in `skipped` when given.
std::vector<SweepMode> EnumerateModes(v4l2::FormatSource& source, std::vector<std::string>* skipped = nullptr);

// --only FOURCC[:WxH]: a known pixel format, optionally one frame size.
struct ModeFilter {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;  // 0: every size
  std::uint32_t height = 0;
};
std::optional<ModeFilter> ParseModeFilter(std::string_view text, std::string* error);
bool Matches(const ModeFilter& filter, const SweepMode& mode);

}  // namespace cameras::sweep
