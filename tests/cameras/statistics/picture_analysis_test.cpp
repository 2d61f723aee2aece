// Picture figures of frames made here, against references computed here from the same pixels.
#include "cameras/statistics/picture_analysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using cameras::statistics::Channel;
using cameras::statistics::PictureAnalysis;
using cameras::statistics::PictureFigures;
using cameras::statistics::PictureFrame;
using cameras::statistics::PictureRegion;

struct Rgb {
  int r, g, b;
};

// A picture held as RGB, rows from the top, and laid out in memory as a driver delivers it.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;

  Image(int w, int h, Rgb fill = {0, 0, 0}) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), fill) {}
  Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// What a depth keeps of a component: 16-bit frames hold 5 bits, widened back to 8 by
// repeating the top bits (the usual 5-to-8-bit expansion).
int Kept(int c, int bits) { return bits == 16 ? ((c >> 3) << 3) | ((c >> 3) >> 2) : c; }

struct Memory {
  std::vector<std::uint8_t> bytes;
  PictureFrame frame;
};

Memory Lay(const Image& image, int bits, bool bottomUp = true) {
  Memory m;
  const std::ptrdiff_t stride = ((image.width * bits + 31) / 32) * 4;
  m.bytes.assign(static_cast<std::size_t>(stride * image.height), 0xA5);  // padding is not picture
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* row = m.bytes.data() + (bottomUp ? image.height - 1 - y : y) * stride;
    for (int x = 0; x < image.width; ++x) {
      const Rgb& p = image.at(x, y);
      if (bits == 16) {
        const int v = ((p.r >> 3) << 10) | ((p.g >> 3) << 5) | (p.b >> 3);
        row[2 * x] = static_cast<std::uint8_t>(v & 0xFF);
        row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      } else {
        std::uint8_t* q = row + x * (bits / 8);
        q[0] = static_cast<std::uint8_t>(p.b);
        q[1] = static_cast<std::uint8_t>(p.g);
        q[2] = static_cast<std::uint8_t>(p.r);
        if (bits == 32) q[3] = 0x5A;
      }
    }
  }
  m.frame = {m.bytes.data(), image.width, image.height, bits, stride, bottomUp};
  return m;
}

double LumaOf(const Rgb& p) { return 0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b; }

PictureFigures Analyse(const Image& image, int bits = 24, PictureRegion region = PictureRegion::kWhole,
                       bool bottomUp = true) {
  PictureAnalysis analysis;
  analysis.SetRegion(region);
  Memory m = Lay(image, bits, bottomUp);
  EXPECT_TRUE(analysis.Analyse(m.frame));
  return analysis.Figures();
}

// The region rectangles as the figures define them: the middle half or tenth of each side.
struct Rect {
  int left, top, width, height;
};
Rect RegionOf(PictureRegion region, int w, int h) {
  if (region == PictureRegion::kCentreHalf) return {(w - w / 2) / 2, (h - h / 2) / 2, w / 2, h / 2};
  if (region == PictureRegion::kCentreTenth) return {(w - w / 10) / 2, (h - h / 10) / 2, w / 10, h / 10};
  return {0, 0, w, h};
}

// ---------------------------------------------------------------------------------------------
// Histograms, clipped shares, channel figures

Image TwoLevel() {
  Image image(40, 30, {10, 20, 30});
  for (int y = 0; y < 30; ++y)
    for (int x = 20; x < 40; ++x) image.at(x, y) = {200, 150, 100};
  return image;
}

Image Ramp() {  // every level once per row, in each channel (blue runs the other way)
  Image image(256, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 256; ++x) image.at(x, y) = {x, x, 255 - x};
  return image;
}

Image OnePercentWhite() {  // 100 x 100 with exactly 100 white pixels scattered, and black ones
  Image image(100, 100, {60, 90, 120});
  for (int k = 0; k < 100; ++k) image.at((k * 37) % 100, k) = {255, 255, 255};
  for (int k = 0; k < 50; ++k) image.at(k, (k * 13 + 7) % 100) = {0, 0, 0};
  return image;
}

struct HistogramCase {
  std::string name;
  Image image;
  int bits;
  bool bottomUp;
};

TEST(PictureAnalysisTest, HistogramsAndClippedSharesMatchThePixels) {
  const std::vector<HistogramCase> cases = {
      {"two-level 24", TwoLevel(), 24, true},
      {"two-level 32 top-down", TwoLevel(), 32, false},
      {"two-level 16", TwoLevel(), 16, true},
      {"ramp 24", Ramp(), 24, true},
      {"ramp 16", Ramp(), 16, false},
      {"1 % white 24", OnePercentWhite(), 24, true},
      {"1 % white 32", OnePercentWhite(), 32, true},
  };
  for (const HistogramCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureFigures f = Analyse(c.image, c.bits, PictureRegion::kWhole, c.bottomUp);
    ASSERT_TRUE(f.valid);
    EXPECT_EQ(f.step, 1);
    const double n = static_cast<double>(c.image.pixels.size());
    EXPECT_EQ(f.samples, c.image.pixels.size());
    std::array<std::array<std::uint32_t, 256>, 4> hist{};
    std::array<double, 4> sum{}, black{}, white{};
    std::array<int, 4> lo{255, 255, 255, 255}, hi{0, 0, 0, 0};
    for (const Rgb& raw : c.image.pixels) {
      const Rgb p{Kept(raw.r, c.bits), Kept(raw.g, c.bits), Kept(raw.b, c.bits)};
      const std::array<int, 4> v{p.r, p.g, p.b, static_cast<int>(std::lround(LumaOf(p)))};
      for (int k = 0; k < 4; ++k) {
        ++hist[k][v[k]];
        sum[k] += v[k];
        black[k] += v[k] == 0;
        white[k] += v[k] == 255;
        lo[k] = std::min(lo[k], v[k]);
        hi[k] = std::max(hi[k], v[k]);
      }
    }
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE("channel " + std::to_string(k));
      EXPECT_EQ(f.histogram[k], hist[k]);
      EXPECT_NEAR(f.channels[k].mean, sum[k] / n, 1e-9);
      EXPECT_EQ(f.channels[k].min, lo[k]);
      EXPECT_EQ(f.channels[k].max, hi[k]);
      EXPECT_DOUBLE_EQ(f.channels[k].blackShare, black[k] / n);
      EXPECT_DOUBLE_EQ(f.channels[k].whiteShare, white[k] / n);
    }
  }
  // The 1 % frame reads exactly 1 % white and 0.5 % black in every channel.
  const PictureFigures f = Analyse(OnePercentWhite());
  for (int k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(f.channels[k].whiteShare, 0.01);
    EXPECT_DOUBLE_EQ(f.channels[k].blackShare, 0.005);
  }
}

TEST(PictureAnalysisTest, ClipMaskMarksWhiteAndBlackPixels) {
  PictureAnalysis analysis;
  Memory m = Lay(OnePercentWhite(), 24);
  ASSERT_TRUE(analysis.Analyse(m.frame));
  ASSERT_EQ(analysis.GridWidth(), 100);
  ASSERT_EQ(analysis.GridHeight(), 100);
  const Image image = OnePercentWhite();
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const Rgb& p = image.at(x, y);
      const std::uint8_t want = (p.r == 255 ? PictureAnalysis::kClippedWhite : 0) |
                                (p.r == 0 && p.g == 0 && p.b == 0 ? PictureAnalysis::kClippedBlack : 0);
      ASSERT_EQ(analysis.ClipMask()[static_cast<std::size_t>(y * 100 + x)], want) << x << "," << y;
    }
  }
}

TEST(PictureAnalysisTest, ALargeFrameIsSampledAndStillReadsItsShares) {
  // 1920 x 1080 with 1 % white in vertical stripes of 2 px every 200 px and a ramp elsewhere.
  Image image(1920, 1080);
  double white = 0, mean = 0;
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920; ++x) {
      const bool stripe = x % 200 < 2;
      const int v = (x * 7 + y * 3) % 250;
      image.at(x, y) = stripe ? Rgb{255, 255, 255} : Rgb{v, v, v};
      white += stripe;
      mean += stripe ? 255 : v;
    }
  }
  const double n = 1920.0 * 1080.0;
  const PictureFigures f = Analyse(image);
  EXPECT_EQ(f.step, 8);
  EXPECT_LE(f.samples, PictureAnalysis::kMaxSamples);
  EXPECT_NEAR(f.channels[Channel::kLuma].whiteShare, white / n, 0.002);
  EXPECT_NEAR(f.channels[Channel::kGreen].mean, mean / n, 1.0);
}

TEST(PictureAnalysisTest, UnknownLayoutsAreRefused) {
  PictureAnalysis analysis;
  Memory m = Lay(TwoLevel(), 24);
  PictureFrame eight = m.frame;
  eight.bits = 8;
  EXPECT_FALSE(analysis.Analyse(eight));
  PictureFrame narrow = m.frame;
  narrow.stride = 10;
  EXPECT_FALSE(analysis.Analyse(narrow));
  PictureFrame none = m.frame;
  none.pixels = nullptr;
  EXPECT_FALSE(analysis.Analyse(none));
  // A frame without a pixel, in either dimension or both.
  for (const auto& [width, height] :
       {std::pair{0, 30}, std::pair{40, 0}, std::pair{-1, 30}, std::pair{40, -1}, std::pair{0, 0}}) {
    PictureFrame empty = m.frame;
    empty.width = width;
    empty.height = height;
    EXPECT_FALSE(analysis.Analyse(empty)) << width << " x " << height;
  }
  EXPECT_FALSE(analysis.Figures().valid);
}

// The smallest frames there are, one pixel wide or high, are pictures all the same.
TEST(PictureAnalysisTest, OnePixelWideOrHighIsAPicture) {
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{1, 30}, std::pair{40, 1}}) {
    const Image image(width, height, {200, 150, 100});
    const PictureFigures f = Analyse(image);
    EXPECT_TRUE(f.valid) << width << " x " << height;
    EXPECT_NEAR(f.channels[Channel::kLuma].mean, LumaOf({200, 150, 100}), 0.5) << width << " x " << height;
    EXPECT_EQ(f.channels[Channel::kRed].max, 200) << width << " x " << height;
  }
}

// ---------------------------------------------------------------------------------------------
// Sharpness

Image Checkerboard(int w, int h, int square, Rgb dark, Rgb light) {
  Image image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.at(x, y) = ((x / square + y / square) % 2) ? light : dark;
  return image;
}

Image BoxBlurred(const Image& in) {  // 3 x 3 mean, edges clamped
  Image out(in.width, in.height);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      int r = 0, g = 0, b = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const Rgb& p = in.at(std::clamp(x + dx, 0, in.width - 1), std::clamp(y + dy, 0, in.height - 1));
          r += p.r;
          g += p.g;
          b += p.b;
        }
      }
      out.at(x, y) = {(r + 4) / 9, (g + 4) / 9, (b + 4) / 9};
    }
  }
  return out;
}

// Tenengrad straight from the definition: the mean squared Sobel magnitude of luma over the
// region's pixels that have all eight neighbours in the picture.
double DirectTenengrad(const Image& image, PictureRegion region) {
  const Rect r = RegionOf(region, image.width, image.height);
  const auto L = [&](int x, int y) { return LumaOf(image.at(x, y)); };
  double sum = 0;
  int n = 0;
  for (int y = std::max(1, r.top); y < std::min(image.height - 1, r.top + r.height); ++y) {
    for (int x = std::max(1, r.left); x < std::min(image.width - 1, r.left + r.width); ++x) {
      const double gx =
          (L(x + 1, y - 1) + 2 * L(x + 1, y) + L(x + 1, y + 1)) - (L(x - 1, y - 1) + 2 * L(x - 1, y) + L(x - 1, y + 1));
      const double gy =
          (L(x - 1, y + 1) + 2 * L(x, y + 1) + L(x + 1, y + 1)) - (L(x - 1, y - 1) + 2 * L(x, y - 1) + L(x + 1, y - 1));
      sum += gx * gx + gy * gy;
      ++n;
    }
  }
  return sum / n;
}

TEST(PictureAnalysisTest, TenengradOfASharpCheckerboardAndItsBlurredCopy) {
  struct Case {
    std::string name;
    Image sharp;
    double tolerance;  // relative; the coloured board's luma is rounded to whole levels
  };
  const std::vector<Case> cases = {
      {"grey 8 px squares", Checkerboard(96, 80, 8, {40, 40, 40}, {200, 200, 200}), 1e-12},
      {"grey 3 px squares", Checkerboard(120, 90, 3, {0, 0, 0}, {255, 255, 255}), 1e-12},
      {"coloured 5 px squares", Checkerboard(100, 100, 5, {200, 30, 60}, {20, 180, 240}), 0.01},
  };
  for (const Case& c : cases) {
    for (const PictureRegion region :
         {PictureRegion::kWhole, PictureRegion::kCentreHalf, PictureRegion::kCentreTenth}) {
      SCOPED_TRACE(c.name + ", " + cameras::statistics::RegionName(region));
      const Image blurred = BoxBlurred(c.sharp);
      const double sharp = Analyse(c.sharp, 24, region).tenengrad;
      const double soft = Analyse(blurred, 24, region).tenengrad;
      EXPECT_LT(soft, sharp);
      EXPECT_NEAR(sharp, DirectTenengrad(c.sharp, region), c.tolerance * DirectTenengrad(c.sharp, region));
      EXPECT_NEAR(soft, DirectTenengrad(blurred, region), c.tolerance * DirectTenengrad(blurred, region) + 1e-9);
    }
  }
}

TEST(PictureAnalysisTest, TenengradOfALargeFrameIsSampledCloseToTheDirectValue) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> level(0, 255);
  Image image(1920, 1080);
  for (Rgb& p : image.pixels) {
    const int v = level(random);
    p = {v, v, v};
  }
  const double direct = DirectTenengrad(image, PictureRegion::kWhole);
  EXPECT_NEAR(Analyse(image).tenengrad, direct, 0.03 * direct);
}

// ---------------------------------------------------------------------------------------------
// Temporal noise

Image StillScene(int w, int h) {  // a smooth picture well inside 0..255
  Image image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = 70 + (x * 100) / w + (y * 20) / h;
      image.at(x, y) = {v, v, v};
    }
  return image;
}

TEST(PictureAnalysisTest, TemporalNoiseOfAStillFrameReadsTheAddedSigma) {
  for (const double sigma : {1.5, 4.0, 9.0}) {
    SCOPED_TRACE("sigma " + std::to_string(sigma));
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, sigma);
    const Image scene = StillScene(128, 96);
    PictureAnalysis analysis;
    analysis.SetRegion(PictureRegion::kWhole);
    for (int n = 0; n < 12; ++n) {
      Image frame = scene;
      for (Rgb& p : frame.pixels) {
        const int v = std::clamp(static_cast<int>(std::lround(p.g + noise(random))), 0, 255);
        p = {v, v, v};
      }
      Memory m = Lay(frame, 24);
      ASSERT_TRUE(analysis.Analyse(m.frame));
      const PictureFigures& f = analysis.Figures();
      EXPECT_LT(f.motion, PictureAnalysis::kStillMotion);
      EXPECT_EQ(f.still, n >= PictureAnalysis::kNoiseFrames - 1) << "frame " << n;
      if (f.still) {
        EXPECT_NEAR(f.noise, sigma, 0.05 * sigma) << "frame " << n;
      }
    }
  }
}

TEST(PictureAnalysisTest, AMovingSceneIsNotStillAndAStillOneBecomesSoAgain) {
  PictureAnalysis analysis;
  analysis.SetRegion(PictureRegion::kCentreHalf);
  const auto show = [&](int shift) {
    Image frame(160, 120);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x)
        frame.at(x, y) = (((x + shift) / 10 + y / 10) % 2) ? Rgb{220, 220, 220} : Rgb{30, 30, 30};
    Memory m = Lay(frame, 32);
    EXPECT_TRUE(analysis.Analyse(m.frame));
    return analysis.Figures();
  };
  for (int n = 0; n < 10; ++n) {
    const PictureFigures f = show(n * 5);
    if (n > 0) {
      EXPECT_GT(f.motion, PictureAnalysis::kStillMotion);
    }
    EXPECT_FALSE(f.still);
  }
  for (int n = 0; n < 7; ++n) EXPECT_FALSE(show(100).still) << "still too soon, frame " << n;
  const PictureFigures f = show(100);
  EXPECT_TRUE(f.still);
  EXPECT_NEAR(f.noise, 0.0, 1e-12);
}

// Reset (another device, another format) forgets the figures and the noise window: the next
// frame is the window's first, has no motion, and the clip mask is of that frame alone.
TEST(PictureAnalysisTest, ResetForgetsTheFiguresAndTheNoiseWindow) {
  PictureAnalysis analysis;
  analysis.SetRegion(PictureRegion::kWhole);
  const Image grey(40, 30, {100, 100, 100});
  Memory m = Lay(grey, 24);
  for (int n = 0; n < PictureAnalysis::kNoiseFrames; ++n) ASSERT_TRUE(analysis.Analyse(m.frame));
  ASSERT_TRUE(analysis.Figures().still);
  analysis.Reset();
  EXPECT_FALSE(analysis.Figures().valid);
  EXPECT_TRUE(analysis.ClipMask().empty());
  EXPECT_EQ(analysis.GridWidth(), 0);
  EXPECT_EQ(analysis.GridHeight(), 0);
  const Image light(40, 30, {160, 160, 160});
  Memory l = Lay(light, 24);
  ASSERT_TRUE(analysis.Analyse(l.frame));
  EXPECT_EQ(analysis.Figures().framesHeld, 1);
  EXPECT_FALSE(analysis.Figures().still);
  EXPECT_EQ(analysis.Figures().motion, 0) << "no frame before it since the reset";
  // A frame of another size starts the window again by itself.
  for (int n = 0; n < PictureAnalysis::kNoiseFrames; ++n) ASSERT_TRUE(analysis.Analyse(l.frame));
  ASSERT_TRUE(analysis.Figures().still);
  Memory smaller = Lay(Image(20, 16, {160, 160, 160}), 24);
  ASSERT_TRUE(analysis.Analyse(smaller.frame));
  EXPECT_EQ(analysis.Figures().framesHeld, 1);
  EXPECT_FALSE(analysis.Figures().still);
}

// Motion is the mean over the 16 x 16-sample blocks of how far each block's mean luma moved
// since the last frame; the first frame has none. 40 x 30 grey makes six blocks, the right
// and bottom ones cut short (8 columns, 14 rows).
TEST(PictureAnalysisTest, MotionIsTheMeanChangeOfTheBlocksMeans) {
  PictureAnalysis analysis;
  analysis.SetRegion(PictureRegion::kWhole);
  struct Step {
    const char* what;
    int level;       // the grey of the frame
    int x0, y0, x1;  // a rectangle [x0, x1) x [y0, 30) set to level + 60, if x1 > x0
    double motion;
  };
  const Step steps[] = {
      {"first frame", 100, 0, 0, 0, 0.0},
      {"all 3 levels lighter", 103, 0, 0, 0, 3.0},
      {"the right-hand blocks (8 columns) 60 lighter", 103, 32, 0, 40, 2 * 60.0 / 6},
      {"back, and the bottom-left block (14 rows) 60 lighter", 103, 0, 16, 16, (2 * 60.0 + 60.0) / 6},
      {"half of the bottom-left block's columns only", 103, 0, 16, 8, 30.0 / 6},
  };
  for (const Step& s : steps) {
    Image image(40, 30, {s.level, s.level, s.level});
    for (int y = s.y0; y < 30 && s.x1 > s.x0; ++y)
      for (int x = s.x0; x < s.x1; ++x) image.at(x, y) = {s.level + 60, s.level + 60, s.level + 60};
    Memory m = Lay(image, 24);
    ASSERT_TRUE(analysis.Analyse(m.frame)) << s.what;
    EXPECT_NEAR(analysis.Figures().motion, s.motion, 1e-9) << s.what;
  }
}

// Still means every motion of the window below 2 levels: frames that alternate 2 levels apart
// never are, 1 level apart they are from the eighth frame on, with the noise of values that
// alternate by 1 (sample deviation sqrt(16 / 56), over c4 of 8 = 0.9650). In a picture of two
// pixels where only the first alternates, the noise is half that; one pixel is a picture too.
TEST(PictureAnalysisTest, StillBelowTwoLevelsOfMotionAndTheNoiseOfEveryPixel) {
  const double alternating = std::sqrt(16.0 / 56.0) / 0.9650;
  struct Case {
    const char* name;
    int width;
    int step;        // the first pixel's values alternate by this many levels
    bool onlyFirst;  // the others keep still
    bool still;      // from the eighth frame on
    double noise;
  };
  const Case cases[] = {
      {"40 x 30 alternating by 2", 40, 2, false, false, 0},
      {"40 x 30 alternating by 1", 40, 1, false, true, alternating},
      {"2 x 1, the first pixel alternating by 1", 2, 1, true, true, alternating / 2},
      {"1 x 1, still", 1, 0, true, true, 0},
  };
  for (const Case& c : cases) {
    PictureAnalysis analysis;
    analysis.SetRegion(PictureRegion::kWhole);
    const int height = c.width == 40 ? 30 : 1;
    for (int n = 0; n < 12; ++n) {
      const int v = 100 + (n % 2) * c.step;
      Image image(c.width, height, {100, 100, 100});
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < (c.onlyFirst ? 1 : c.width); ++x) image.at(x, y) = {v, v, v};
      Memory m = Lay(image, 24);
      ASSERT_TRUE(analysis.Analyse(m.frame)) << c.name;
      const PictureFigures& f = analysis.Figures();
      EXPECT_EQ(f.framesHeld, std::min(n + 1, PictureAnalysis::kNoiseFrames)) << c.name << ", frame " << n;
      EXPECT_EQ(f.still, c.still && n >= PictureAnalysis::kNoiseFrames - 1) << c.name << ", frame " << n;
      if (f.still) {
        EXPECT_NEAR(f.noise, c.noise, 1e-4) << c.name << ", frame " << n;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Colour balance

TEST(PictureAnalysisTest, ColourBalanceOfGreyAndTintedFrames) {
  struct Case {
    std::string name;
    Image image;
    PictureRegion region;
    double redToGreen, blueToGreen;  // < 0: from the pixels of the region
  };
  Image varied(90, 60);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> level(20, 250);
  for (Rgb& p : varied.pixels) p = {level(random), level(random), level(random)};
  Image tintedCentre(80, 80, {255, 0, 0});  // the centre half alone is tinted; the rest is red
  for (int y = 20; y < 60; ++y)
    for (int x = 20; x < 60; ++x) tintedCentre.at(x, y) = {200, 160, 120};
  const std::vector<Case> cases = {
      {"flat grey", Image(64, 48, {128, 128, 128}), PictureRegion::kWhole, 1.0, 1.0},
      {"flat tinted", Image(64, 48, {200, 160, 120}), PictureRegion::kWhole, 1.25, 0.75},
      {"tinted centre", tintedCentre, PictureRegion::kCentreHalf, 1.25, 0.75},
      {"varied, centre tenth", varied, PictureRegion::kCentreTenth, -1, -1},
      {"varied, whole", varied, PictureRegion::kWhole, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double rg = c.redToGreen, bg = c.blueToGreen;
    if (rg < 0) {
      const Rect r = RegionOf(c.region, c.image.width, c.image.height);
      double sr = 0, sg = 0, sb = 0;
      for (int y = r.top; y < r.top + r.height; ++y)
        for (int x = r.left; x < r.left + r.width; ++x) {
          sr += c.image.at(x, y).r;
          sg += c.image.at(x, y).g;
          sb += c.image.at(x, y).b;
        }
      rg = sr / sg;
      bg = sb / sg;
    }
    const PictureFigures f = Analyse(c.image, 24, c.region);
    EXPECT_NEAR(f.redToGreen, rg, 1e-12);
    EXPECT_NEAR(f.blueToGreen, bg, 1e-12);
  }
}

}  // namespace
