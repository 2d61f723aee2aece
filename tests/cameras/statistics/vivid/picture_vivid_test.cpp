// The picture figures on the kernel's virtual camera, vivid, and its colour bars: the R, G, B
// and luma histograms' peaks sit at the bars' levels and hold the bars' shares of the picture,
// and --measure --json gives the channels' figures the bars make. The expected levels come
// from vivid's bar values (75 % bars: 191 and 0 with a 75 % white; 100 % bars: 255 and 0), a
// YUYV frame's through the BT.601 limited-range equations vivid encodes sRGB with and back,
// and luma from the BT.709 weights the figures are defined with. Run inside the vivid VM by
// scripts/test-vivid; elsewhere every test is skipped.
#include "cameras/statistics/picture_analysis.h"
#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "tests/cameras/v4l2/test_pictures.h"
#include "tests/cameras/v4l2/vivid/vivid_commands.h"
#include "tests/cameras/v4l2/vivid/vivid_device.h"
#include "tests/support/json_read_back.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cameras::statistics {
namespace {

using tavrel_test::Rgb;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640, kHeight = 360;

// vivid's eight bars, left to right: white, yellow, cyan, green, magenta, red, blue, black,
// each channel at `on` where the bar has it and 0 where it does not; `white` is the white bar's.
std::array<Rgb, 8> Bars(std::uint8_t on, std::uint8_t white) {
  const std::array<std::array<bool, 3>, 8> lit = {
      {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}}};
  std::array<Rgb, 8> bars{};
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint8_t v = i == 0 ? white : on;
    bars[i] = {lit[i][0] ? v : std::uint8_t{0}, lit[i][1] ? v : std::uint8_t{0}, lit[i][2] ? v : std::uint8_t{0}};
  }
  return bars;
}

int Level(Rgb c, int channel) {
  switch (channel) {
    case kRed:
      return c.r;
    case kGreen:
      return c.g;
    case kBlue:
      return c.b;
    default:
      return static_cast<int>(std::lround(0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b));
  }
}

struct Case {
  const char* pattern;  // vivid's test_pattern menu item
  std::uint32_t fourcc;
  std::array<Rgb, 8> bars;  // as vivid makes them
};

// The bars as the program shows them: a YUYV frame through the BT.601 limited equations
// and back (their 8-bit rounding), an RGB frame as it is.
std::array<Rgb, 8> Shown(const Case& c) {
  std::array<Rgb, 8> shown = c.bars;
  if (c.fourcc == V4L2_PIX_FMT_YUYV) {
    for (Rgb& b : shown) b = tavrel_test::FromYcbcr(tavrel_test::ToYcbcr(b, tavrel_test::kBt601Limited));
  }
  return shown;
}

// How far a shown level may be from the equations': an RGB frame is shown as it is; a YUYV
// frame has been rounded to 8-bit Y'CbCr by vivid and converted back by the program (libyuv's
// fixed-point BT.601, up to 4 or 5 levels off on the 75 % bars). BT.601's luma weights instead
// of BT.709's would put the red bar 16 levels and the yellow bar 7 levels away.
int Tolerance(const Case& c) { return c.fourcc == V4L2_PIX_FMT_YUYV ? 5 : 1; }

// One channel's figures as the bars make them.
struct Expected {
  std::vector<std::pair<double, int>> peaks;  // level, bars at it (levels within 6 merged)
  double mean = 0;
  int min = 255, max = 0;
  double blackShare = 0;  // the bars at 0
  double whiteShare = 0;  // the bars at 255
};

Expected ExpectedOf(const Case& c, int channel) {
  const std::array<Rgb, 8> shown = Shown(c);
  std::vector<int> levels;
  Expected e;
  for (std::size_t i = 0; i < 8; ++i) {
    const int v = Level(shown[i], channel);
    levels.push_back(v);
    e.mean += v / 8.0;
    e.min = std::min(e.min, v);
    e.max = std::max(e.max, v);
    e.blackShare += Level(c.bars[i], channel) == 0 ? 1 / 8.0 : 0;
    e.whiteShare += Level(c.bars[i], channel) == 255 ? 1 / 8.0 : 0;
  }
  std::sort(levels.begin(), levels.end());
  for (std::size_t i = 0; i < levels.size();) {
    std::size_t j = i;
    double sum = 0;
    while (j < levels.size() && levels[j] - levels[i] <= 6) sum += levels[j++];
    e.peaks.push_back({sum / static_cast<double>(j - i), static_cast<int>(j - i)});
    i = j;
  }
  return e;
}

const char* const kChannelNames[kChannels] = {"red", "green", "blue", "luma"};

class PictureVivid : public ::testing::Test {
 protected:
  void SetUp() override {
    m_vivid = std::make_unique<tavrel_test::VividDevice>();
    if (m_vivid->Path().empty()) GTEST_SKIP() << "no vivid capture device (run through vivid-run)";
    m_vivid->Set("osd_text_mode", m_vivid->MenuIndex("osd_text_mode", "None"));
    m_vivid->Set("percentage_of_dropped_buffers", 0);
  }
  void TearDown() override {
    if (m_vivid && !m_vivid->Path().empty()) m_vivid->Set("test_pattern", 0);
  }
  bool SetPattern(const char* item) {
    const int index = m_vivid->MenuIndex("test_pattern", item);
    return index >= 0 && m_vivid->Set("test_pattern", index);
  }

  std::unique_ptr<tavrel_test::VividDevice> m_vivid;
};

const Case kCases[] = {
    {"75% Colorbar", V4L2_PIX_FMT_RGB24, Bars(191, 191)},
    {"75% Colorbar", V4L2_PIX_FMT_YUYV, Bars(191, 191)},
    {"100% Colorbar", V4L2_PIX_FMT_RGB24, Bars(255, 255)},
    {"100% Colorbar", V4L2_PIX_FMT_YUYV, Bars(255, 255)},
};

// Each channel's histogram holds, near each level the bars have in it, the share of the bars
// at that level (within 3 points: the bars' edges) and peaks there; it holds next to nothing
// elsewhere; the channel's minimum, maximum and clipped shares are the bars'.
TEST_F(PictureVivid, HistogramPeaksSitAtTheBarsLevels) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + (c.fourcc == V4L2_PIX_FMT_YUYV ? "YUYV" : "RGB3"));
    ASSERT_TRUE(SetPattern(c.pattern));
    v4l2::V4l2CaptureDriver driver(m_vivid->Path(), std::make_shared<v4l2::MemorySettingsStore>(), nullptr);
    ASSERT_TRUE(driver.Connect());
    v4l2::FormatChoice choice{c.fourcc, kWidth, kHeight, {1, 30}, 24};
    ASSERT_EQ(driver.ApplyFormat(&choice), "");
    driver.Format();
    std::vector<std::uint8_t> frame;
    const auto end = Clock::now() + std::chrono::seconds(5);  // a grab never waits for a frame
    // The first frames after a format change may still be the old pattern's: take a later one.
    int frames = 0;
    while (frames < 3 && Clock::now() < end) {
      frames += driver.Grab([&](const BYTE* p, DWORD bytes) { frame.assign(p, p + bytes); }) ? 1 : 0;
    }
    ASSERT_EQ(frames, 3) << "no frames";
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(kWidth) * kHeight * 3);
    PictureAnalysis analysis;
    ASSERT_TRUE(analysis.Analyse({frame.data(), kWidth, kHeight, 24, kWidth * 3, true}));
    const PictureFigures& f = analysis.Figures();
    ASSERT_TRUE(f.valid);
    ASSERT_GT(f.samples, 0u);

    const int tolerance = Tolerance(c);
    for (int ch = 0; ch < kChannels; ++ch) {
      SCOPED_TRACE(kChannelNames[ch]);
      const Expected e = ExpectedOf(c, ch);
      const auto& histogram = f.histogram[ch];
      double explained = 0;
      std::string levels;
      for (const auto& [level, count] : e.peaks) {
        levels += std::to_string(std::lround(level)) + " ";
        const int from = std::max(static_cast<int>(std::floor(level)) - tolerance - 1, 0);
        const int to = std::min(static_cast<int>(std::ceil(level)) + tolerance + 1, 255);
        std::uint64_t n = 0;
        int peak = from;
        for (int v = from; v <= to; ++v) {
          n += histogram[v];
          if (histogram[v] > histogram[peak]) peak = v;
        }
        const double s = static_cast<double>(n) / static_cast<double>(f.samples);
        explained += s;
        EXPECT_NEAR(s, count / 8.0, 0.03) << "level " << level;
        EXPECT_LE(std::abs(peak - level), tolerance) << "peak at " << peak << " for level " << level;
      }
      EXPECT_GT(explained, 0.97) << "the histogram holds more than the bars' levels " << levels;
      EXPECT_LE(std::abs(f.channels[ch].min - e.min), tolerance) << f.channels[ch].min;
      EXPECT_LE(std::abs(f.channels[ch].max - e.max), tolerance) << f.channels[ch].max;
      EXPECT_NEAR(f.channels[ch].mean, e.mean, tolerance);
      if (c.fourcc == V4L2_PIX_FMT_YUYV) {
        // Through 8-bit Y'CbCr a saturated bar's 0 or 255 may come back a level or two inside;
        // the black bar (Y' 16, no chroma) stays at 0.
        EXPECT_LE(f.channels[ch].blackShare, e.blackShare + 0.03);
        EXPECT_GE(f.channels[ch].blackShare, 1 / 8.0 - 0.03);
        EXPECT_LE(f.channels[ch].whiteShare, e.whiteShare + 0.03);
      } else {
        EXPECT_NEAR(f.channels[ch].blackShare, e.blackShare, 0.03);
        EXPECT_NEAR(f.channels[ch].whiteShare, e.whiteShare, 0.03);
      }
      if (ch == kLuma) {
        std::string found;
        for (int v = 0; v < 256; ++v) {
          if (histogram[v] > f.samples / 50) found += std::to_string(v) + " ";
        }
        std::printf("%s in %s: luma peaks expected at %s, found at %s\n", c.pattern,
                    c.fourcc == V4L2_PIX_FMT_YUYV ? "YUYV" : "RGB3", levels.c_str(), found.c_str());
      }
    }
  }
}

// A report's picture figures of the 75 % bars in YUYV ("mean" or "last" of a "picture"
// object): each channel's mean, minimum, maximum and clipped shares are the bars', and the
// colour balance over the centre half (cyan, green, magenta and red bars) is 1.00 / 1.00.
void ExpectBarsFigures(const QJsonObject& n) {
  const Case bars{"75% Colorbar", V4L2_PIX_FMT_YUYV, Bars(191, 191)};
  for (int ch = 0; ch < kChannels; ++ch) {
    SCOPED_TRACE(kChannelNames[ch]);
    const Expected e = ExpectedOf(bars, ch);
    const QJsonObject got = n[kChannelNames[ch]].toObject();
    EXPECT_NEAR(got["mean"].toDouble(), e.mean, Tolerance(bars));
    EXPECT_NEAR(got["min"].toDouble(), e.min, Tolerance(bars));
    EXPECT_NEAR(got["max"].toDouble(), e.max, Tolerance(bars));
    EXPECT_NEAR(got["black_share"].toDouble(), e.blackShare, 0.03);
    EXPECT_NEAR(got["white_share"].toDouble(), e.whiteShare, 0.03);
  }
  EXPECT_NEAR(n["red_to_green"].toDouble(), 1.0, 0.03);
  EXPECT_NEAR(n["blue_to_green"].toDouble(), 1.0, 0.03);
}

// --measure --json on the 75 % bars in YUYV: the figures over the run and the last frame's
// are the bars', and on the still bars the noise is nil; on a red picture, the red one's.
TEST_F(PictureVivid, MeasureJsonPictureFiguresAreTheBars) {
  ASSERT_FALSE(tavrel_test::ProgramPath().empty()) << "TAVRELTEST_PROGRAM is not set (scripts/test-vivid sets it)";
  ASSERT_TRUE(SetPattern("75% Colorbar"));
  auto run =
      tavrel_test::Program({"--measure", "2", "--device", m_vivid->Path(), "--format", "YUYV:640x360@30", "--json"});
  ASSERT_EQ(run.Run(), 0) << run.err;
  const QJsonObject report = json_test::ParseObject(run.out);
  const QJsonObject picture = report["formats"][0]["picture"].toObject();
  ASSERT_FALSE(picture.isEmpty()) << run.out;
  std::printf("--measure picture figures on the 75%% bars: %s\n",
              QJsonDocument(picture).toJson(QJsonDocument::Compact).toStdString().c_str());
  EXPECT_EQ(picture["region"].toString(), "centre half");
  EXPECT_GE(picture["frames"].toInt(), 10);
  for (const char* which : {"mean", "last"}) {
    SCOPED_TRACE(which);
    ExpectBarsFigures(picture[which].toObject());
  }
  ASSERT_TRUE(picture["last"]["noise"].isDouble()) << "the bars stand still";
  EXPECT_LT(picture["last"]["noise"].toDouble(), 0.5);

  // The bars hold each channel in four of eight bars, so their means do not tell the
  // channels or the luma weights apart: vivid's 100 % red in RGB24 does. Red is 255
  // everywhere, green and blue 0, luma the BT.709 0.2126 x 255 (BT.601's would be 76), and
  // with no green at all the balance reads 0.
  ASSERT_TRUE(SetPattern("100% Red"));
  auto red =
      tavrel_test::Program({"--measure", "1", "--device", m_vivid->Path(), "--format", "RGB3:320x180@30", "--json"});
  ASSERT_EQ(red.Run(), 0) << red.err;
  const QJsonObject n = json_test::ParseObject(red.out)["formats"][0]["picture"]["mean"].toObject();
  ASSERT_FALSE(n.isEmpty()) << red.out;
  EXPECT_NEAR(n["red"]["mean"].toDouble(), 255, 0.5) << red.out;
  EXPECT_NEAR(n["red"]["white_share"].toDouble(), 1, 0.01);
  for (const char* zero : {"green", "blue"}) {
    EXPECT_NEAR(n[zero]["mean"].toDouble(), 0, 0.5) << zero;
    EXPECT_NEAR(n[zero]["black_share"].toDouble(), 1, 0.01) << zero;
  }
  EXPECT_NEAR(n["luma"]["mean"].toDouble(), 0.2126 * 255, 1.0);
  EXPECT_EQ(n["red_to_green"].toDouble(), 0);
  EXPECT_EQ(n["blue_to_green"].toDouble(), 0);
}

// --test-formats --json on the 75 % bars: every mode that showed frames reports the bars'
// figures, over its counted time.
TEST_F(PictureVivid, TestFormatsReportGivesEachModeTheBarsFigures) {
  ASSERT_FALSE(tavrel_test::ProgramPath().empty()) << "TAVRELTEST_PROGRAM is not set (scripts/test-vivid sets it)";
  ASSERT_TRUE(SetPattern("75% Colorbar"));
  auto run = tavrel_test::Program(
      {"--test-formats", "--device", m_vivid->Path(), "--only", "YUYV:640x360", "--seconds", "1", "--json"});
  const int status = run.Run();
  ASSERT_TRUE(status == 0 || status == 1) << status << run.err;
  const QJsonArray modes = json_test::ParseObject(run.out)["devices"][0]["modes"].toArray();
  ASSERT_GE(modes.size(), 5) << run.out;
  int withFigures = 0;
  for (const QJsonValue& mode : modes) {
    SCOPED_TRACE(QJsonDocument(mode["asked"].toObject()).toJson(QJsonDocument::Compact).toStdString());
    const QJsonObject picture = mode["picture"].toObject();
    if (mode["asked"]["fps"].toDouble() >= 5) {
      EXPECT_FALSE(picture.isEmpty()) << "a mode with frames has figures";
    }
    if (picture.isEmpty()) continue;
    ++withFigures;
    ExpectBarsFigures(picture["mean"].toObject());
  }
  EXPECT_GE(withFigures, 5);
}

}  // namespace
}  // namespace cameras::statistics
