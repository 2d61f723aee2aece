// The Statistics window's model: what it shows for a device, for none, and across refreshes.
#include "cameras/statistics/statistics_model.h"

#include <gtest/gtest.h>

namespace cameras::statistics {
namespace {

TEST(StatisticsModel, ShowsTheSourcesFiguresAndFollowsTheDevice) {
  FrameStatistics stats("Test pattern");
  stats.BeginFormat({"RGB 24 bits", 320, 240, 60});
  std::int64_t now = 0;
  bool present = true;
  StatisticsModel model([&](DeviceStatistics* out) {
    if (!present) return false;
    *out = stats.Snapshot(now);
    return true;
  });
  EXPECT_EQ(model.Refreshes(), 1);
  for (std::uint32_t i = 0; i < 121; ++i)
    stats.RecordBuffer(i, std::int64_t{i} * 1'000'000'000 / 60, 230400, FrameStatistics::Buffer::kGood);
  now = 2'000'000'000;
  model.Refresh();
  EXPECT_EQ(model.Heading(), "Test pattern: streaming");
  EXPECT_EQ(model.Title(), "Statistics - 60 fps, 0 shown/s");
  ASSERT_EQ(model.Figures().formats.size(), 1u);
  EXPECT_NEAR(model.Figures().formats.back().fpsLastSecond, 60, 1e-6);
  ASSERT_GE(model.Rows().size(), 5u);
  EXPECT_EQ(model.Rows()[0].value, "RGB 24 bits 320 x 240 at 60 fps");
  EXPECT_EQ(model.Rows()[3].label, "Rate, last second");
  EXPECT_EQ(model.Rows()[3].value, "60.00 fps");
  EXPECT_EQ(model.Plot().size(), 120u);
  EXPECT_NEAR(model.NominalIntervalMs(), 1000.0 / 60, 1e-9);

  stats.RecordDeviceLost(0);
  model.Refresh();
  EXPECT_EQ(model.Heading(), "Test pattern: disconnected (disconnected 1x)");
  EXPECT_EQ(model.Title(), "Statistics - disconnected");

  present = false;
  model.Refresh();
  EXPECT_FALSE(model.HasDevice());
  EXPECT_EQ(model.Heading(), "No capture device");
  EXPECT_EQ(model.Title(), "Statistics - no device");
  EXPECT_TRUE(model.Rows().empty());
  EXPECT_TRUE(model.Plot().empty());
  EXPECT_EQ(model.Refreshes(), 4);
}

TEST(StatisticsModel, EarlierFormatsAreListedApart) {
  FrameStatistics stats("cam");
  stats.BeginFormat({"YUYV", 640, 480, 30});
  stats.RecordBuffer(0, 0, 1, FrameStatistics::Buffer::kGood);
  stats.BeginFormat({"MJPG", 1280, 720, 30});
  StatisticsModel model([&](DeviceStatistics* out) {
    *out = stats.Snapshot(0);
    return true;
  });
  ASSERT_EQ(model.EarlierFormats().size(), 1u);
  EXPECT_EQ(model.EarlierFormats()[0], "YUYV 640 x 480 at 30 fps: 1 frames, 0.00 fps, 0 dropped");
  EXPECT_EQ(model.Rows()[1].value, "0") << "the current format starts at zero";
}

// A format used again gets no second line: each earlier format is listed once, with the
// figures of its latest use, the most recent first, and the current format not at all.
TEST(StatisticsModel, EarlierFormatsListEachFormatOnceWithItsLatestFigures) {
  const FormatInfo yuyv30{"YUYV", 640, 480, 30};
  const FormatInfo yuyv15{"YUYV", 640, 480, 15};
  const FormatInfo mjpg{"MJPG", 1280, 720, 30};
  FrameStatistics stats("cam");
  std::uint32_t sequence = 0;
  // Each use delivers a different number of frames, so that a line shows which use it is from.
  const struct {
    FormatInfo format;
    int frames;
  } uses[] = {{yuyv30, 1}, {yuyv15, 2}, {yuyv30, 3}, {mjpg, 4}, {yuyv15, 5}, {yuyv30, 6}};
  for (const auto& use : uses) {
    stats.BeginFormat(use.format);
    for (int i = 0; i < use.frames; ++i) stats.RecordBuffer(sequence++, 0, 1, FrameStatistics::Buffer::kGood);
  }
  StatisticsModel model([&](DeviceStatistics* out) {
    *out = stats.Snapshot(0);
    return true;
  });
  EXPECT_EQ(model.Rows()[0].value, "YUYV 640 x 480 at 30 fps");
  EXPECT_EQ(model.Rows()[1].value, "6");
  EXPECT_EQ(model.EarlierFormats(), (std::vector<std::string>{
                                        "YUYV 640 x 480 at 15 fps: 5 frames, 0.00 fps, 0 dropped",
                                        "MJPG 1280 x 720 at 30 fps: 4 frames, 0.00 fps, 0 dropped",
                                    }));

  // 60 changes between two rates leave one earlier line.
  for (int i = 0; i < 60; ++i) stats.BeginFormat(i % 2 ? yuyv30 : yuyv15);
  stats.BeginFormat(mjpg);
  model.Refresh();
  EXPECT_EQ(model.EarlierFormats(), (std::vector<std::string>{
                                        "YUYV 640 x 480 at 30 fps: 0 frames, 0.00 fps, 0 dropped",
                                        "YUYV 640 x 480 at 15 fps: 0 frames, 0.00 fps, 0 dropped",
                                    }));
}

}  // namespace
}  // namespace cameras::statistics
