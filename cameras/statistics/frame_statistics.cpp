#include "cameras/statistics/frame_statistics.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace cameras::statistics {

std::int64_t MonotonicNowNs() {
  // steady_clock is CLOCK_MONOTONIC on Linux, the clock of V4L2 buffer timestamps.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint64_t DeviceStatistics::TotalDelivered() const {
  std::uint64_t n = 0;
  for (const FormatStatistics& f : formats) n += f.delivered;
  return n;
}

void RunningSummary::Add(double value) {
  if (m_count == 0) {
    m_min = m_max = value;
  } else {
    m_min = std::min(m_min, value);
    m_max = std::max(m_max, value);
  }
  ++m_count;
  const double delta = value - m_mean;
  m_mean += delta / static_cast<double>(m_count);
  m_m2 += delta * (value - m_mean);
}

Summary RunningSummary::Get() const {
  Summary s;
  s.count = m_count;
  if (m_count == 0) return s;
  s.min = m_min;
  s.mean = m_mean;
  s.max = m_max;
  s.stddev = std::sqrt(m_m2 / static_cast<double>(m_count));
  return s;
}

FrameStatistics::FrameStatistics(std::string device) : m_device(std::move(device)) {}

FrameStatistics::Section& FrameStatistics::Current() {
  if (m_sections.empty()) m_sections.emplace_back();
  return m_sections.back();
}

void FrameStatistics::BeginFormat(const FormatInfo& format) {
  m_sections.emplace_back();
  m_sections.back().figures.format = format;
  m_recent.clear();
}

void FrameStatistics::RestartStream() {
  Section& s = Current();
  s.haveSequence = false;
  s.haveTimestamp = false;
}

void FrameStatistics::RecordBuffer(std::uint32_t sequence, std::int64_t timestampNs, std::size_t bytes, Buffer kind) {
  Section& s = Current();
  FormatStatistics& f = s.figures;
  if (s.haveSequence) {
    // Unsigned difference: a counter that wrapped past 2^32 still gives the right gap. A
    // difference of half the range or more is a counter that went backwards, not a gap.
    const std::uint32_t step = sequence - s.lastSequence;
    if (step >= 0x80000000u) {
      ++f.sequenceRestarts;
    } else if (step > 1) {
      f.droppedByDevice += step - 1;
    }
  }
  s.haveSequence = true;
  s.lastSequence = sequence;

  if (kind != Buffer::kGood) {
    ++f.droppedByDriver;
    return;
  }
  ++f.delivered;
  s.bytes.Add(static_cast<double>(bytes));
  double intervalMs = -1;
  if (!s.haveTimestamp) {
    if (f.delivered == 1) s.firstNs = timestampNs;
  } else if (timestampNs < s.lastNs) {
    ++f.timestampsBackwards;
  } else {
    const std::int64_t delta = timestampNs - s.lastNs;
    intervalMs = static_cast<double>(delta) / 1e6;
    s.interval.Add(intervalMs);
    s.spanNs += delta;
    ++s.framesSinceFirst;
  }
  s.haveTimestamp = true;
  s.lastNs = timestampNs;

  m_recent.push_back({timestampNs, intervalMs});
  while (!m_recent.empty() && m_recent.front().timestampNs < timestampNs - kPlotWindowNs) {
    m_recent.pop_front();
  }
}

void FrameStatistics::RecordShown(std::int64_t ageNs, std::int64_t convertNs) {
  Section& s = Current();
  ++s.figures.shown;
  s.age.Add(static_cast<double>(ageNs) / 1e6);
  s.convert.Add(static_cast<double>(convertNs) / 1e6);
}

void FrameStatistics::RecordUnusable() {
  FormatStatistics& f = Current().figures;
  if (f.delivered > 0) --f.delivered;
  ++f.droppedByDriver;
}

void FrameStatistics::RecordDeviceLost() {
  if (m_state != DeviceState::kGone) ++m_disconnects;
  m_state = DeviceState::kGone;
}

void FrameStatistics::RecordDeviceBack() { m_state = DeviceState::kStreaming; }

FormatStatistics FrameStatistics::Figures(const Section& s, std::int64_t nowNs, bool current) const {
  FormatStatistics f = s.figures;
  f.intervalMs = s.interval.Get();
  f.ageMs = s.age.Get();
  f.bytes = s.bytes.Get();
  f.convertMs = s.convert.Get();
  if (f.delivered > 0) f.seconds = static_cast<double>(s.lastNs - s.firstNs) / 1e9;
  if (s.spanNs > 0) f.fps = static_cast<double>(s.framesSinceFirst) * 1e9 / static_cast<double>(s.spanNs);
  if (current && f.delivered > 0) {
    const std::int64_t from = nowNs - kRateWindowNs;
    std::uint64_t inWindow = 0;
    for (auto it = m_recent.rbegin(); it != m_recent.rend() && it->timestampNs > from; ++it) ++inWindow;
    if (nowNs - s.firstNs >= kRateWindowNs) {
      f.fpsLastSecond = static_cast<double>(inWindow);
    } else {
      f.fpsLastSecond = f.fps;  // younger than a second: the rate so far
    }
  }
  return f;
}

DeviceStatistics FrameStatistics::Snapshot(std::int64_t nowNs) const {
  DeviceStatistics d;
  d.device = m_device;
  d.state = m_state;
  d.disconnects = m_disconnects;
  for (std::size_t i = 0; i < m_sections.size(); ++i) {
    d.formats.push_back(Figures(m_sections[i], nowNs, i + 1 == m_sections.size()));
  }
  for (const Recent& r : m_recent) {
    if (r.intervalMs < 0 || r.timestampNs < nowNs - kPlotWindowNs) continue;
    d.recent.push_back({static_cast<double>(nowNs - r.timestampNs) / 1e9, r.intervalMs});
  }
  return d;
}

}  // namespace cameras::statistics
