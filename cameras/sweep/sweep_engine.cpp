#include "cameras/sweep/sweep_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace cameras::sweep {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Counts {
  std::uint64_t delivered = 0, byDevice = 0, byDriver = 0;
};

Counts CountsOf(const statistics::DeviceStatistics& stats) {
  const statistics::FormatStatistics* f = stats.Current();
  if (!f) return {};
  return {f->delivered, f->droppedByDevice, f->droppedByDriver};
}

}  // namespace

SweepEngine::SweepEngine(SweepTarget& target, std::vector<SweepMode> modes, SweepOptions options)
    : m_target(target), m_options(options) {
  for (const SweepMode& mode : modes) {
    ModeResult r;
    r.asked = mode;
    m_results.push_back(r);
  }
}

bool SweepEngine::AllPassed() const {
  return std::all_of(m_results.begin(), m_results.end(), [](const ModeResult& r) { return r.passed; });
}

void SweepEngine::FinishTarget() {
  if (m_finished) return;
  m_finished = true;
  m_target.Finish();
  for (ModeResult& r : m_results) {
    if (!r.tested) Judge(&r, m_options.thresholds);
  }
}

bool SweepEngine::Step() {
  if (m_cancel || m_gone || m_next >= m_results.size()) {
    FinishTarget();
    return false;
  }
  ModeResult& r = m_results[m_next++];
  Measure(&r);
  Judge(&r, m_options.thresholds);
  if (r.deviceGone) m_gone = true;
  if (m_cancel || m_gone || m_next >= m_results.size()) FinishTarget();
  return true;
}

void SweepEngine::Measure(ModeResult* r) {
  r->tested = true;
  const Clock::time_point start = Clock::now();
  if (!m_target.Start(r->asked, &r->negotiated, &r->error)) {
    r->deviceGone = m_target.Gone();
    if (r->error.empty()) r->error = "the device cannot stream it";
    return;
  }
  const SweepMode& a = r->asked;
  const SweepMode& n = r->negotiated;
  r->adjusted = a.fourcc != n.fourcc || a.width != n.width || a.height != n.height ||
                (a.interval.IsSet() && !(a.interval == n.interval));
  r->nominalFps = n.interval.Fps();

  statistics::DeviceStatistics stats;
  const auto counts = [&] {
    if (!m_target.Statistics(&stats)) stats = {};
    return CountsOf(stats);
  };
  const Counts atStart = counts();
  const std::uint64_t decodeAtStart = m_target.DecodeFailures();
  const double warmup = std::min(m_options.warmupSeconds, m_options.seconds / 2);
  std::optional<Counts> atWarm;
  double warmAt = 0;
  std::uint64_t decodeAtWarm = decodeAtStart;
  auto nextGrab = start;
  statistics::PictureAnalysis analysis;
  analysis.SetRegion(m_options.region);
  statistics::PictureSummaryBuilder picture;
  while (!m_cancel) {
    const double now = SecondsSince(start);
    if (now >= m_options.seconds) break;
    if (Clock::now() >= nextGrab) {
      // Frames of the warm-up are analysed too (the noise figure needs a few frames behind it),
      // but only those after it are added up.
      if (m_target.Grab(&analysis) && atWarm) picture.Add(analysis.Figures());
      nextGrab = Clock::now() + std::chrono::milliseconds(100);
    }
    const Counts c = counts();
    if (r->firstFrameSeconds < 0 && c.delivered > atStart.delivered) r->firstFrameSeconds = SecondsSince(start);
    if (!atWarm && SecondsSince(start) >= warmup) {
      atWarm = c;
      warmAt = SecondsSince(start);
      decodeAtWarm = m_target.DecodeFailures();
    }
    if (m_target.Gone() || stats.state == statistics::DeviceState::kGone) {
      r->deviceGone = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Counts end = counts();
  const double endAt = SecondsSince(start);
  if (!atWarm) {
    atWarm = atStart;
    warmAt = 0;
  }
  r->seconds = endAt - warmAt;
  r->delivered = end.delivered - atWarm->delivered;
  r->droppedByDevice = end.byDevice - atWarm->byDevice;
  r->droppedByDriver = end.byDriver - atWarm->byDriver;
  r->decodeFailures = m_target.DecodeFailures() - decodeAtWarm;
  r->deliveredFps = r->seconds > 0 ? static_cast<double>(r->delivered) / r->seconds : 0;
  if (const statistics::FormatStatistics* f = stats.Current()) r->meanBytes = f->bytes.mean;
  // The intervals of the counted frames only: those newer than the end of the warm-up.
  statistics::RunningSummary interval;
  for (const statistics::IntervalPoint& p : stats.recent) {
    if (p.secondsAgo <= r->seconds && p.intervalMs > 0) {
      r->intervals.push_back(p);
      interval.Add(p.intervalMs);
    }
  }
  const statistics::Summary s = interval.Get();
  r->jitterMs = s.stddev;
  r->meanIntervalMs = s.mean;
  // With frames to time, the rate is the one their timestamps give (counting frames between two
  // moments is off by up to one frame); a drop shows in it as a longer interval.
  if (s.count >= 2 && s.mean > 0) r->deliveredFps = 1000.0 / s.mean;
  if (picture.Frames() > 0) r->picture = picture.Get();
  if (m_target.Gone()) r->deviceGone = true;
}

}  // namespace cameras::sweep
