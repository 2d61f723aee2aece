// Frame statistics on hand-made (sequence, timestamp, bytes) sequences whose figures are
// worked out by hand in each case.
#include "cameras/statistics/frame_statistics.h"
#include "cameras/statistics/statistics_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace cameras::statistics {
namespace {

constexpr std::int64_t kMs = 1'000'000;

struct Frame {
  std::uint32_t sequence;
  std::int64_t ms;  // timestamp
  std::size_t bytes = 1000;
  FrameStatistics::Buffer kind = FrameStatistics::Buffer::kGood;
};

struct Case {
  const char* name;
  std::vector<Frame> frames;
  std::uint64_t delivered, droppedByDevice, droppedByDriver, restarts, backwards;
  double fps;  // since the start
  double minMs, meanMs, maxMs, stddevMs;
};

FormatStatistics Measure(const std::vector<Frame>& frames, std::int64_t nowMs) {
  FrameStatistics stats("camera");
  stats.BeginFormat({"YUYV", 640, 480, 30});
  for (const Frame& f : frames) stats.RecordBuffer(f.sequence, f.ms * kMs, f.bytes, f.kind);
  const DeviceStatistics d = stats.Snapshot(nowMs * kMs);
  EXPECT_EQ(d.formats.size(), 1u);
  return d.formats.empty() ? FormatStatistics{} : d.formats.back();
}

TEST(FrameStatistics, HandMadeSequencesGiveTheirKnownFigures) {
  using B = FrameStatistics::Buffer;
  const std::vector<Case> cases = {
      // Four frames 40 ms apart: 25 fps, no jitter.
      {"steady", {{0, 0}, {1, 40}, {2, 80}, {3, 120}}, 4, 0, 0, 0, 0, 25, 40, 40, 40, 0},
      // Sequence 2 and 3 missing: two dropped by the device. Only consecutive frames make
      // intervals (40 and 40); the gap across 1 -> 4 is counted apart.
      {"gap", {{0, 0}, {1, 40}, {4, 160}, {5, 200}}, 4, 2, 0, 0, 0, 15, 40, 40, 40, 0},
      // The 32-bit counter wraps: 0xFFFFFFFE, 0xFFFFFFFF, 0, 2 -> one frame (1) missing;
      // consecutive intervals 10 and 10.
      {"wrapped counter", {{0xFFFFFFFEu, 0}, {0xFFFFFFFFu, 10}, {0, 20}, {2, 40}}, 4, 1, 0, 0, 0, 75, 10, 10, 10, 0},
      // The counter goes back (a restarted stream): no gap counted, a restart noted; two
      // streams of 50 ms with one interval each.
      {"counter backwards", {{100, 0}, {101, 50}, {0, 100}, {1, 150}}, 4, 0, 0, 1, 0, 20, 50, 50, 50, 0},
      // A timestamp that goes backwards: that interval is left out, nothing negative; three
      // intervals over the 70 ms from the first to the last frame.
      {"timestamp backwards", {{0, 100}, {1, 150}, {2, 120}, {3, 170}}, 4, 0, 0, 0, 1, 3 / 0.070, 50, 50, 50, 0},
      // An erroneous and a short buffer are dropped by the driver, in sequence (no gap); the
      // usable frames either side are not consecutive, so there is no interval at all.
      {"erroneous and short",
       {{0, 0}, {1, 33, 1000, B::kError}, {2, 66, 10, B::kShort}, {3, 100}},
       2,
       0,
       2,
       0,
       0,
       10,
       0,
       0,
       0,
       0},
      // One frame: nothing to make a rate or interval of.
      {"one frame", {{7, 5}}, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"zero frames", {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FormatStatistics f = Measure(c.frames, 10'000);
    EXPECT_EQ(f.delivered, c.delivered);
    EXPECT_EQ(f.droppedByDevice, c.droppedByDevice);
    EXPECT_EQ(f.droppedByDriver, c.droppedByDriver);
    EXPECT_EQ(f.sequenceRestarts, c.restarts);
    EXPECT_EQ(f.timestampsBackwards, c.backwards);
    EXPECT_NEAR(f.fps, c.fps, 1e-9);
    EXPECT_NEAR(f.intervalMs.min, c.minMs, 1e-9);
    EXPECT_NEAR(f.intervalMs.mean, c.meanMs, 1e-9);
    EXPECT_NEAR(f.intervalMs.max, c.maxMs, 1e-9);
    EXPECT_NEAR(f.intervalMs.stddev, c.stddevMs, 1e-9);
    const std::uint64_t all = c.delivered + c.droppedByDevice + c.droppedByDriver;
    EXPECT_NEAR(f.DropShare(), all ? double(c.droppedByDevice + c.droppedByDriver) / double(all) : 0.0, 1e-12);
    EXPECT_TRUE(std::isfinite(f.fpsLastSecond));
  }
}

// 20 % of a 30 fps stream missing from the sequence: one frame in five.
TEST(FrameStatistics, DropShareAndRateOfARegularlyDroppingStream) {
  FrameStatistics stats;
  stats.BeginFormat({"YUYV", 320, 180, 30});
  std::int64_t t = 0;
  for (std::uint32_t seq = 0; seq < 300; ++seq) {
    if (seq % 5 != 4) stats.RecordBuffer(seq, t, 115200, FrameStatistics::Buffer::kGood);
    t += 33'333'333;
  }
  const FormatStatistics f = stats.Snapshot(t).formats.back();
  EXPECT_EQ(f.delivered, 240u);
  EXPECT_EQ(f.droppedByDevice, 59u) << "the last missing frame has no successor yet";
  EXPECT_NEAR(f.fps, 24.0, 0.1);
  EXPECT_NEAR(f.DropShare(), 59.0 / 299.0, 1e-12);
  EXPECT_NEAR(f.fpsLastSecond, 24.0, 1.0);
  EXPECT_EQ(f.bytes.mean, 115200);
}

TEST(FrameStatistics, LastSecondRateFollowsTheClockAndStopsWhenFramesStop) {
  FrameStatistics stats;
  stats.BeginFormat({"MJPG", 1280, 720, 60});
  for (std::uint32_t i = 0; i <= 120; ++i)
    stats.RecordBuffer(i, i * 1000 * kMs / 60, 5000, FrameStatistics::Buffer::kGood);
  // Frames at i/60 s, i = 0..120: those after 1.0 s and up to 2.0 s are i = 61..120, 59
  // intervals over 59/60 s; after 1.5 s, i = 91..120: 29 intervals over 29/60 s.
  EXPECT_NEAR(stats.Snapshot(2000 * kMs).formats.back().fpsLastSecond, 60, 1e-6);
  EXPECT_NEAR(stats.Snapshot(2500 * kMs).formats.back().fpsLastSecond, 60, 1e-6);
  EXPECT_EQ(stats.Snapshot(3001 * kMs).formats.back().fpsLastSecond, 0) << "nothing came for a second";
  // A camera at 5 fps: 5 frames in a second span 0.8 s, the rate is 5.00, not a count of 6.
  FrameStatistics slow;
  slow.BeginFormat({"YUYV", 640, 480, 5});
  for (std::uint32_t i = 0; i <= 20; ++i) slow.RecordBuffer(i, i * 200 * kMs, 1, FrameStatistics::Buffer::kGood);
  EXPECT_NEAR(slow.Snapshot(4000 * kMs).formats.back().fpsLastSecond, 5, 1e-9);
  EXPECT_NEAR(stats.Snapshot(3001 * kMs).formats.back().fps, 60, 1e-9) << "the rate since the start stays";
  // A camera slow to start: frame 0 at 0, then one every 100 ms from 500 to 900 ms. Before a
  // second has passed the rate is that since the start (5 intervals over 0.9 s); from one
  // second on it is that of the frames after (now - 1 s): at exactly 1 s those from 500 ms
  // on, 4 intervals over 0.4 s.
  FrameStatistics late;
  late.BeginFormat({"YUYV", 640, 480, 10});
  late.RecordBuffer(0, 0, 1, FrameStatistics::Buffer::kGood);
  for (std::uint32_t i = 1; i <= 5; ++i) late.RecordBuffer(i, (400 + i * 100) * kMs, 1, FrameStatistics::Buffer::kGood);
  EXPECT_NEAR(late.Snapshot(1000 * kMs - 1).formats.back().fpsLastSecond, 5 / 0.9, 1e-9);
  EXPECT_NEAR(late.Snapshot(1000 * kMs).formats.back().fpsLastSecond, 10, 1e-9);
  // A format with no frame yet has no rate at all, at once and seconds later.
  FrameStatistics none;
  none.BeginFormat({"YUYV", 640, 480, 30});
  for (const std::int64_t now : {std::int64_t{0}, 5000 * kMs}) {
    const FormatStatistics f = none.Snapshot(now).formats.back();
    EXPECT_EQ(f.fps, 0) << now;
    EXPECT_EQ(f.fpsLastSecond, 0) << now;
    EXPECT_EQ(f.fpsWholeRun, 0) << now;
    EXPECT_EQ(f.deviceFps, 0) << now;
  }
}

// A format change starts new counters; the old format's figures stay as they were.
TEST(FrameStatistics, FormatChangeRestartsCountersAndKeepsEachFormatApart) {
  FrameStatistics stats("vivid");
  stats.BeginFormat({"YUYV", 640, 480, 30});
  stats.RecordBuffer(0, 0, 100, FrameStatistics::Buffer::kGood);
  stats.RecordBuffer(2, 50 * kMs, 100, FrameStatistics::Buffer::kGood);
  stats.RecordShown(5 * kMs, 1 * kMs);
  stats.BeginFormat({"MJPG", 1280, 720, 60});
  // The new stream counts from 0 again: not a restart, not a gap.
  stats.RecordBuffer(0, 1000 * kMs, 300, FrameStatistics::Buffer::kGood);
  stats.RecordBuffer(1, 1010 * kMs, 500, FrameStatistics::Buffer::kGood);
  const DeviceStatistics d = stats.Snapshot(1010 * kMs);
  ASSERT_EQ(d.formats.size(), 2u);
  EXPECT_EQ(d.formats[0].format.pixelFormat, "YUYV");
  EXPECT_EQ(d.formats[0].delivered, 2u);
  EXPECT_EQ(d.formats[0].droppedByDevice, 1u);
  EXPECT_EQ(d.formats[0].shown, 1u);
  EXPECT_NEAR(d.formats[0].ageMs.mean, 5, 1e-9);
  EXPECT_NEAR(d.formats[0].convertMs.max, 1, 1e-9);
  EXPECT_EQ(d.formats[1].format, (FormatInfo{"MJPG", 1280, 720, 60}));
  EXPECT_EQ(d.formats[1].delivered, 2u);
  EXPECT_EQ(d.formats[1].droppedByDevice, 0u);
  EXPECT_EQ(d.formats[1].sequenceRestarts, 0u);
  EXPECT_EQ(d.formats[1].shown, 0u);
  EXPECT_NEAR(d.formats[1].intervalMs.mean, 10, 1e-9);
  EXPECT_NEAR(d.formats[1].bytes.mean, 400, 1e-9);
  ASSERT_EQ(d.recent.size(), 1u) << "the plot shows the current format only";
  EXPECT_NEAR(d.recent[0].intervalMs, 10, 1e-9);
  EXPECT_EQ(d.TotalDelivered(), 4u);
}

TEST(FrameStatistics, RestartedStreamAndLostDeviceAreNotCountedAsDrops) {
  FrameStatistics stats("cam");
  stats.BeginFormat({"YUYV", 640, 480, 30});
  stats.RecordBuffer(50, 0, 1, FrameStatistics::Buffer::kGood);
  stats.RecordDeviceLost(0);
  stats.RecordDeviceLost(0);  // still the same absence
  EXPECT_EQ(stats.Snapshot(0).state, DeviceState::kGone);
  stats.RecordDeviceBack();
  stats.RestartStream();
  stats.RecordBuffer(0, 5000 * kMs, 1, FrameStatistics::Buffer::kGood);
  stats.RecordBuffer(1, 5040 * kMs, 1, FrameStatistics::Buffer::kGood);
  const DeviceStatistics d = stats.Snapshot(5040 * kMs);
  EXPECT_EQ(d.state, DeviceState::kStreaming);
  EXPECT_EQ(d.disconnects, 1u);
  const FormatStatistics& f = d.formats.back();
  EXPECT_EQ(f.droppedByDevice, 0u);
  EXPECT_EQ(f.sequenceRestarts, 0u);
  EXPECT_EQ(f.intervalMs.count, 1u) << "no interval across the absence";
  // Lost at 0 + a while: away from the last frame (0 ms) to the first one back (5000 ms),
  // less one 33.3 ms frame interval; the nominal rate gives the frames lost meanwhile.
  EXPECT_NEAR(d.secondsDisconnected, 5 - 1.0 / 30, 1e-9);
  EXPECT_EQ(d.framesLostDisconnected, 149u);
  EXPECT_EQ(OutcomeOf(d), RunOutcome::kInterrupted);
  EXPECT_NEAR(f.intervalMs.max, 40, 1e-9);
}

TEST(FrameStatistics, PlotKeepsTheLastSixtySeconds) {
  FrameStatistics stats;
  stats.BeginFormat({"GREY", 160, 120, 1});
  for (std::uint32_t s = 0; s <= 90; ++s)
    stats.RecordBuffer(s, std::int64_t{s} * 1000 * kMs, 1, FrameStatistics::Buffer::kGood);
  const DeviceStatistics d = stats.Snapshot(90'000 * kMs);
  ASSERT_EQ(d.recent.size(), 61u);  // frames at 30 .. 90 s
  EXPECT_NEAR(d.recent.front().secondsAgo, 60, 1e-9);
  EXPECT_NEAR(d.recent.back().secondsAgo, 0, 1e-9);
  EXPECT_NEAR(d.recent.back().intervalMs, 1000, 1e-9);
  EXPECT_EQ(d.formats.back().intervalMs.count, 90u) << "the summaries keep every interval";
}

// Streams made in the test from stated constants (rate, clock drift, offset, jitter, gaps),
// and every figure worked out here from the frame times alone: the consecutive intervals and
// their percentiles by sorting, the jitter by a least-squares line through (sequence,
// timestamp) in closed form, the rates from the first and last frame.
struct Stream {
  const char* name;
  double fps;                                                 // nominal
  double driftPpm;                                            // the device's clock runs this much fast
  double offsetMs;                                            // where its timestamps start
  double jitterMs;                                            // uniform jitter of +-jitterMs on each timestamp
  std::uint32_t frames;                                       // sequence numbers 0 .. frames - 1 before the gaps
  std::vector<std::pair<std::uint32_t, std::uint32_t>> gaps;  // (first missing, how many)
};

struct Expected {
  std::vector<double> intervals;  // consecutive
  double jitter = 0;
  double deviceFps = 0, fps = 0;
  std::uint64_t gaps = 0, lost = 0, longest = 0;
};

double SortedPercentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double rank = p / 100 * static_cast<double>(v.size() - 1);
  const auto i = static_cast<std::size_t>(rank);
  return i + 1 < v.size() ? v[i] + (v[i + 1] - v[i]) * (rank - static_cast<double>(i)) : v[i];
}

TEST(FrameStatistics, FiguresOfMadeStreamsMatchThoseComputedFromTheFrameTimes) {
  const std::vector<Stream> streams = {
      {"steady 30 fps", 30, 0, 0, 0, 300, {}},
      {"jitter 2 ms, 50 ppm fast, offset", 30, 50, 12345.6, 2, 600, {}},
      {"15 fps, every other frame dropped, jitter 1 ms", 15, -80, 0, 1, 400, {}},
      {"60 fps with gaps of 1, 5 and 120 frames", 60, 20, 3.3, 0.5, 1200, {{100, 1}, {400, 5}, {700, 120}}},
      // The fewest frames a line can be fitted through with a residual left: three.
      {"three frames, jitter 3 ms", 30, 0, 0, 3, 3, {}},
      {"five frames, jitter 1 ms", 25, 0, 7, 1, 5, {}},
  };
  for (const Stream& st : streams) {
    SCOPED_TRACE(st.name);
    std::uint32_t lcg = 12345;
    auto uniform = [&] {
      lcg = lcg * 1664525u + 1013904223u;
      return (lcg >> 8) / 16777216.0 * 2 - 1;
    };
    const bool everyOther = std::string(st.name).find("every other") != std::string::npos;
    std::vector<std::pair<double, double>> kept;  // (sequence, timestamp ms)
    for (std::uint32_t seq = 0; seq < st.frames; ++seq) {
      bool missing = everyOther && seq % 2 == 1;
      for (const auto& [from, count] : st.gaps) missing = missing || (seq >= from && seq < from + count);
      const double t = st.offsetMs + seq * 1000.0 / st.fps * (1 - st.driftPpm * 1e-6) + st.jitterMs * uniform();
      if (!missing) kept.emplace_back(seq, t);
    }
    FrameStatistics stats;
    stats.BeginFormat({"YUYV", 640, 480, st.fps});
    for (const auto& [seq, t] : kept) {
      stats.RecordBuffer(static_cast<std::uint32_t>(seq), static_cast<std::int64_t>(std::llround(t * 1e6)), 1000,
                         FrameStatistics::Buffer::kGood);
    }
    const FormatStatistics f = stats.Snapshot(static_cast<std::int64_t>(kept.back().second * 1e6)).formats.back();

    // What the frame times say.
    Expected e;
    for (std::size_t i = 1; i < kept.size(); ++i) {
      const double step = kept[i].first - kept[i - 1].first;
      if (step == 1) e.intervals.push_back(kept[i].second - kept[i - 1].second);
      if (step > 1) {
        ++e.gaps;
        e.lost += static_cast<std::uint64_t>(step - 1);
        e.longest = std::max<std::uint64_t>(e.longest, static_cast<std::uint64_t>(step - 1));
      }
    }
    double mx = 0, my = 0;
    for (const auto& [x, y] : kept) {
      mx += x;
      my += y;
    }
    mx /= static_cast<double>(kept.size());
    my /= static_cast<double>(kept.size());
    double sxx = 0, sxy = 0;
    for (const auto& [x, y] : kept) {
      sxx += (x - mx) * (x - mx);
      sxy += (x - mx) * (y - my);
    }
    const double slope = sxy / sxx;
    double squares = 0;
    for (const auto& [x, y] : kept) squares += std::pow(y - my - slope * (x - mx), 2);
    e.jitter = std::sqrt(squares / static_cast<double>(kept.size()));
    const double span = (kept.back().second - kept.front().second) / 1000;
    e.deviceFps = (kept.back().first - kept.front().first) / span;
    e.fps = static_cast<double>(kept.size() - 1) / span;

    EXPECT_EQ(f.delivered, kept.size());
    EXPECT_EQ(f.gaps, e.gaps);
    EXPECT_EQ(f.droppedByDevice, e.lost);
    EXPECT_EQ(f.longestGapFrames, e.longest);
    EXPECT_NEAR(f.jitterMs, e.jitter, 1e-4);
    if (st.jitterMs > 0 && kept.size() >= 100) {
      EXPECT_NEAR(f.jitterMs, st.jitterMs / std::sqrt(3.0), 0.15 * st.jitterMs) << "uniform +-J";
    }
    EXPECT_NEAR(f.deviceFps, e.deviceFps, 1e-6);
    EXPECT_NEAR(f.fps, e.fps, 1e-6);
    ASSERT_EQ(f.intervalMs.count, e.intervals.size());
    if (e.intervals.empty()) continue;
    EXPECT_NEAR(f.intervalPercentilesMs.p50, SortedPercentile(e.intervals, 50), 1e-3);
    EXPECT_NEAR(f.intervalPercentilesMs.p95, SortedPercentile(e.intervals, 95), 1e-3);
    EXPECT_NEAR(f.intervalPercentilesMs.p99, SortedPercentile(e.intervals, 99), 1e-3);
    EXPECT_NEAR(f.intervalPercentilesMs.max, *std::max_element(e.intervals.begin(), e.intervals.end()), 1e-6);
    EXPECT_LT(f.intervalPercentilesMs.max, 1000.0 / st.fps * 1.5) << "no gap among the intervals";
  }
}

// A gap's length in frames and in time; the bytes of every plane; the frame log's rows.
TEST(FrameStatistics, GapsPlanesAndTheFrameLog) {
  FrameStatistics stats;
  stats.BeginFormat({"NM12", 640, 360, 30});
  FrameStatistics::BufferInfo b;
  b.planes = 2;
  b.planeBytes[0] = 230400;
  b.planeBytes[1] = 115200;
  for (const std::uint32_t seq : {0u, 1u, 2u, 18u, 19u}) {
    b.sequence = seq;
    b.timestampNs = seq * 1000 * kMs / 30;
    stats.RecordBuffer(b);
  }
  stats.RecordShown(19, 5 * kMs, 2 * kMs);
  const FormatStatistics f = stats.Snapshot(700 * kMs).formats.back();
  EXPECT_EQ(f.gaps, 1u);
  EXPECT_EQ(f.longestGapFrames, 15u);
  EXPECT_NEAR(f.longestGapMs, 16 * 1000.0 / 30, 1e-3);
  EXPECT_EQ(f.lastSequence, 19u);
  EXPECT_EQ(f.bytes.mean, 230400 + 115200);
  ASSERT_EQ(f.planeBytes.size(), 2u);
  EXPECT_EQ(f.planeBytes[0].mean, 230400);
  EXPECT_EQ(f.planeBytes[1].mean, 115200);
  const std::string csv = FrameLogCsv(stats.FrameLog());
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6) << csv;
  EXPECT_NE(csv.find("\n18,600000000,533.333,15,345600,230400,115200,,,0x00000000,good,,0\n"), std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\n19,633333333,33.333,0,345600,230400,115200,,,0x00000000,good,2.000,1\n"), std::string::npos)
      << csv;
  // Read as a table: the header names one column per field, four plane columns whatever the
  // format's plane count, and every row has a field for each column.
  std::vector<std::vector<std::string>> table;
  std::istringstream lines(csv);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string>& fields = table.emplace_back();
    std::istringstream cells(line + ",");
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
  }
  const std::vector<std::string> columns = {
      "sequence",     "timestamp_ns", "interval_ms", "skipped_before", "bytes_total", "bytes_plane0", "bytes_plane1",
      "bytes_plane2", "bytes_plane3", "flags",       "kind",           "convert_ms",  "shown"};
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[0], columns);
  for (std::size_t row = 1; row < table.size(); ++row) EXPECT_EQ(table[row].size(), columns.size()) << row;
  EXPECT_EQ(table[1], (std::vector<std::string>{"0", "0", "", "0", "345600", "230400", "115200", "", "", "0x00000000",
                                                "good", "", "0"}))
      << "the first frame has no interval";
  stats.Reset();
  EXPECT_EQ(stats.Snapshot(700 * kMs).formats.back().delivered, 0u);
  EXPECT_TRUE(stats.FrameLog().empty());
}

// Reset starts the figures again in the format the device is in; before any format it has one
// of no name, size or rate.
TEST(FrameStatistics, ResetKeepsTheFormatOrHasNoneBeforeOne) {
  cameras::statistics::FrameStatistics fresh("cam");
  fresh.Reset();
  const DeviceStatistics none = fresh.Snapshot(0);
  ASSERT_EQ(none.formats.size(), 1u);
  const cameras::statistics::FormatInfo& blank = none.formats[0].format;
  EXPECT_EQ(blank.pixelFormat, "");
  EXPECT_EQ(blank.width, 0);
  EXPECT_EQ(blank.height, 0);
  EXPECT_EQ(blank.nominalFps, 0);
  EXPECT_EQ(none.formats[0].delivered, 0u);

  cameras::statistics::FrameStatistics stats("cam");
  const cameras::statistics::FormatInfo yuyv{"YUYV", 320, 180, 30, "YUYV", "YUYV 4:2:2"};
  stats.BeginFormat({"GREY", 160, 120, 0, "GREY", "8-bit Greyscale"});
  stats.BeginFormat(yuyv);
  stats.RecordBuffer(0, 0, 115200, FrameStatistics::Buffer::kGood);
  stats.Reset();
  const DeviceStatistics after = stats.Snapshot(10 * kMs);
  ASSERT_EQ(after.formats.size(), 1u) << "the formats before are forgotten";
  EXPECT_EQ(after.formats[0].format, yuyv);
  EXPECT_EQ(after.formats[0].delivered, 0u);
}

// The kind column of each row of the frame log, read as CSV.
std::vector<std::string> LogKinds(const FrameStatistics& stats) {
  std::vector<std::string> kinds;
  std::istringstream lines(FrameLogCsv(stats.FrameLog()));
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line + ",");
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    EXPECT_EQ(fields.size(), 13u) << line;
    kinds.push_back(fields.size() > 10 ? fields[10] : "");
  }
  return kinds;
}

// Each buffer's kind in the frame log, by the kind it was recorded as.
TEST(FrameStatistics, TheFrameLogNamesEachBuffersKind) {
  FrameStatistics stats;
  stats.BeginFormat({"YUYV", 64, 48, 30});
  stats.RecordBuffer(0, 0, 6144, FrameStatistics::Buffer::kGood);
  stats.RecordBuffer(1, 33 * kMs, 6144, FrameStatistics::Buffer::kError);
  stats.RecordBuffer(2, 66 * kMs, 100, FrameStatistics::Buffer::kShort);
  EXPECT_EQ(LogKinds(stats), (std::vector<std::string>{"good", "error", "short"}));
}

// The longest gap counts every sequence number missing between two usable frames, across the
// flagged buffers between them: 1 and 2 missing, 3 flagged, 4 and 5 missing make 4 frames.
TEST(FrameStatistics, TheLongestGapSpansTheFlaggedBuffersBetween) {
  FrameStatistics stats;
  stats.BeginFormat({"YUYV", 64, 48, 30});
  stats.RecordBuffer(0, 0, 6144, FrameStatistics::Buffer::kGood);
  stats.RecordBuffer(3, 100 * kMs, 6144, FrameStatistics::Buffer::kError);
  stats.RecordBuffer(6, 200 * kMs, 6144, FrameStatistics::Buffer::kGood);
  const cameras::statistics::FormatStatistics f = stats.Snapshot(200 * kMs).formats.back();
  EXPECT_EQ(f.longestGapFrames, 4u);
  EXPECT_EQ(f.droppedByDevice, 4u);
  EXPECT_EQ(f.droppedByDriver, 1u);
}

// A frame taken that could not be used (a JPEG frame that does not decode) moves from delivered
// to dropped by the driver, and the newest good row of the frame log says so; rows after it
// that were no good frame stay as they are.
TEST(FrameStatistics, AnUnusableFrameIsDroppedByTheDriver) {
  FrameStatistics stats;
  stats.BeginFormat({"MJPG", 64, 48, 30});
  stats.RecordBuffer(0, 0, 3000, FrameStatistics::Buffer::kGood);
  stats.RecordBuffer(1, 33 * kMs, 3000, FrameStatistics::Buffer::kGood);
  stats.RecordBuffer(2, 66 * kMs, 3000, FrameStatistics::Buffer::kError);
  stats.RecordUnusable();
  const cameras::statistics::FormatStatistics f = stats.Snapshot(70 * kMs).formats.back();
  EXPECT_EQ(f.delivered, 1u);
  EXPECT_EQ(f.droppedByDriver, 2u) << "the flagged buffer and the unusable frame";
  EXPECT_EQ(LogKinds(stats), (std::vector<std::string>{"good", "unusable", "error"}));
  // The only frame, and then one more unusable than there were frames: none is left.
  FrameStatistics one;
  one.BeginFormat({"MJPG", 64, 48, 30});
  one.RecordBuffer(0, 0, 3000, FrameStatistics::Buffer::kGood);
  for (const std::uint64_t dropped : {1u, 2u}) {
    one.RecordUnusable();
    EXPECT_EQ(one.Snapshot(10 * kMs).formats.back().delivered, 0u) << dropped;
    EXPECT_EQ(one.Snapshot(10 * kMs).formats.back().droppedByDriver, dropped);
  }
}

// The frame log keeps the last 262144 buffers, and the percentiles are those of the last
// 262144 intervals: what came before them is forgotten, whatever it was.
TEST(FrameStatistics, LogAndPercentilesKeepTheNewest262144) {
  constexpr std::uint32_t kKept = 262144;
  constexpr std::uint32_t kSlow = 5000;  // the first intervals, 100 ms each; then 10 ms ones
  FrameStatistics stats;
  stats.BeginFormat({"YUYV", 64, 48, 100});
  std::int64_t t = 0;
  const std::uint32_t frames = kSlow + kKept + 1;
  for (std::uint32_t seq = 0; seq < frames; ++seq) {
    stats.RecordBuffer(seq, t, 6144, FrameStatistics::Buffer::kGood);
    t += (seq < kSlow ? 100 : 10) * kMs;
  }
  const auto& log = stats.FrameLog();
  ASSERT_EQ(log.size(), kKept);
  EXPECT_EQ(log.front().sequence, frames - kKept);
  EXPECT_EQ(log.back().sequence, frames - 1);
  const FormatStatistics f = stats.Snapshot(t).formats.back();
  EXPECT_EQ(f.intervalMs.count, frames - 1) << "the summary counts every interval";
  EXPECT_NEAR(f.intervalMs.max, 100, 1e-9);
  EXPECT_NEAR(f.intervalPercentilesMs.p99, 10, 1e-9) << "the 100 ms intervals are no longer kept";
}

// What a run amounted to: the reports' state and --measure's exit status follow it.
TEST(FrameStatistics, OutcomeOfARun) {
  FrameStatistics none;
  none.BeginFormat({"YUYV", 640, 480, 30});
  EXPECT_EQ(OutcomeOf(none.Snapshot(0)), RunOutcome::kNoFrames);
  FrameStatistics good;
  good.BeginFormat({"YUYV", 640, 480, 30});
  good.RecordBuffer(0, 0, 1, FrameStatistics::Buffer::kGood);
  EXPECT_EQ(OutcomeOf(good.Snapshot(0)), RunOutcome::kStreamedThroughout);
  good.RecordDeviceLost(10 * kMs);
  const DeviceStatistics gone = good.Snapshot(2010 * kMs);
  EXPECT_EQ(OutcomeOf(gone), RunOutcome::kGoneAtEnd);
  EXPECT_NEAR(gone.secondsDisconnected, 2.010 - 1.0 / 30, 1e-9) << "still away: counted up to now";
  EXPECT_STREQ(OutcomeName(RunOutcome::kGoneAtEnd), "disconnected");
  EXPECT_STREQ(OutcomeName(RunOutcome::kInterrupted), "interrupted");
}

TEST(StatisticsReport, TextNamesTheFormatAndTheFigures) {
  FrameStatistics stats("vivid \"Webcam\"");
  stats.BeginFormat({"YUYV", 320, 180, 30});
  stats.RecordBuffer(0, 0, 115200, FrameStatistics::Buffer::kGood);
  stats.RecordBuffer(2, 66 * kMs, 115200, FrameStatistics::Buffer::kGood);
  const DeviceStatistics d = stats.Snapshot(66 * kMs);
  const std::string text = ReportText(d, 5);
  EXPECT_NE(text.find("Device: vivid \"Webcam\""), std::string::npos) << text;
  EXPECT_NE(text.find("Format: YUYV 320 x 180 at 30 fps"), std::string::npos) << text;
  EXPECT_NE(text.find("Dropped:           1 (33.3 %"), std::string::npos) << text;
  // Frames 0 and 2, 66 ms apart: 2 sequence numbers in 0.066 s.
  EXPECT_NE(text.find("\n  Device rate:       30.30 fps (from the sequence numbers)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Irregular:"), std::string::npos) << "a regular stream has no such line";
  // One restart, or one timestamp that went backwards, is enough for the line.
  for (const auto& [restarts, backwards] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{3, 2}}) {
    DeviceStatistics irregular = d;
    irregular.formats.back().sequenceRestarts = static_cast<std::uint64_t>(restarts);
    irregular.formats.back().timestampsBackwards = static_cast<std::uint64_t>(backwards);
    const std::string line = "\n  Irregular:         " + std::to_string(restarts) + " sequence restarts, " +
                             std::to_string(backwards) + " timestamps that went backwards\n";
    EXPECT_NE(ReportText(irregular, 5).find(line), std::string::npos) << restarts << " " << backwards;
  }
}

}  // namespace
}  // namespace cameras::statistics
