/*
 * Turns the figures measured for one mode into a pass or a list of reasons for failing. Judge
 * gathers one phrase per broken rule and passes the mode when none was gathered, so the flag and
 * the text cannot disagree. It reads fields that the measuring code must have filled in before the
 * call.
 */
#include "cameras/sweep/sweep_verdict.h"

#include <cmath>
#include <cstdio>

namespace cameras::sweep {

namespace {

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

std::string ThresholdsError(const SweepThresholds& t) {
  // These tests state the good range and negate it so that NaN, which compares false with
  // everything, is refused too.
  if (!(t.minRateShare >= 0 && t.minRateShare <= 1)) return "--min-rate-share must be a share from 0 to 1";
  if (!(t.maxDropShare >= 0 && t.maxDropShare <= 1)) return "--max-drop-share must be a share from 0 to 1";
  if (!(t.maxFirstFrameSeconds > 0 && t.maxFirstFrameSeconds <= 3600)) {
    return "the first-frame limit must be a time from 0 to 3600 seconds";
  }
  return {};
}

// With 98 frames delivered and 2 lost the share is 2 / 100 = 0.02. The loss is taken of both
// together, not of the delivered frames alone.
double ModeResult::DropShare() const {
  const std::uint64_t all = delivered + Dropped();
  return all == 0 ? 0.0 : static_cast<double>(Dropped()) / static_cast<double>(all);
}

void Judge(ModeResult* r, const SweepThresholds& t) {
  std::vector<std::string> why;
  // A mode that did not run, lost its device or could not stream gets that one reason: its rate
  // and drop figures would only add misleading ones.
  if (!r->tested) {
    why.push_back("not tested: the sweep stopped before it");
  } else if (r->deviceGone) {
    why.push_back("the device went away");
  } else if (!r->error.empty()) {
    why.push_back(r->error);
  } else {
    if (r->adjusted) why.push_back("adjusted to " + ModeLabel(r->negotiated));
    if (r->firstFrameSeconds < 0) {
      why.push_back("no frames arrived");
    } else {
      if (r->firstFrameSeconds > t.maxFirstFrameSeconds) {
        why.push_back(Format("first frame after %.2f s (limit %.2f s)", r->firstFrameSeconds, t.maxFirstFrameSeconds));
      }
      // RateShare is 0 without a nominal rate, so such a mode must skip this test or it would fail
      // whenever the minimum is above 0. At 30 fps nominal, 28.2 fps gives 0.94 and misses the
      // default 0.95.
      if (r->nominalFps > 0 && r->RateShare() < t.minRateShare) {
        why.push_back(
            Format("delivered %.2f of %.2f fps (%.1f %%)", r->deliveredFps, r->nominalFps, 100 * r->RateShare()));
      }
      if (r->DropShare() > t.maxDropShare) why.push_back(Format("dropped %.0f %%", std::round(100 * r->DropShare())));
    }
  }
  r->passed = why.empty();
  if (r->passed) {
    r->reason = "ok";
    return;
  }
  r->reason.clear();
  for (const std::string& w : why) r->reason += (r->reason.empty() ? "" : "; ") + w;
}

}  // namespace cameras::sweep
