// Measures the modes of a sweep one after the other and judges each.
//
// Each mode streams for `seconds`; the first `warmupSeconds` are not counted (a camera
// settles its exposure and rate after a format change), except for the time to the first
// frame, which counts from the stream's start. The figures come from the driver's own frame
// statistics, as for the Statistics window and --measure: the counted frames and drops are
// the difference between the figures at the end of the warm-up and at the end of the mode.
//
// SweepEngine does one mode per Step(), so that a window can run it from a timer or a worker;
// Cancel() (thread-safe) ends the mode under test within one grab and the sweep after it. A
// device that goes away ends the sweep: its mode is reported as gone, the rest as not tested.
#pragma once

#include "cameras/statistics/picture_analysis.h"
#include "cameras/sweep/sweep_target.h"
#include "cameras/sweep/sweep_verdict.h"

#include <atomic>
#include <cstddef>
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
  void Cancel() { m_cancel = true; }
  bool Cancelled() const { return m_cancel; }
  bool DeviceGone() const { return m_gone; }

  const std::vector<ModeResult>& Results() const { return m_results; }
  std::size_t Done() const { return m_next; }
  std::size_t Count() const { return m_results.size(); }
  double SecondsLeft() const { return static_cast<double>(Count() - Done()) * m_options.seconds; }
  const SweepOptions& Options() const { return m_options; }
  bool AllPassed() const;

 private:
  void Measure(ModeResult* result);
  void FinishTarget();

  SweepTarget& m_target;
  SweepOptions m_options;
  std::vector<ModeResult> m_results;
  std::size_t m_next = 0;
  std::atomic<bool> m_cancel{false};
  bool m_gone = false;
  bool m_finished = false;
};

}  // namespace cameras::sweep
