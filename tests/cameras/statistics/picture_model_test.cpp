// What the Statistics window's Picture tab shows: its rows of text for frames made here (the
// figures worked out here from the pixels), the noise notice, the 60-second sharpness plot and
// the held peak.
#include "cameras/statistics/picture_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using cameras::statistics::PictureFrame;
using cameras::statistics::PictureModel;
using cameras::statistics::PictureRegion;

constexpr std::int64_t kSecond = 1'000'000'000;

// A 64 x 64 frame of 24 bits, every pixel (B, G, R) = (50, 200, 100) but `white` pure white
// pixels on the top row.
struct Frame {
  static constexpr int kSide = 64;
  std::vector<std::uint8_t> bytes;
  PictureFrame frame;

  explicit Frame(int white, int bits = 24) : bytes(static_cast<std::size_t>(kSide * kSide * 3)) {
    for (int i = 0; i < kSide * kSide; ++i) {
      const bool isWhite = i < white;
      bytes[static_cast<std::size_t>(3 * i)] = isWhite ? 255 : 50;
      bytes[static_cast<std::size_t>(3 * i + 1)] = isWhite ? 255 : 200;
      bytes[static_cast<std::size_t>(3 * i + 2)] = isWhite ? 255 : 100;
    }
    frame = {bytes.data(), kSide, kSide, bits, kSide * 3, false};
  }
};

std::map<std::string, std::string> RowsOf(const PictureModel& model) {
  std::map<std::string, std::string> rows;
  for (const PictureModel::Row& r : model.Rows()) rows[r.label] = r.value;
  return rows;
}

// Two white pixels in 4096: a share under 0.1 % is shown to three decimals (0.049 %), a larger
// one to one; the channel means to one decimal, the balance to two.
TEST(PictureModel, RowsShowTheFiguresOfTheFrameToTheirDecimals) {
  PictureModel model;
  EXPECT_FALSE(model.HasFigures());
  EXPECT_EQ(model.Rows().size(), 1u);
  EXPECT_EQ(model.Rows()[0].value, "no frame yet");
  model.SetRegion(PictureRegion::kWhole);
  const Frame two(2);
  ASSERT_TRUE(model.Feed(two.frame, 0));
  EXPECT_TRUE(model.HasFigures());
  const auto rows = RowsOf(model);
  EXPECT_EQ(rows.at("Picture"), "64 x 64, every pixel");
  // Red: (4094 * 100 + 2 * 255) / 4096 = 100.08; green 200.03; blue 50.10.
  EXPECT_EQ(rows.at("Red"), "100.1 (100 - 255), clipped 0.0 % black, 0.049 % white");
  EXPECT_EQ(rows.at("Green"), "200.0 (200 - 255), clipped 0.0 % black, 0.049 % white");
  EXPECT_EQ(rows.at("Blue"), "50.1 (50 - 255), clipped 0.0 % black, 0.049 % white");
  // R/G = 409910 / 819310, B/G = 205210 / 819310.
  EXPECT_EQ(rows.at("Colour balance R/G, B/G"), "0.50 / 0.25");
  EXPECT_EQ(rows.at("Noise (luma sigma)"), "- (1 of 8 frames so far)");

  const Frame many(64);  // a whole row: 1.5625 %
  ASSERT_TRUE(model.Feed(many.frame, kSecond));
  EXPECT_EQ(RowsOf(model).at("Red"), "102.4 (100 - 255), clipped 0.0 % black, 1.6 % white");
}

TEST(PictureModel, NoiseIsShownOnceEightStillFramesAreHeld) {
  PictureModel model;
  const Frame still(2);
  for (int n = 1; n < 8; ++n) {
    ASSERT_TRUE(model.Feed(still.frame, n * kSecond / 30));
    EXPECT_EQ(model.NoiseText(), "- (" + std::to_string(n) + " of 8 frames so far)");
  }
  ASSERT_TRUE(model.Feed(still.frame, 8 * kSecond / 30));
  EXPECT_EQ(model.NoiseText(), "0.00 levels") << "eight identical frames have no noise";
  EXPECT_EQ(RowsOf(model).at("Noise (luma sigma)"), "0.00 levels");
}

// The plot reaches back 60 seconds from the newest frame; the peak is held until it is let go.
TEST(PictureModel, PlotKeepsSixtySecondsAndThePeakIsHeldUntilReset) {
  PictureModel model;
  model.SetRegion(PictureRegion::kWhole);
  const Frame sharp(2);
  const Frame flat(0);
  ASSERT_TRUE(model.Feed(sharp.frame, 0));
  const double peak = model.Figures().tenengrad;
  ASSERT_GT(peak, 0);
  for (int s = 1; s <= 90; ++s) ASSERT_TRUE(model.Feed(flat.frame, s * kSecond));
  const auto plot = model.Plot();
  ASSERT_EQ(plot.size(), 61u) << "frames of 30 .. 90 s";
  EXPECT_EQ(plot.front().secondsAgo, 60);
  EXPECT_EQ(plot.back().secondsAgo, 0);
  EXPECT_EQ(plot.back().tenengrad, 0);
  EXPECT_EQ(model.Peak(), peak) << "held though it left the plot";
  EXPECT_EQ(model.PeakSecondsAgo(), 90);

  model.ResetPeak();
  EXPECT_EQ(model.Peak(), 0);
  EXPECT_EQ(model.PeakSecondsAgo(), 0);
  ASSERT_TRUE(model.Feed(flat.frame, 91 * kSecond));
  EXPECT_EQ(model.Peak(), 0);
  EXPECT_EQ(RowsOf(model).at("Sharpness (Tenengrad)"), "0 (peak 0, 0.0 s ago)");
}

// A layout the analysis does not know says so in the one row, and the next good frame is
// shown again.
TEST(PictureModel, AFrameOfAnUnknownDepthIsNotAnalysedAndSaysWhy) {
  PictureModel model;
  const Frame eight(0, 8);
  EXPECT_FALSE(model.Feed(eight.frame, 0));
  const auto rows = model.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "Picture");
  EXPECT_EQ(rows[0].value, "not analysed: a depth of 16, 24 or 32 bits is needed");
  EXPECT_EQ(model.Frames(), 0);
  const Frame good(0);
  EXPECT_TRUE(model.Feed(good.frame, kSecond));
  EXPECT_EQ(model.Frames(), 1);
  EXPECT_GT(model.Rows().size(), 1u);
}

}  // namespace
