// `tavreltest --measure`: streams from a capture device for a while without any window and
// reports its frame statistics.
//
// The device is opened with the same driver code the program uses (the test pattern or the
// V4L2 driver, streaming on its own thread), and grabbed every 100 ms as the live view does,
// so that the age of shown frames and the conversion time are measured as well. It neither
// reads nor changes the program's remembered per-device settings: without --format the
// device streams in the format it is set to, and with --format but no rate at the rate it has
// (the nearest it offers at the new size). However the run ends, the camera is put back in
// the format and rate it had. SIGINT and SIGTERM end a run early: the report of what was
// measured is written and the camera put back before it exits with 128 + the signal's number.
#pragma once

#include "cameras/statistics/picture_analysis.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace cameras::measure {

struct MeasureRequest {
  double seconds = 0;
  std::string device;  // as for --device; empty: the first V4L2 capture device
  std::string format;  // "FOURCC:WxH[@FPS]", or empty for the device's current format
  bool json = false;
  std::string framesPath;  // --frames: the frame log as CSV, or empty
  // Where the picture figures of the grabbed frames take sharpness, noise and colour balance.
  statistics::PictureRegion region = statistics::PictureRegion::kCentreHalf;
};

// Exit statuses of --measure.
inline constexpr int kMeasureStreamed = 0;     // frames arrived and the device stayed
inline constexpr int kMeasureFailed = 1;       // nothing could be measured (no device, no frame)
inline constexpr int kMeasureInterrupted = 3;  // the device was lost for part of the run or at its end

// A V4L2 format named on the command line.
struct MeasureFormat {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double fps = 0;  // 0: the device's rate for that size
  friend bool operator==(const MeasureFormat&, const MeasureFormat&) = default;
};

// Parses "FOURCC:WxH[@FPS]" (FOURCC of 1 to 4 characters, padded with spaces; FPS may have
// decimals). nullopt, with the reason in `error`, when malformed.
std::optional<MeasureFormat> ParseMeasureFormat(std::string_view text, std::string* error);

// Measures and writes the report to `out`, problems to `err`, and the frame log to
// request.framesPath when one is named. Returns the exit status: kMeasureStreamed,
// kMeasureInterrupted or kMeasureFailed (the report's "state" says the same), or 128 + the
// signal when SIGINT or SIGTERM ended it early.
int RunMeasure(const MeasureRequest& request, std::FILE* out, std::FILE* err);

// The view's grab period, which the measurement keeps to.
inline constexpr int kMeasureGrabPeriodMs = 100;

}  // namespace cameras::measure
