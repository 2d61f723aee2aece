// The modes a sweep takes from a device's lists, and the --only filter.
#include "cameras/sweep/sweep_mode.h"
#include "cameras/v4l2/pixel_format.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using cameras::sweep::EnumerateModes;
using cameras::sweep::ParseModeFilter;
using cameras::sweep::SweepMode;
using cameras::v4l2::FourccFromString;

// A device with two formats the driver converts (one with discrete lists, one with a stepwise
// size range and an interval range) and one it cannot (H264).
class ListedFormats : public cameras::v4l2::FormatSource {
 public:
  std::vector<cameras::v4l2::PixelFormatDesc> Formats() override {
    return {{FourccFromString("YUYV"), "YUYV 4:2:2", false, false},
            {FourccFromString("H264"), "H.264", true, false},
            {FourccFromString("NV12"), "Y/UV 4:2:0", false, false}};
  }
  cameras::v4l2::FrameSizes Sizes(std::uint32_t fourcc) override {
    cameras::v4l2::FrameSizes sizes;
    if (fourcc == FourccFromString("YUYV")) {
      sizes.discrete = {{640, 480}, {1280, 720}, {320, 240}};
    } else {
      sizes.stepwise = {{{160, 1920, 16}, {120, 1080, 8}}};
    }
    return sizes;
  }
  cameras::v4l2::FrameIntervals Intervals(std::uint32_t fourcc, std::uint32_t width, std::uint32_t) override {
    cameras::v4l2::FrameIntervals intervals;
    if (fourcc == FourccFromString("YUYV")) {
      if (width == 1280) return intervals;  // no rate listed for this size
      intervals.discrete = {{1, 30}, {1, 15}};
    } else {
      intervals.range = {{1, 60}, {1, 5}};
    }
    return intervals;
  }
};

TEST(SweepModes, DiscreteListsWholeRangesSampledAndMarked) {
  ListedFormats source;
  std::vector<std::string> skipped;
  const std::vector<SweepMode> modes = EnumerateModes(source, &skipped);
  ASSERT_EQ(skipped, std::vector<std::string>{"H264"});
  // YUYV: 640x480 and 320x240 at two rates each, 1280x720 once with no rate: 5 modes, in order.
  const std::uint32_t yuyv = FourccFromString("YUYV");
  ASSERT_GE(modes.size(), 5u);
  EXPECT_EQ(modes[0], (SweepMode{yuyv, 640, 480, {1, 30}, false}));
  EXPECT_EQ(modes[1], (SweepMode{yuyv, 640, 480, {1, 15}, false}));
  EXPECT_EQ(modes[2], (SweepMode{yuyv, 1280, 720, {}, false}));
  EXPECT_EQ(modes[3], (SweepMode{yuyv, 320, 240, {1, 30}, false}));
  EXPECT_EQ(modes[4], (SweepMode{yuyv, 320, 240, {1, 15}, false}));
  // NV12: sampled. Both ends of the size range and of the rate range are among them, and
  // every NV12 mode says it was sampled.
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> sizes;
  bool fastest = false, slowest = false;
  for (std::size_t i = 5; i < modes.size(); ++i) {
    EXPECT_EQ(modes[i].fourcc, FourccFromString("NV12"));
    EXPECT_TRUE(modes[i].sampled);
    ++sizes[{modes[i].width, modes[i].height}];
    fastest = fastest || modes[i].interval == cameras::v4l2::FrameInterval{1, 60};
    slowest = slowest || modes[i].interval == cameras::v4l2::FrameInterval{1, 5};
  }
  EXPECT_TRUE(sizes.count({160, 120}));
  EXPECT_TRUE(sizes.count({1920, 1080}));
  EXPECT_GE(sizes.size(), 3u) << "a few sizes between the ends";
  EXPECT_TRUE(fastest);
  EXPECT_TRUE(slowest);
}

TEST(SweepModes, OnlyFilter) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"YUYV", true, 0, 0},        {"MJPG:1280x720", true, 1280, 720}, {"ZZZZ", false, 0, 0},
      {"YUYV:640", false, 0, 0},   {"YUYV:640x", false, 0, 0},         {"", false, 0, 0},
      {"YUYV:0x480", false, 0, 0}, {"YUYV:640x480x", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto filter = ParseModeFilter(c.text, &error);
    EXPECT_EQ(filter.has_value(), c.ok) << c.text;
    if (!filter) {
      EXPECT_NE(error.find("--only"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(filter->width, c.width) << c.text;
    EXPECT_EQ(filter->height, c.height) << c.text;
  }
  const auto yuyv640 = ParseModeFilter("YUYV:640x480", nullptr);
  ASSERT_TRUE(yuyv640);
  const std::uint32_t yuyv = FourccFromString("YUYV");
  EXPECT_TRUE(Matches(*yuyv640, SweepMode{yuyv, 640, 480, {1, 30}, false}));
  EXPECT_FALSE(Matches(*yuyv640, SweepMode{yuyv, 320, 240, {1, 30}, false}));
  // Both sides of the size must match: the same width or the same height alone is another mode.
  EXPECT_FALSE(Matches(*yuyv640, SweepMode{yuyv, 640, 360, {1, 30}, false}));
  EXPECT_FALSE(Matches(*yuyv640, SweepMode{yuyv, 800, 480, {1, 30}, false}));
  EXPECT_FALSE(Matches(*yuyv640, SweepMode{FourccFromString("NV12"), 640, 480, {1, 30}, false}));
}

}  // namespace
