// What one mode of a sweep measured, and the verdict on it.
//
// A mode passes when it streams the format it asked for (a mode the device adjusted to
// another size, format or rate is marked and fails), delivers at least `minRateShare` of its
// nominal rate, drops at most `maxDropShare` of its frames and shows its first frame within
// `maxFirstFrameSeconds` of the stream's start. Plain C++.
#pragma once

#include "cameras/statistics/frame_statistics.h"
#include "cameras/statistics/picture_summary.h"
#include "cameras/sweep/sweep_mode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cameras::sweep {

struct SweepThresholds {
  double minRateShare = 0.95;
  double maxDropShare = 0.01;
  double maxFirstFrameSeconds = 2.0;
};

// Empty when the thresholds can be used, else why not (shares from 0 to 1, a positive time).
std::string ThresholdsError(const SweepThresholds& thresholds);

struct ModeResult {
  SweepMode asked;
  SweepMode negotiated;
  bool adjusted = false;          // the device gave another format, size or rate than asked
  bool tested = false;            // false: the sweep stopped before this mode
  bool deviceGone = false;        // the device went away while this mode was measured
  std::string error;              // the mode could not be set or streamed
  double firstFrameSeconds = -1;  // from the stream's start; < 0: no frame came
  double seconds = 0;             // counted time (after the warm-up)
  double nominalFps = 0;
  double deliveredFps = 0;
  std::uint64_t delivered = 0;
  std::uint64_t droppedByDevice = 0;
  std::uint64_t droppedByDriver = 0;
  std::uint64_t decodeFailures = 0;  // grabbed frames that could not be decoded
  double jitterMs = 0;               // standard deviation of the frame intervals
  double meanIntervalMs = 0;
  double meanBytes = 0;
  std::vector<statistics::IntervalPoint> intervals;   // the counted frames' intervals, oldest first
  std::optional<statistics::PictureSummary> picture;  // figures of the frames grabbed after the warm-up
  bool passed = false;
  std::string reason;  // why it failed, or "ok"

  std::uint64_t Dropped() const { return droppedByDevice + droppedByDriver; }
  double DropShare() const;
  double RateShare() const { return nominalFps > 0 ? deliveredFps / nominalFps : 0.0; }
};

// Sets `passed` and `reason` from the figures.
void Judge(ModeResult* result, const SweepThresholds& thresholds);

}  // namespace cameras::sweep
