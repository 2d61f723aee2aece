/*
 * Runs the modes against one target, one at a time, and keeps a result for each. Begin starts the
 * stream and fills m_running, Look is then repeated until the mode is over, and End takes the
 * figures, clears m_running and passes the result on for judging. Step and Poll drive this same
 * cycle, one by looping until the mode ends and the other by a single action per call. Begin
 * advances m_next, so the mode under test is at m_next - 1. Whichever way the sweep ends, it goes
 * through FinishTarget.
 */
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

}  // namespace

SweepEngine::SweepEngine(SweepTarget& target, std::vector<SweepMode> modes, SweepOptions options)
    : m_target(target), m_options(options) {
  // One result per mode, in the order given. The list does not grow afterwards, so pointers into
  // it stay valid while a mode runs.
  for (const SweepMode& mode : modes) {
    ModeResult r;
    r.asked = mode;
    m_results.push_back(r);
  }
}

bool SweepEngine::AllPassed() const {
  return std::all_of(m_results.begin(), m_results.end(), [](const ModeResult& r) { return r.passed; });
}

double SweepEngine::SecondsLeft() const {
  // Done() already includes the mode under test, so its remainder is added separately. With 5
  // modes of 3 s and the third 1 s in, this gives 2 * 3 + 2 = 8 s.
  double left = static_cast<double>(Count() - Done()) * m_options.seconds;
  if (m_running) left += std::max(0.0, m_options.seconds - SecondsSince(m_running->start));
  return left;
}

void SweepEngine::FinishTarget() {
  // Judged and the next Step or Poll can both arrive here; the flag lets the target be finished
  // once only.
  if (m_finished) return;
  m_finished = true;
  m_target.Finish();
  for (ModeResult& r : m_results) {
    if (!r.tested) Judge(&r, m_options.thresholds);
  }
}

bool SweepEngine::Step() {
  if (!m_running) {
    if (m_cancel || m_gone || m_next >= m_results.size()) {
      FinishTarget();
      return false;
    }
    if (!Begin()) {
      // A mode that could not start still counts as a step: its result is judged and the caller
      // goes on to the next.
      Judged(&m_results[m_next - 1]);
      return true;
    }
  }
  while (!Look()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  End();
  return true;
}

bool SweepEngine::Poll() {
  if (m_running) {
    if (Look()) End();
    return !m_finished;
  }
  if (m_cancel || m_gone || m_next >= m_results.size()) {
    FinishTarget();
    return false;
  }
  if (!Begin()) Judged(&m_results[m_next - 1]);
  return !m_finished;
}

void SweepEngine::Judged(ModeResult* r) {
  Judge(r, m_options.thresholds);
  if (r->deviceGone) m_gone = true;
  if (m_cancel || m_gone || m_next >= m_results.size()) FinishTarget();
}

// Needs m_running, since the full statistics are left in its stats, where Look reads the device
// state and Figures the intervals. Without a current format the counts are zero.
SweepEngine::Counts SweepEngine::Read() {
  statistics::DeviceStatistics& stats = m_running->stats;
  if (!m_target.Statistics(&stats)) stats = {};
  const statistics::FormatStatistics* f = stats.Current();
  if (!f) return {};
  return {f->delivered, f->droppedByDevice, f->droppedByDriver};
}

bool SweepEngine::Begin() {
  ModeResult* r = &m_results[m_next++];
  r->tested = true;
  // Taken before the target starts, so the time to the first frame includes setting up the stream.
  const Clock::time_point start = Clock::now();
  if (!m_target.Start(r->asked, &r->negotiated, &r->error)) {
    r->deviceGone = m_target.Gone();
    if (r->error.empty()) r->error = "the device cannot stream it";
    return false;
  }
  const SweepMode& a = r->asked;
  const SweepMode& n = r->negotiated;
  // An interval that was not asked for cannot count as adjusted.
  r->adjusted = a.fourcc != n.fourcc || a.width != n.width || a.height != n.height ||
                (a.interval.IsSet() && !(a.interval == n.interval));
  r->nominalFps = n.interval.Fps();
  m_running.emplace();
  m_running->start = start;
  m_running->nextGrab = start;
  m_running->atStart = Read();
  m_running->decodeAtWarm = m_target.DecodeFailures();
  m_running->analysis.SetRegion(m_options.region);
  return true;
}

bool SweepEngine::Look() {
  ModeResult* r = &m_results[m_next - 1];
  Running& run = *m_running;
  if (m_cancel || SecondsSince(run.start) >= m_options.seconds) return true;
  if (Clock::now() >= run.nextGrab) {
    // Frames of the warm-up are analysed too (the noise figure needs a few frames behind it),
    // but only those after it are added up.
    if (m_target.Grab(&run.analysis) && run.atWarm) run.picture.Add(run.analysis.Figures());
    run.nextGrab = Clock::now() + std::chrono::milliseconds(100);
  }
  const Counts c = Read();
  if (r->firstFrameSeconds < 0 && c.delivered > run.atStart.delivered) r->firstFrameSeconds = SecondsSince(run.start);
  // The warm-up takes at most half the mode: with 0.6 s per mode and 0.5 s of warm-up, 0.3 s are
  // left out.
  const double warmup = std::min(m_options.warmupSeconds, m_options.seconds / 2);
  if (!run.atWarm && SecondsSince(run.start) >= warmup) {
    run.atWarm = c;
    run.warmAt = SecondsSince(run.start);
    run.decodeAtWarm = m_target.DecodeFailures();
  }
  if (m_target.Gone() || run.stats.state == statistics::DeviceState::kGone) {
    r->deviceGone = true;
    return true;
  }
  return false;
}

void SweepEngine::End() {
  ModeResult* r = &m_results[m_next - 1];
  if (!r->deviceGone) Figures(r);
  m_running.reset();
  Judged(r);
}

void SweepEngine::Figures(ModeResult* r) {
  Running& run = *m_running;
  const Counts end = Read();
  const statistics::DeviceStatistics& stats = run.stats;
  const double endAt = SecondsSince(run.start);
  // No look saw the warm-up end, for instance after an early cancel, so everything since the start
  // is counted.
  if (!run.atWarm) {
    run.atWarm = run.atStart;
    run.warmAt = 0;
  }
  r->seconds = endAt - run.warmAt;
  r->delivered = end.delivered - run.atWarm->delivered;
  r->droppedByDevice = end.byDevice - run.atWarm->byDevice;
  r->droppedByDriver = end.byDriver - run.atWarm->byDriver;
  r->decodeFailures = m_target.DecodeFailures() - run.decodeAtWarm;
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
  if (run.picture.Frames() > 0) r->picture = run.picture.Get();
  if (m_target.Gone()) r->deviceGone = true;
}

}  // namespace cameras::sweep
