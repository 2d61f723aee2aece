// The picture figures of a run: means over the frames, noise over the still ones, the last frame's.
#include "cameras/statistics/picture_summary.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using cameras::statistics::PictureFigures;
using cameras::statistics::PictureSummaryBuilder;

// Runs hand-made figures through the summary builder and checks both the numbers it returns and
// the text printed from them. Each frame goes in through Add, Get then yields the run's means
// beside the last frame's values, and PictureSummaryText turns that result into lines. The helper
// leaves the red, green and blue channels at their defaults, which is why they print as zeros.
PictureFigures Frame(double tenengrad, double redToGreen, bool still, double noise, int lumaMax) {
  PictureFigures f;
  f.valid = true;
  f.region = cameras::statistics::PictureRegion::kCentreTenth;
  f.tenengrad = tenengrad;
  f.redToGreen = redToGreen;
  f.blueToGreen = 1;
  f.still = still;
  f.noise = noise;
  f.channels[cameras::statistics::kLuma].max = lumaMax;
  // Tied to the maximum: 255 gives a share of 0.5, anything lower gives 0.
  f.channels[cameras::statistics::kLuma].whiteShare = lumaMax == 255 ? 0.5 : 0;
  return f;
}

TEST(PictureSummaryTest, MeansOverTheRunNoiseOverStillFramesAndTheLastFrame) {
  PictureSummaryBuilder run;
  // Get works on an empty run, and frames can still be added after it.
  EXPECT_EQ(run.Get().frames, 0u);
  run.Add(Frame(100, 1.0, false, 9.0, 255));
  run.Add(PictureFigures{});  // not analysed: left out
  run.Add(Frame(200, 1.2, true, 2.0, 200));
  run.Add(Frame(600, 1.4, true, 4.0, 250));
  const auto s = run.Get();
  EXPECT_EQ(s.region, "centre tenth");
  EXPECT_EQ(s.frames, 3u);
  EXPECT_EQ(s.stillFrames, 2u);
  // (100 + 200 + 600) / 3; counting the invalid frame as a fourth would give 225.
  EXPECT_DOUBLE_EQ(s.mean.tenengrad, 300);
  EXPECT_DOUBLE_EQ(s.mean.redToGreen, 1.2);
  EXPECT_TRUE(s.mean.haveNoise);
  EXPECT_DOUBLE_EQ(s.mean.noise, 3.0);  // the moving frame's figure is not noise
  // The mean of the maxima, (255 + 200 + 250) / 3, not the run's highest value, 255.
  EXPECT_DOUBLE_EQ(s.mean.channels[cameras::statistics::kLuma].max, 235);
  // Only the first frame has white, so 0.5 is spread over three frames and prints as 16.67 %.
  EXPECT_DOUBLE_EQ(s.mean.channels[cameras::statistics::kLuma].whiteShare, 0.5 / 3);
  EXPECT_DOUBLE_EQ(s.last.tenengrad, 600);
  EXPECT_TRUE(s.last.haveNoise);
  EXPECT_DOUBLE_EQ(s.last.noise, 4.0);
  // The text, line by line: the mean over the run; the last frame's figures.
  std::vector<std::string> lines;
  std::istringstream text(cameras::statistics::PictureSummaryText(s));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  const std::vector<std::string> expected = {
      "  Picture, centre tenth: 3 frames analysed, 2 of them still; the mean over them, then the last frame",
      "    Sharpness:       300; 600 (Tenengrad)",
      "    Noise:           3.00; 4.00 (luma sigma, while still)",
      "    R/G, B/G:        1.200, 1.000; 1.400, 1.000",
      "    Luma:            mean 0.0, 0 - 235, clipped 0.00 % black, 16.67 % white; mean 0.0, 0 - 250, clipped 0.00 % "
      "black, 0.00 % white",
      "    Red:             mean 0.0, 0 - 0, clipped 0.00 % black, 0.00 % white; mean 0.0, 0 - 0, clipped 0.00 % "
      "black, 0.00 % white",
      "    Green:           mean 0.0, 0 - 0, clipped 0.00 % black, 0.00 % white; mean 0.0, 0 - 0, clipped 0.00 % "
      "black, 0.00 % white",
      "    Blue:            mean 0.0, 0 - 0, clipped 0.00 % black, 0.00 % white; mean 0.0, 0 - 0, clipped 0.00 % "
      "black, 0.00 % white",
  };
  EXPECT_EQ(lines, expected);

  // A fresh builder, because the first already holds still frames.
  PictureSummaryBuilder moving;
  moving.Add(Frame(100, 1.0, false, 9.0, 255));
  // The frame carries a noise of 9.0, yet without a still frame there is no noise mean and the
  // text shows a dash.
  EXPECT_FALSE(moving.Get().mean.haveNoise);
  EXPECT_NE(cameras::statistics::PictureSummaryText(moving.Get()).find("- (never still)"), std::string::npos);
}

}  // namespace
