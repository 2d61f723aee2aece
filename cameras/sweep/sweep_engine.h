// Measures the modes of a sweep one after the other and judges each.
//
// Each mode streams for `seconds`; the first `warmupSeconds` are not counted (a camera
// settles its exposure and rate after a format change), except for the time to the first
// frame, which counts from the stream's start. The figures come from the driver's own frame
// statistics, as for the Statistics window and --measure: the counted frames and drops are
// the difference between the figures at the end of the warm-up and at the end of the mode.
//
// SweepEngine does one mode per Step(), which blocks for the mode's seconds (a command line
// or a worker). A window runs it from a timer with Poll() instead, which does a few
// milliseconds' work of the mode under test and returns, so that its event loop (and the live
// picture) goes on between polls. Cancel() (thread-safe) ends the mode under test within one
// poll and the sweep after it. A device that goes away ends the sweep: its mode is reported as
// gone, the rest as not tested.
#pragma once

#include "cameras/statistics/picture_analysis.h"
#include "cameras/statistics/picture_summary.h"
#include "cameras/sweep/sweep_target.h"
#include "cameras/sweep/sweep_verdict.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace cameras::sweep {

struct SweepOptions {
  double seconds = 3;
  double warmupSeconds = 0.5;
  SweepThresholds thresholds;
  statistics::PictureRegion region = statistics::PictureRegion::kCentreHalf;  // of the picture figures
};

class SweepEngine {
 public:
  SweepEngine(SweepTarget& target, std::vector<SweepMode> modes, SweepOptions options);

  // Measures the next mode; false when there is none left (or the sweep was cancelled or
  // the device went away), after which the target has been finished.
  bool Step();
  // Starts the next mode or looks at the one under test once (a grab at most); false when the
  // sweep is over, after which the target has been finished. Call it every few milliseconds.
  bool Poll();
  // The index of the mode under test; Count() when none is.
  std::size_t Current() const { return m_running ? m_next - 1 : Count(); }
  void Cancel() { m_cancel = true; }
  bool Cancelled() const { return m_cancel; }
  bool DeviceGone() const { return m_gone; }

  const std::vector<ModeResult>& Results() const { return m_results; }
  std::size_t Done() const { return m_next; }
  std::size_t Count() const { return m_results.size(); }
  // The modes not begun at their full time, and what is left of the one under test.
  double SecondsLeft() const;
  const SweepOptions& Options() const { return m_options; }
  bool AllPassed() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Counts {
    std::uint64_t delivered = 0, byDevice = 0, byDriver = 0;
  };
  // The mode under test, between its start and its end.
  struct Running {
    Clock::time_point start;
    Clock::time_point nextGrab;
    Counts atStart;
    std::optional<Counts> atWarm;
    double warmAt = 0;
    std::uint64_t decodeAtWarm = 0;
    statistics::DeviceStatistics stats;
    statistics::PictureAnalysis analysis;
    statistics::PictureSummaryBuilder picture;  // the analysed frames after the warm-up
  };

  // Starts the next mode; false when that already ended it (it could not be set).
  bool Begin();
  // Looks at the mode under test once; true when it is over (its time is up, it was cancelled,
  // the device went away).
  bool Look();
  // Takes the figures of the mode under test (Figures) and judges it.
  void End();
  void Figures(ModeResult* result);
  Counts Read();
  void Judged(ModeResult* result);
  void FinishTarget();

  SweepTarget& m_target;
  SweepOptions m_options;
  std::vector<ModeResult> m_results;
  std::size_t m_next = 0;
  std::atomic<bool> m_cancel{false};
  bool m_gone = false;
  bool m_finished = false;
  std::optional<Running> m_running;
};

}  // namespace cameras::sweep
