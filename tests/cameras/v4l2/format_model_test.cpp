// The format dialog's model over hand-made device lists.
#include "cameras/v4l2/format_model.h"
#include "tests/cameras/v4l2/fake_device.h"

#include <gtest/gtest.h>

#include <iterator>
#include <tuple>

namespace cameras::v4l2 {
namespace {

using tavrel_test::FakeFormats;

// GoogleTest builds a new fixture for each test, so a test may rewrite dev freely, and does so
// before it constructs its model.
class FormatModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests select by position in this list: 0 YUYV, 1 H.264, 2 Motion-JPEG, 3 NV12, 4 Bayer,
    // 5 and 6 the unknown codes. Inserting an entry shifts those numbers.
    dev.formats = {{V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", false, false},
                   {V4L2_PIX_FMT_H264, "H.264", true, false},
                   {V4L2_PIX_FMT_MJPEG, "Motion-JPEG", true, false},
                   {V4L2_PIX_FMT_NV12, "Y/UV 4:2:0", false, false},
                   {V4L2_PIX_FMT_SGRBG8, "8-bit Bayer GRGR/BGBG", false, false},
                   {v4l2_fourcc('Z', 'Z', 'Z', 'Z'), "Own format", false, false},
                   {v4l2_fourcc('Z', 'Z', 'Z', 'Y'), "Own compressed", true, false}};
    // 1280 x 720 is at index 2 both in this order and sorted by area, which the SelectSize(2)
    // calls rely on.
    dev.sizes[V4L2_PIX_FMT_YUYV].discrete = {{640, 480}, {320, 240}, {1280, 720}};
    dev.intervals[V4L2_PIX_FMT_YUYV].discrete = {{1, 30}, {1, 15}};
    // This entry replaces the format's two general rates at this one size, so moving to it forces
    // a change of rate.
    dev.bySize[{V4L2_PIX_FMT_YUYV, 1280, 720}].discrete = {{1, 10}};
    // A sensor that scales in steps of 16 x 8.
    dev.sizes[V4L2_PIX_FMT_MJPEG].stepwise = {{160, 1920, 16}, {120, 1080, 8}};
    // Intervals are seconds per frame, so the shortest, 1/60, comes first and means the fastest
    // rate.
    dev.intervals[V4L2_PIX_FMT_MJPEG].range = {{1, 60}, {1, 1}};
    // Any size at all, and a rate the device picks itself.
    dev.sizes[V4L2_PIX_FMT_NV12].stepwise = {{2, 4096, 1}, {2, 2160, 1}};
    // No intervals are listed for this format, nor for NV12 above.
    dev.sizes[V4L2_PIX_FMT_SGRBG8].discrete = {{640, 480}};
  }
  FakeFormats dev;
};

// Starts from the smaller size and the slower rate, so a model that merely took the first or
// largest entry would fail.
TEST_F(FormatModelTest, ListsWhatTheDeviceOffersAndPreselectsTheCurrentChoice) {
  FormatModel m(dev, {V4L2_PIX_FMT_YUYV, 320, 240, {1, 15}, 32});
  ASSERT_EQ(m.Formats().size(), 7u);
  // Each says how it is shown, and why not when it is not.
  const char* kLabels[] = {"YUYV: YUYV 4:2:2 (fast)",
                           "H264: H.264 (not shown: a compressed video stream, which needs a video decoder)",
                           "MJPG: Motion-JPEG (fast)",
                           "NV12: Y/UV 4:2:0 (fast)",
                           "GRBG: 8-bit Bayer GRGR/BGBG (general converter)",
                           "ZZZZ: Own format (not shown: a pixel layout no converter here knows)",
                           "ZZZY: Own compressed (not shown: a compressed format no converter here decodes)"};
  for (std::size_t i = 0; i < std::size(kLabels); ++i) EXPECT_EQ(m.Formats()[i].label, kLabels[i]);
  EXPECT_FALSE(m.Formats()[1].supported);
  EXPECT_EQ(m.Formats()[1].conversion, Conversion::kNone);
  EXPECT_TRUE(m.Formats()[4].supported);
  EXPECT_EQ(m.Formats()[4].conversion, Conversion::kGeneral);
  EXPECT_FALSE(m.Formats()[5].supported);
  EXPECT_FALSE(m.Formats()[6].supported);
  EXPECT_EQ(m.FormatIndex(), 0);
  // Stops the test here if the list is wrong, before the lookups below index into it.
  ASSERT_EQ(m.Sizes().size(), 3u);
  EXPECT_EQ(m.Sizes()[m.SizeIndex()].label, "320 x 240");
  EXPECT_EQ(m.Rates()[m.RateIndex()].label, "15 fps");
  EXPECT_EQ(m.BitCount(), 32);
  // What the model was given comes back whole when the device offers all of it.
  EXPECT_EQ(m.Choice(), (FormatChoice{V4L2_PIX_FMT_YUYV, 320, 240, {1, 15}, 32}));
}

// Walks one model through several selections, each starting from the size and rate the previous
// one left, so the order of the steps matters.
TEST_F(FormatModelTest, ChangingFormatOrSizeKeepsTheNearestSizeAndRate) {
  FormatModel m(dev, {V4L2_PIX_FMT_YUYV, 640, 480, {1, 30}, 24});
  EXPECT_FALSE(m.SelectFormat(1)) << "H.264 cannot be chosen";
  // A refused selection must leave the earlier one in place.
  EXPECT_EQ(m.FormatIndex(), 0);

  // The size survives because 640 = 160 + 30 x 16 and 480 = 120 + 45 x 8; 30 fps lies inside the
  // range of 1 to 60.
  ASSERT_TRUE(m.SelectFormat(2));  // MJPEG, stepwise: 640 x 480 is on its steps
  EXPECT_EQ(m.Choice().width, 640u);
  EXPECT_EQ(m.Choice().height, 480u);
  EXPECT_EQ(m.Rates()[m.RateIndex()].label, "30 fps");

  ASSERT_TRUE(m.SelectFormat(0));
  ASSERT_TRUE(m.SelectSize(2));  // 1280 x 720 has 10 fps only
  ASSERT_EQ(m.Rates().size(), 1u);
  // 30 fps was in use, but the single rate on offer is the nearest one left.
  EXPECT_EQ(m.Choice().interval, (FrameInterval{1, 10}));

  // 1280 x 720 carries over from the YUYV selection, since a step of 1 admits it.
  ASSERT_TRUE(m.SelectFormat(3));  // NV12: any size, no rates listed
  EXPECT_EQ(m.Choice().width, 1280u);
  EXPECT_EQ(m.Choice().height, 720u);
  ASSERT_EQ(m.Rates().size(), 1u);
  EXPECT_EQ(m.Rates()[0].label, "Device default");
  // An unset interval is how the choice says that the device picks the rate.
  EXPECT_FALSE(m.Choice().interval.IsSet());
}

TEST_F(FormatModelTest, StepwiseAndContinuousRangesOfferCommonSizesOnTheirSteps) {
  // Each triple is minimum, maximum and step. Both maxima fall on their steps: 1920 = 160 + 110 x
  // 16 and 1080 = 120 + 120 x 8.
  const auto sizes = FormatModel::ExpandSizes({160, 1920, 16}, {120, 1080, 8});
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.front(), (std::pair<std::uint32_t, std::uint32_t>{160, 120}));
  EXPECT_EQ(sizes.back(), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
  for (const auto& [w, h] : sizes) {
    // Steps count from the minimum, not from zero, hence the subtraction before the remainder.
    EXPECT_EQ((w - 160) % 16, 0u) << w;
    EXPECT_EQ((h - 120) % 8, 0u) << h;
  }
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), std::pair<std::uint32_t, std::uint32_t>{640, 480}), sizes.end());
  // 424 is not a multiple of 16 past 160: left out.
  EXPECT_EQ(std::find(sizes.begin(), sizes.end(), std::pair<std::uint32_t, std::uint32_t>{424, 240}), sizes.end());
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    // Equal areas may stand side by side, so this checks for "not smaller" rather than "larger".
    EXPECT_LE(sizes[i - 1].first * sizes[i - 1].second, sizes[i].first * sizes[i].second);
  }

  // A continuous range takes every common size inside it, and both of its ends, smallest
  // area first.
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // Sorting goes by area, not width: 848 x 480 (407040) stands before 800 x 600 (480000), and 352
  // x 288 (101376) just before 424 x 240 (101760).
  EXPECT_EQ(FormatModel::ExpandSizes({2, 4096, 1}, {2, 2160, 1}),
            (std::vector<Size>{{2, 2},       {160, 120},   {176, 144},   {320, 180},   {320, 240},  {352, 288},
                               {424, 240},   {640, 360},   {640, 480},   {800, 448},   {848, 480},  {800, 600},
                               {960, 540},   {1024, 576},  {1024, 768},  {1280, 720},  {1280, 960}, {1280, 1024},
                               {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}, {4096, 2160}}));

  // A size in use that is not a common one is still offered.
  FormatModel m(dev, {V4L2_PIX_FMT_NV12, 1000, 700, {}, 24});
  // 1000 x 700 is missing from the list above for this same range, so the model must have added it
  // from the current choice.
  EXPECT_EQ(m.Choice().width, 1000u);
  EXPECT_EQ(m.Choice().height, 700u);
}

TEST_F(FormatModelTest, IntervalRangesOfferCommonRatesFastestFirst) {
  // The arguments are the shortest and the longest interval, so the result runs from 60 fps down
  // to 1.
  const auto rates = FormatModel::ExpandIntervals({1, 60}, {1, 1});
  ASSERT_GE(rates.size(), 8u);
  EXPECT_EQ(rates.front(), (FrameInterval{1, 60}));
  EXPECT_EQ(rates.back(), (FrameInterval{1, 1}));
  // The strict comparison also catches duplicates: 60 and 1 fps are both common rates and ends of
  // this range, and must appear once.
  for (std::size_t i = 1; i < rates.size(); ++i) EXPECT_GT(rates[i - 1].Fps(), rates[i].Fps());
  // An odd range keeps its own ends: 1001/30000 (29.97 fps) to 1/5.
  const auto ntsc = FormatModel::ExpandIntervals({1001, 30000}, {1, 5});
  EXPECT_EQ(ntsc.front(), (FrameInterval{1001, 30000}));
  EXPECT_EQ(RateLabel(ntsc.front()), "29.97 fps");
  // 30 fps is just faster than the range's limit of 30000 / 1001, about 29.97, so 25 is the next
  // rate that fits.
  EXPECT_EQ(ntsc[1], (FrameInterval{1, 25}));
  // The label shows frames per second, the inverse of the interval: 15 / 2 = 7.5.
  EXPECT_EQ(RateLabel({2, 15}), "7.5 fps");
  // The widest range: every common rate, fastest first.
  std::vector<double> fps;
  for (const FrameInterval& i : FormatModel::ExpandIntervals({1, 1000}, {1, 1})) fps.push_back(i.Fps());
  EXPECT_EQ(fps, (std::vector<double>{1000, 240, 120, 90, 60, 50, 30, 25, 24, 20, 15, 10, 5, 2, 1}));
}

TEST_F(FormatModelTest, OutputDescriptionTellsAboutTheCrop) {
  // At 24 bits a row of 638 pixels takes 1914 bytes, which 4 does not divide; 637 gives 1911, and
  // 636 gives 1908 = 477 x 4, hence two pixels cropped.
  dev.sizes[V4L2_PIX_FMT_YUYV].discrete = {{638, 480}};
  FormatModel m(dev, {V4L2_PIX_FMT_YUYV, 638, 480, {}, 24});
  EXPECT_EQ(m.OutputDescription(),
            "636 x 480, 24-bit RGB, bottom up (2 pixels cropped so that rows fall on 4-byte "
            "boundaries)");
  ASSERT_TRUE(m.SetBitCount(32));
  // With four bytes a pixel every width ends on a 4-byte boundary, so the crop disappears.
  EXPECT_EQ(m.OutputDescription(), "638 x 480, 32-bit RGB, bottom up");
  EXPECT_FALSE(m.SetBitCount(16));
}

// The colours follow what the device says for the selected format and size.
TEST_F(FormatModelTest, EncodingDescriptionFollowsTheDevice) {
  // Reports BT.709 for whatever it is asked, with full range from a width of 1280 up, so the
  // description shows which size the model asked about. The last question is kept in asked.
  struct ReportingFormats : FakeFormats {
    ColourEncoding Encoding(std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) override {
      asked = {fourcc, w, h};
      // The zeros are V4L2's default values, which leave the matrix and range to be derived from
      // the colour space; for YUYV below 1280 that gives limited range.
      return ResolveEncoding(fourcc, w, h, V4L2_COLORSPACE_REC709, 0, w >= 1280 ? V4L2_QUANTIZATION_FULL_RANGE : 0);
    }
    std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> asked;
  } hd;
  // hd is a separate object, so it needs its own copy of the fixture's lists.
  hd.formats = dev.formats;
  hd.sizes = dev.sizes;
  hd.intervals = dev.intervals;
  hd.bySize = dev.bySize;
  FormatModel m(hd, {V4L2_PIX_FMT_YUYV, 640, 480, {1, 30}, 24});
  EXPECT_EQ(m.EncodingDescription(), "BT.709, limited range");
  EXPECT_EQ(hd.asked, std::make_tuple(V4L2_PIX_FMT_YUYV, 640u, 480u));
  ASSERT_TRUE(m.SelectSize(2));
  EXPECT_EQ(m.EncodingDescription(), "BT.709, full range");
  ASSERT_TRUE(m.SelectFormat(2));
  // Motion-JPEG is described as BT.601 full range even though this device answers BT.709.
  EXPECT_EQ(m.EncodingDescription(), "BT.601, full range (JPEG)");
  ASSERT_TRUE(m.SelectFormat(4));
  // For a format that goes through the general converter the text names that converter's
  // assumption instead of the device's answer.
  EXPECT_EQ(m.EncodingDescription(), "As the general converter takes it (Y'CbCr as BT.601)");
}

// A camera left in a format that cannot be shown is moved to one that can, and the model
// says which, why and to what; a format that can be shown brings no note.
TEST_F(FormatModelTest, MovingAwayFromAFormatThatCannotBeShownIsSaid) {
  // The size is on offer for YUYV too, so just the format has to change, and the note must name
  // the new format together with its size.
  FormatModel moved(dev, {V4L2_PIX_FMT_H264, 640, 480, {1, 30}, 24});
  EXPECT_EQ(moved.Choice().fourcc, V4L2_PIX_FMT_YUYV);
  EXPECT_EQ(moved.Note(),
            "The camera was set to H264, which this program cannot show (a compressed video stream, which needs a "
            "video decoder); it was switched to YUYV 640 x 480.");
  // NV12 lists no rates and the choice gives none, yet that alone must not produce a note.
  EXPECT_EQ(FormatModel(dev, {V4L2_PIX_FMT_NV12, 640, 480, {}, 24}).Note(), "");
  EXPECT_EQ(FormatModel(dev, {}).Note(), "") << "no format given: nothing to say";
}

// With H.264 alone on the list there is nothing to move to, so the model stays without a
// selection: index -1 and a zero fourcc. The calls below must cope with that and return empty
// lists or plain text.
TEST_F(FormatModelTest, DeviceWithNothingUsableGivesNoChoice) {
  dev.formats = {{V4L2_PIX_FMT_H264, "H.264", true, false}};
  FormatModel m(dev, {V4L2_PIX_FMT_H264, 640, 480, {}, 24});
  EXPECT_EQ(m.FormatIndex(), -1);
  EXPECT_EQ(m.Choice().fourcc, 0u);
  EXPECT_TRUE(m.Sizes().empty());
  EXPECT_EQ(m.OutputDescription(), "This device offers no format that can be shown.");
  EXPECT_EQ(m.EncodingDescription(), "");
}

}  // namespace
}  // namespace cameras::v4l2
