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
  EXPECT_EQ(model.Figures().formats.back().fpsLastSecond, 60);
  ASSERT_GE(model.Rows().size(), 5u);
  EXPECT_EQ(model.Rows()[0].value, "RGB 24 bits 320 x 240 at 60 fps");
  EXPECT_EQ(model.Rows()[3].label, "Rate, last second");
  EXPECT_EQ(model.Rows()[3].value, "60 fps");
  EXPECT_EQ(model.Plot().size(), 120u);
  EXPECT_NEAR(model.NominalIntervalMs(), 1000.0 / 60, 1e-9);

  stats.RecordDeviceLost();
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

}  // namespace
}  // namespace cameras::statistics
