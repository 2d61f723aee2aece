/*
 * Turns per-buffer records into delivery, interval, jitter and outage figures. RecordBuffer does
 * most of the work: it folds a buffer into running sums of the current format's section, into the
 * recent-frames window and into the log. CloseStream moves an open stream's totals into the closed
 * ones, and Figures adds the open stream on top, so a snapshot changes nothing. RecordShown with a
 * sequence number and RecordUnusable search rows that RecordBuffer logged, so they must follow it.
 * RecordDeviceLost opens an outage, which the first usable frame after RecordDeviceBack closes.
 */
#include "cameras/statistics/frame_statistics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace cameras::statistics {

const char* StateName(DeviceState state) {
  switch (state) {
    case DeviceState::kStreaming:
      return "streaming";
    case DeviceState::kGone:
      return "disconnected";
    case DeviceState::kNone:
      break;
  }
  return "none";
}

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

// The order of the tests decides: a run without usable frames is kNoFrames even if the device is
// gone, and a device that went away twice and is still away is kGoneAtEnd, not kInterrupted.
RunOutcome OutcomeOf(const DeviceStatistics& stats) {
  if (stats.TotalDelivered() == 0) return RunOutcome::kNoFrames;
  if (stats.state == DeviceState::kGone) return RunOutcome::kGoneAtEnd;
  if (stats.disconnects > 0) return RunOutcome::kInterrupted;
  return RunOutcome::kStreamedThroughout;
}

const char* OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kStreamedThroughout:
      return "streaming";
    case RunOutcome::kInterrupted:
      return "interrupted";
    case RunOutcome::kGoneAtEnd:
      return "disconnected";
    case RunOutcome::kNoFrames:
      break;
  }
  return "no frames";
}

// Rows have the same number of columns whatever their plane count: a one-plane buffer of 614400
// bytes gives total 614400, plane 0 614400 and three empty plane fields.
std::string FrameLogCsv(const std::deque<FrameLogRow>& rows) {
  std::string out = "sequence,timestamp_ns,interval_ms,skipped_before,bytes_total";
  for (unsigned p = 0; p < kMaxStatisticsPlanes; ++p) out += ",bytes_plane" + std::to_string(p);
  out += ",flags,kind,convert_ms,shown\n";
  char buffer[64];
  for (const FrameLogRow& r : rows) {
    std::uint64_t total = 0;
    for (unsigned p = 0; p < r.planes && p < kMaxStatisticsPlanes; ++p) total += r.planeBytes[p];
    out += std::to_string(r.sequence) + "," + std::to_string(r.timestampNs) + ",";
    // A negative interval leaves the field empty, so that it can't be mistaken for a measured
    // 0.000.
    if (r.intervalMs >= 0) {
      std::snprintf(buffer, sizeof buffer, "%.3f", r.intervalMs);
      out += buffer;
    }
    out += ',';
    out += std::to_string(r.skipped);
    out += ',';
    out += std::to_string(total);
    for (unsigned p = 0; p < kMaxStatisticsPlanes; ++p) {
      out += ",";
      if (p < r.planes) out += std::to_string(r.planeBytes[p]);
    }
    std::snprintf(buffer, sizeof buffer, ",0x%08x,", static_cast<unsigned>(r.flags));
    out += buffer;
    switch (r.kind) {
      case 'e':
        out += "error";
        break;
      case 's':
        out += "short";
        break;
      case 'u':
        out += "unusable";
        break;
      default:
        out += "good";
    }
    out += ",";
    if (r.convertMs >= 0) {
      std::snprintf(buffer, sizeof buffer, "%.3f", r.convertMs);
      out += buffer;
    }
    out += r.shown ? ",1\n" : ",0\n";
  }
  return out;
}

void RunningSummary::Add(double value) {
  // The first value has to seed both ends; starting from 0 would report a minimum that never
  // occurred.
  if (m_count == 0) {
    m_min = m_max = value;
  } else {
    m_min = std::min(m_min, value);
    m_max = std::max(m_max, value);
  }
  ++m_count;
  // The squares grow by the distance to the old mean times the distance to the new one, so the
  // mean must be updated in between. For 10 then 20: delta is 10, the mean becomes 15, m_m2 gains
  // 10 * 5 = 50, and Get() returns sqrt(50 / 2) = 5.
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

void RunningLine::Add(double x, double y) {
  ++m_count;
  const double n = static_cast<double>(m_count);
  // Both offsets are taken from the old means before either mean moves; the sums below then pair
  // them with the new means.
  const double dx = x - m_meanX;
  const double dy = y - m_meanY;
  m_meanX += dx / n;
  m_meanY += dy / n;
  m_cxx += dx * (x - m_meanX);
  m_cyy += dy * (y - m_meanY);
  m_cxy += dx * (y - m_meanY);
}

double RunningLine::ResidualSquares() const {
  if (m_count < 2) return 0;
  // What the line can't explain of the spread in y. Points (0,0), (1,2), (2,4) give 8 - 4 * 4 / 2
  // = 0; points (0,0), (1,3), (2,0) have no slope and leave all 6.
  const double ss = m_cxx > 0 ? m_cyy - m_cxy * m_cxy / m_cxx : m_cyy;
  // Rounding can push a perfect fit slightly below zero, which would become NaN under the square
  // root in Figures.
  return std::max(0.0, ss);
}

FrameStatistics::FrameStatistics(std::string device) : m_device(std::move(device)) {}

// Creates a section with an empty format when recording starts before BeginFormat. The reference
// is good only until m_sections grows or is cleared.
FrameStatistics::Section& FrameStatistics::Current() {
  if (m_sections.empty()) m_sections.emplace_back();
  return m_sections.back();
}

void FrameStatistics::BeginFormat(const FormatInfo& format) {
  m_sections.emplace_back();
  m_sections.back().figures.format = format;
  m_sections.back().nominalMs = format.nominalFps > 0 ? 1000.0 / format.nominalFps : 0.0;
  m_recent.clear();
}

// Folds the open stream into the closed totals and clears the per-stream state, so no gap,
// interval or fit spans the break. A stream without usable frames adds nothing.
void FrameStatistics::CloseStream(Section& s) {
  if (s.streamFrames > 0) {
    s.closedSpanNs += s.lastNs - s.streamFirstNs;
    s.closedFrames += s.streamFrames;
    ++s.closedStreams;
    s.closedSequenceSpan += s.goodSequence - s.streamFirstSequence;
    // A line always fits two points exactly; counting such streams would add frames with no
    // residual and pull the jitter down.
    if (s.line.Count() >= 3) {
      s.closedSquares += s.line.ResidualSquares();
      s.closedFitted += s.line.Count();
    }
  }
  s.haveSequence = false;
  s.haveGood = false;
  s.streamFrames = 0;
  s.line = RunningLine{};
  // Without a nominal rate this returns to 0, so the next stream derives its own interval.
  const double nominalFps = s.figures.format.nominalFps;
  s.nominalMs = nominalFps > 0 ? 1000.0 / nominalFps : 0.0;
}

void FrameStatistics::RestartStream() { CloseStream(Current()); }

void FrameStatistics::RecordBuffer(std::uint32_t sequence, std::int64_t timestampNs, std::size_t bytes, Buffer kind) {
  BufferInfo b;
  b.sequence = sequence;
  b.timestampNs = timestampNs;
  b.planeBytes[0] = bytes;
  b.planes = 1;
  b.kind = kind;
  RecordBuffer(b);
}

void FrameStatistics::RecordBuffer(const BufferInfo& b) {
  Section& s = Current();
  FormatStatistics& f = s.figures;
  FrameLogRow row;
  row.sequence = b.sequence;
  row.timestampNs = b.timestampNs;
  // Clamped because planeBytes has only this many entries; the loops below rely on it.
  row.planes = std::min(b.planes, kMaxStatisticsPlanes);
  for (unsigned p = 0; p < row.planes; ++p) row.planeBytes[p] = static_cast<std::uint32_t>(b.planeBytes[p]);
  row.flags = b.flags;
  row.kind = b.kind == Buffer::kGood ? 'g' : b.kind == Buffer::kError ? 'e' : 's';

  if (s.haveSequence) {
    // Unsigned difference: a counter that wrapped past 2^32 still gives the right gap. A
    // difference of half the range or more is a counter that went backwards, not a gap: the
    // device started a new stream.
    const std::uint32_t step = b.sequence - s.lastSequence;
    if (step >= 0x80000000u) {
      ++f.sequenceRestarts;
      CloseStream(s);
    } else {
      // A step of 1 is the normal case. From 4294967295 to 1 the step is 2, so one frame is
      // counted as missing. A repeated number gives step 0 and changes no count here.
      if (step > 1) {
        f.droppedByDevice += step - 1;
        ++f.gaps;
        row.skipped = step - 1;
      }
      s.sequence64 += step;
    }
  }
  if (!s.haveSequence) s.sequence64 = b.sequence;
  s.haveSequence = true;
  s.lastSequence = b.sequence;
  f.haveSequence = true;
  f.lastSequence = b.sequence;

  // An unusable buffer has already advanced the sequence above, so it counts as dropped by the
  // driver and not also by the device.
  if (b.kind != Buffer::kGood) {
    ++f.droppedByDriver;
  } else {
    ++f.delivered;
    std::size_t total = 0;
    if (s.planes.size() < row.planes) s.planes.resize(row.planes);
    for (unsigned p = 0; p < row.planes; ++p) {
      total += b.planeBytes[p];
      s.planes[p].Add(static_cast<double>(b.planeBytes[p]));
    }
    s.bytes.Add(static_cast<double>(total));
    if (!s.haveFirst) {
      s.haveFirst = true;
      s.firstNs = b.timestampNs;
    }
    double consecutiveMs = -1;
    if (!s.haveGood) {
      s.streamFirstNs = b.timestampNs;
      s.streamFirstSequence = s.sequence64;
      s.streamT0 = b.timestampNs;
    } else {
      // Distance to the previous usable frame, not the previous buffer. With 7 good, 8 erroneous
      // and 9 good it is 2, so the interval goes into the log row but not into the consecutive
      // ones.
      const std::uint64_t goodStep = s.sequence64 - s.goodSequence;
      row.intervalMs = static_cast<double>(b.timestampNs - s.lastNs) / 1e6;
      if (b.timestampNs < s.lastNs) {
        ++f.timestampsBackwards;
      } else if (goodStep == 1) {
        consecutiveMs = row.intervalMs;
        s.interval.Add(consecutiveMs);
        s.kept.push_back(static_cast<float>(consecutiveMs));
        if (s.kept.size() > kMaxKeptIntervals) s.kept.pop_front();
      }
      // The longest run of sequence numbers missing between two usable frames.
      std::uint64_t missing = 0;
      // Adds up the skips logged since the previous usable frame, then this buffer's own, whose
      // row isn't in the log yet. Good 10, erroneous 13, good 15 gives 2 + 1 = 3. A 'u' row also
      // ends the walk, as it was a usable frame when recorded.
      for (auto it = m_log.rbegin(); it != m_log.rend(); ++it) {
        if (it->kind == 'g' || it->kind == 'u') break;
        missing += it->skipped;
      }
      missing += row.skipped;
      if (missing > f.longestGapFrames) {
        f.longestGapFrames = missing;
        f.longestGapMs = row.intervalMs;
      }
    }
    // The deviation from the nominal clock, against the frame's place in the stream.
    const double x = static_cast<double>(s.sequence64 - s.streamFirstSequence);
    // With a nominal 40 ms, a frame three places on that comes after 121 ms has a deviation of 121
    // - 120 = 1 ms.
    const double sinceMs = static_cast<double>(b.timestampNs - s.streamT0) / 1e6;
    // Divided by x because frames may be missing in between: two places and 80 ms give 40 ms.
    if (s.nominalMs <= 0 && x > 0) s.nominalMs = sinceMs / x;  // no nominal rate: the first interval
    s.line.Add(x, sinceMs - x * s.nominalMs);
    ++s.streamFrames;
    s.haveGood = true;
    s.goodSequence = s.sequence64;
    s.lastNs = b.timestampNs;

    if (m_outageOpen && m_state == DeviceState::kStreaming) {
      // One interval would have passed anyway and is taken off. Last frame at 10 s, next at 12 s,
      // interval 40 ms: 1.96 s down and 1960 / 40 = 49 frames lost.
      const double down = std::max(0.0, static_cast<double>(b.timestampNs - m_outageFromNs) - m_outageIntervalMs * 1e6);
      m_downNs += down;
      if (m_outageIntervalMs > 0) m_lostFrames += down / (m_outageIntervalMs * 1e6);
      m_outageOpen = false;
    }
    m_haveAnyFrame = true;
    m_lastFrameNs = b.timestampNs;

    // Frames without an interval go in too, since the last-second rate counts them; Snapshot
    // leaves them out of the plot.
    m_recent.push_back({b.timestampNs, consecutiveMs});
    while (!m_recent.empty() && m_recent.front().timestampNs < b.timestampNs - kPlotWindowNs) m_recent.pop_front();
  }
  m_log.push_back(row);
  if (m_log.size() > kFrameLogRows) m_log.pop_front();
}

void FrameStatistics::RecordShown(std::int64_t ageNs, std::int64_t convertNs) {
  Section& s = Current();
  ++s.figures.shown;
  s.age.Add(static_cast<double>(ageNs) / 1e6);

  s.convert.Add(static_cast<double>(convertNs) / 1e6);
}

void FrameStatistics::RecordPainted(std::int64_t nowNs) {
  // Set only when RecordShown found the frame's row, so a repaint of the same frame adds nothing.
  if (!m_unpainted) return;
  m_unpainted = false;
  Current().painted.Add(static_cast<double>(nowNs - m_shownTimestampNs) / 1e6);
}

void FrameStatistics::RecordShown(std::uint32_t sequence, std::int64_t ageNs, std::int64_t convertNs) {
  RecordShown(ageNs, convertNs);
  // The frame shown is one of the newest buffers.
  int looked = 0;
  // Newest first, so after a sequence restart the recent row wins over an old one with the same
  // number. The limit bounds the cost; if no row matches, the shown count stands but no paint
  // latency follows.
  for (auto it = m_log.rbegin(); it != m_log.rend() && looked < 256; ++it, ++looked) {
    if (it->sequence == sequence && it->kind == 'g') {
      it->shown = true;
      // The frame's timestamp, for its age when it is painted.
      m_unpainted = true;
      m_shownTimestampNs = it->timestampNs;
      it->convertMs = static_cast<double>(convertNs) / 1e6;
      break;
    }
  }
}

void FrameStatistics::RecordUnusable() {
  FormatStatistics& f = Current().figures;
  // The count is unsigned and would wrap below 0, for instance when the format began or was reset
  // after the frame was taken.
  if (f.delivered > 0) --f.delivered;
  ++f.droppedByDriver;
  // Marks the newest usable row, so the call must come before another usable buffer is recorded.
  for (auto it = m_log.rbegin(); it != m_log.rend(); ++it) {
    if (it->kind == 'g') {
      it->kind = 'u';
      break;
    }
  }
}

void FrameStatistics::RecordDeviceLost(std::int64_t nowNs) {
  if (m_state != DeviceState::kGone) ++m_disconnects;
  m_state = DeviceState::kGone;
  // A second loss before any frame came back counts as another disconnect but continues the same
  // outage.
  if (!m_outageOpen) {
    m_outageOpen = true;
    m_outageFromNs = m_haveAnyFrame ? m_lastFrameNs : nowNs;
    const Section& s = Current();
    // Read before CloseStream below, which discards an interval derived from the stream itself.
    m_outageIntervalMs = s.nominalMs > 0 ? s.nominalMs : s.interval.Get().mean;
  }
  CloseStream(Current());
}

// The outage stays open here; only a usable frame ends it.
void FrameStatistics::RecordDeviceBack() { m_state = DeviceState::kStreaming; }

void FrameStatistics::Reset() {
  const FormatInfo format = m_sections.empty() ? FormatInfo{} : m_sections.back().figures.format;
  m_sections.clear();
  BeginFormat(format);
  m_log.clear();
  // A device that is away now keeps its current disconnect in the new count.
  m_disconnects = m_state == DeviceState::kGone ? 1 : 0;
  m_downNs = 0;
  m_lostFrames = 0;
  m_haveAnyFrame = false;
  m_unpainted = false;
  // Otherwise the time away before the reset would return in the next snapshot.
  if (m_outageOpen) m_outageFromNs = MonotonicNowNs();
}

namespace {

// Linear interpolation between the two nearest ranks of `v` (which it reorders).
double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  // For 10, 20, 30, 40 and p = 95 the rank is 0.95 * 3 = 2.85, giving 30 + 10 * 0.85 = 38.5.
  const double rank = p / 100.0 * static_cast<double>(v.size() - 1);
  const auto lower = static_cast<std::size_t>(std::floor(rank));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(lower), v.end());
  const double a = v[lower];
  if (lower + 1 >= v.size()) return a;
  // nth_element leaves nothing smaller behind position lower, so the minimum there is the next
  // rank without a full sort.
  const double b = *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(lower) + 1, v.end());
  return a + (b - a) * (rank - static_cast<double>(lower));
}

}  // namespace

FormatStatistics FrameStatistics::Figures(const Section& s, std::int64_t nowNs, bool current) const {
  FormatStatistics f = s.figures;
  f.intervalMs = s.interval.Get();
  f.ageMs = s.age.Get();
  f.bytes = s.bytes.Get();
  for (const RunningSummary& p : s.planes) f.planeBytes.push_back(p.Get());
  f.convertMs = s.convert.Get();
  f.paintedAgeMs = s.painted.Get();

  // The streams so far, the open one included.
  std::int64_t spanNs = s.closedSpanNs;
  std::uint64_t streams = s.closedStreams;
  std::uint64_t sequenceSpan = s.closedSequenceSpan;
  double squares = s.closedSquares;
  std::uint64_t fitted = s.closedFitted;
  // Mirrors the sums in CloseStream; a change to one needs the same change in the other.
  if (s.streamFrames > 0) {
    spanNs += s.lastNs - s.streamFirstNs;
    ++streams;
    sequenceSpan += s.goodSequence - s.streamFirstSequence;
    if (s.line.Count() >= 3) {
      squares += s.line.ResidualSquares();
      fitted += s.line.Count();
    }
  }
  f.seconds = static_cast<double>(spanNs) / 1e9;
  if (spanNs > 0) {
    // Each stream has one interval fewer than frames: 100 frames in 2 streams over 3.92 s give 98
    // / 3.92 = 25 fps. RecordUnusable can take delivered below the stream count, hence the guard.
    const double intervals = f.delivered > streams ? static_cast<double>(f.delivered - streams) : 0.0;
    f.fps = intervals * 1e9 / static_cast<double>(spanNs);
    f.deviceFps = static_cast<double>(sequenceSpan) * 1e9 / static_cast<double>(spanNs);
  }
  if (s.haveFirst && f.delivered > 1 && s.lastNs > s.firstNs) {
    f.fpsWholeRun = static_cast<double>(f.delivered - 1) * 1e9 / static_cast<double>(s.lastNs - s.firstNs);
  }
  f.jitterFrames = fitted;
  if (fitted > 0) f.jitterMs = std::sqrt(squares / static_cast<double>(fitted));

  // A copy, as Percentile reorders its input and kept must stay in order of arrival.
  std::vector<double> intervals(s.kept.begin(), s.kept.end());
  f.intervalPercentilesMs.p50 = Percentile(intervals, 50);
  f.intervalPercentilesMs.p95 = Percentile(intervals, 95);
  f.intervalPercentilesMs.p99 = Percentile(intervals, 99);
  // The maximum covers the whole format, while the percentiles cover only the kept intervals.
  f.intervalPercentilesMs.max = f.intervalMs.max;

  // m_recent holds frames of the current format only, so earlier formats get no last-second rate.
  if (current && f.delivered > 0) {
    if (nowNs - s.firstNs >= kRateWindowNs) {
      const std::int64_t from = nowNs - kRateWindowNs;
      std::uint64_t inWindow = 0;
      std::int64_t first = 0;
      std::int64_t last = 0;
      for (auto it = m_recent.rbegin(); it != m_recent.rend() && it->timestampNs > from; ++it) {
        if (inWindow == 0) last = it->timestampNs;
        first = it->timestampNs;
        ++inWindow;
      }
      // 25 frames 40 ms apart span 960 ms, and 24 / 0.96 = 25 fps. Fewer than two frames in the
      // window, as in a stall, give 0.
      f.fpsLastSecond = inWindow >= 2 && last > first
                            ? static_cast<double>(inWindow - 1) * 1e9 / static_cast<double>(last - first)
                            : 0.0;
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
  double down = m_downNs;
  double lost = m_lostFrames;
  if (m_outageOpen) {
    // Same sum as when a frame closes an outage, but kept local so that repeated snapshots don't
    // add it twice.
    const double open = std::max(0.0, static_cast<double>(nowNs - m_outageFromNs) - m_outageIntervalMs * 1e6);
    down += open;
    if (m_outageIntervalMs > 0) lost += open / (m_outageIntervalMs * 1e6);
  }
  d.secondsDisconnected = down / 1e9;
  // Lost frames are added up as fractions and rounded only here, so short outages don't each bring
  // a rounding error.
  d.framesLostDisconnected = static_cast<std::uint64_t>(std::llround(lost));
  for (std::size_t i = 0; i < m_sections.size(); ++i) {
    d.formats.push_back(Figures(m_sections[i], nowNs, i + 1 == m_sections.size()));
  }
  for (const Recent& r : m_recent) {
    // Checked again against nowNs because old points are trimmed only when a usable frame arrives.
    if (r.intervalMs < 0 || r.timestampNs < nowNs - kPlotWindowNs) continue;
    d.recent.push_back({static_cast<double>(nowNs - r.timestampNs) / 1e9, r.intervalMs});
  }
  if (!m_sections.empty() && !m_sections.back().kept.empty()) {
    const Section& s = m_sections.back();
    // Twice the nominal interval (or the median one) across the bins.
    const double reference = s.nominalMs > 0 ? s.nominalMs : d.formats.back().intervalPercentilesMs.p50;
    if (reference > 0) {
      d.histogram.binMs = 2 * reference / kHistogramBins;
      d.histogram.counts.assign(kHistogramBins, 0);
      for (const float v : s.kept) {
        // At a 40 ms reference a bin is 80 / 48 = 1.67 ms wide: 41 ms falls in bin 24, near the
        // middle, and 100 ms would be bin 60 and goes into the last, 47.
        const auto bin = static_cast<std::size_t>(std::max(0.0, static_cast<double>(v) / d.histogram.binMs));
        ++d.histogram.counts[std::min<std::size_t>(bin, kHistogramBins - 1)];
      }
    }
  }
  return d;
}

}  // namespace cameras::statistics
