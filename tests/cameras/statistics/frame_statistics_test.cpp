// Frame statistics on hand-made (sequence, timestamp, bytes) sequences whose figures are
// worked out by hand in each case.
#include "cameras/statistics/frame_statistics.h"
#include "cameras/statistics/statistics_report.h"

#include <gtest/gtest.h>

#include <cmath>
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
      // Sequence 2 and 3 missing: two dropped by the device; intervals 40, 120 (across the
      // gap), 40: mean 200/3, population deviation sqrt(((40-m)^2*2+(120-m)^2)/3).
      {"gap",
       {{0, 0}, {1, 40}, {4, 160}, {5, 200}},
       4,
       2,
       0,
       0,
       0,
       15,
       40,
       200.0 / 3,
       120,
       std::sqrt((2 * std::pow(40 - 200.0 / 3, 2) + std::pow(120 - 200.0 / 3, 2)) / 3)},
      // The 32-bit counter wraps: 0xFFFFFFFE, 0xFFFFFFFF, 0, 2 -> one frame (1) missing.
      {"wrapped counter",
       {{0xFFFFFFFEu, 0}, {0xFFFFFFFFu, 10}, {0, 20}, {2, 40}},
       4,
       1,
       0,
       0,
       0,
       75,
       10,
       40.0 / 3,
       20,
       std::sqrt((2 * std::pow(10 - 40.0 / 3, 2) + std::pow(20 - 40.0 / 3, 2)) / 3)},
      // The counter goes back (a restarted stream): no gap counted, a restart noted.
      {"counter backwards", {{100, 0}, {101, 50}, {0, 100}, {1, 150}}, 4, 0, 0, 1, 0, 20, 50, 50, 50, 0},
      // A timestamp that goes backwards: that interval is left out, nothing negative.
      {"timestamp backwards", {{0, 100}, {1, 150}, {2, 120}, {3, 170}}, 4, 0, 0, 0, 1, 20, 50, 50, 50, 0},
      // An erroneous and a short buffer are dropped by the driver, in sequence (no gap);
      // the interval runs between the usable frames either side.
      {"erroneous and short",
       {{0, 0}, {1, 33, 1000, B::kError}, {2, 66, 10, B::kShort}, {3, 100}},
       2,
       0,
       2,
       0,
       0,
       10,
       100,
       100,
       100,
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
  // Frames at i/60 s, i = 0..120: those after 1.0 s and up to 2.0 s are i = 61..120.
  EXPECT_EQ(stats.Snapshot(2000 * kMs).formats.back().fpsLastSecond, 60);
  EXPECT_EQ(stats.Snapshot(2500 * kMs).formats.back().fpsLastSecond, 30);
  EXPECT_EQ(stats.Snapshot(3001 * kMs).formats.back().fpsLastSecond, 0) << "nothing came for a second";
  EXPECT_NEAR(stats.Snapshot(3001 * kMs).formats.back().fps, 60, 1e-9) << "the rate since the start stays";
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
  stats.RecordDeviceLost();
  stats.RecordDeviceLost();  // still the same absence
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
}

}  // namespace
}  // namespace cameras::statistics
