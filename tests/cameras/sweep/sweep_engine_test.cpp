// The sweep engine: the test pattern measured as a mode, and a device that goes away or a
// cancel in the middle of a sweep.
#include "cameras/sweep/sweep_engine.h"
#include "cameras/pattern/pattern_driver.h"
#include "cameras/sweep/driver_sweep_target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using cameras::sweep::DriverSweepTarget;
using cameras::sweep::SweepEngine;
using cameras::sweep::SweepMode;
using cameras::sweep::SweepOptions;

TEST(SweepEngine, MeasuresThePatternAtItsRate) {
  cameras::pattern::PatternSettings settings;
  settings.format = {320, 240, 24, 30};
  DriverSweepTarget target("pattern:320x240x24@30",
                           std::make_unique<cameras::pattern::PatternDriver>(settings, nullptr));
  const std::vector<SweepMode> modes = target.Modes(nullptr);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].width, 320u);
  EXPECT_EQ(modes[0].height, 240u);
  EXPECT_NEAR(modes[0].interval.Fps(), 30, 1e-9);
  SweepOptions options;
  options.seconds = 1.5;
  SweepEngine engine(target, modes, options);
  EXPECT_TRUE(engine.Step());
  EXPECT_FALSE(engine.Step());
  const auto& r = engine.Results().at(0);
  EXPECT_TRUE(r.passed) << r.reason;
  EXPECT_FALSE(r.adjusted);
  EXPECT_NEAR(r.seconds, 1.0, 0.1) << "the first 0.5 s are not counted";
  EXPECT_NEAR(r.deliveredFps, 30, 30 * 0.05);
  EXPECT_NEAR(static_cast<double>(r.delivered), 30 * r.seconds, 2);
  EXPECT_EQ(r.Dropped(), 0u);
  EXPECT_GE(r.firstFrameSeconds, 0);
  EXPECT_LT(r.firstFrameSeconds, 0.5);
  EXPECT_DOUBLE_EQ(r.meanBytes, 320.0 * 240 * 3);
  EXPECT_NEAR(r.meanIntervalMs, 1000.0 / 30, 1.0);
  EXPECT_GE(r.intervals.size(), 25u);
  EXPECT_TRUE(engine.AllPassed());
}

// Streams hand-made figures: `fps` frames a second from each Start, and goes away when mode
// `goneAt` starts.
class FakeTarget final : public cameras::sweep::SweepTarget {
 public:
  explicit FakeTarget(int goneAt) : m_goneAt(goneAt) {}
  std::vector<SweepMode> Modes(std::vector<std::string>*) override { return {}; }
  bool Start(const SweepMode& mode, SweepMode* negotiated, std::string* error) override {
    ++m_starts;
    if (mode.width == 111) {  // a mode the device refuses
      *error = "VIDIOC_S_FMT: Invalid argument";
      return false;
    }
    *negotiated = mode;
    if (mode.width == 333) negotiated->width = 320;  // the device adjusts this size
    m_start = std::chrono::steady_clock::now();
    return true;
  }
  // With `m_paint`: a white frame during the first half second, a flat (100, 50, 25) one after.
  bool Grab(cameras::statistics::PictureAnalysis* picture) override {
    if (!m_paint || picture == nullptr) return false;
    const bool warm = std::chrono::steady_clock::now() - m_start >= std::chrono::milliseconds(500);
    constexpr int kW = 64, kH = 48;
    std::vector<std::uint8_t> pixels(kW * kH * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {  // B, G, R in memory
      pixels[i] = warm ? 25 : 255;
      pixels[i + 1] = warm ? 50 : 255;
      pixels[i + 2] = warm ? 100 : 255;
    }
    return picture->Analyse({pixels.data(), kW, kH, 24, kW * 3, true});
  }
  std::uint64_t DecodeFailures() const override { return 0; }
  bool Statistics(cameras::statistics::DeviceStatistics* out) override {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    out->formats.assign(1, {});
    if (!m_silent) out->formats[0].delivered = static_cast<std::uint64_t>(s * 30) + 1;
    return true;
  }
  bool Gone() const override { return m_starts - 1 == m_goneAt; }
  void Finish() override { ++m_finished; }
  int m_starts = 0;
  int m_finished = 0;
  bool m_paint = false;
  bool m_silent = false;  // streams, but no frame ever arrives

 private:
  int m_goneAt;
  std::chrono::steady_clock::time_point m_start;
};

std::vector<SweepMode> ThreeModes() {
  return {{0x56595559, 640, 480, {1, 30}, false},
          {0x56595559, 333, 240, {1, 30}, false},
          {0x56595559, 160, 120, {1, 30}, false}};
}

TEST(SweepEngine, ADeviceThatGoesAwayEndsTheSweep) {
  FakeTarget target(1);
  SweepOptions options;
  options.seconds = 0.4;
  SweepEngine engine(target, ThreeModes(), options);
  while (engine.Step()) {
  }
  EXPECT_TRUE(engine.DeviceGone());
  EXPECT_EQ(target.m_starts, 2) << "nothing is started after the device went away";
  EXPECT_EQ(target.m_finished, 1);
  const auto& r = engine.Results();
  EXPECT_TRUE(r[0].passed) << r[0].reason;
  EXPECT_FALSE(r[1].passed);
  EXPECT_EQ(r[1].reason, "the device went away");
  EXPECT_FALSE(r[2].tested);
  EXPECT_FALSE(r[2].passed);
  EXPECT_FALSE(engine.AllPassed());
}

TEST(SweepEngine, AdjustedAndCancelled) {
  FakeTarget target(-1);
  SweepOptions options;
  options.seconds = 0.4;
  SweepEngine engine(target, ThreeModes(), options);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine.Step());
  const double stepped = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_TRUE(engine.Step());
  const auto& r = engine.Results();
  // A mode shorter than twice the warm-up counts its second half only.
  EXPECT_GE(stepped - r[0].seconds, 0.4 / 2) << "counted " << r[0].seconds << " s of " << stepped;
  EXPECT_GT(r[0].seconds, 0);
  EXPECT_TRUE(r[1].adjusted);
  EXPECT_NE(r[1].reason.find("adjusted to YUYV 320x240"), std::string::npos) << r[1].reason;
  engine.Cancel();
  EXPECT_FALSE(engine.Step());
  EXPECT_EQ(target.m_starts, 2);
  EXPECT_EQ(target.m_finished, 1) << "a cancelled sweep puts the device back";
  EXPECT_FALSE(r[2].tested);
  EXPECT_NE(r[2].reason.find("not tested"), std::string::npos);
}

// A mode the device refuses is judged at once with the device's error, and the sweep goes on
// to the next (or ends, the device put back, when it was the last); whether it is run step by
// step (--test-formats) or polled (the window).
TEST(SweepEngine, AModeThatCannotBeSetFailsWithTheErrorAndTheSweepGoesOn) {
  for (const std::size_t refused : {1u, 2u}) {
    for (const bool poll : {false, true}) {
      SCOPED_TRACE(std::string(poll ? "polled" : "step by step") + ", mode " + std::to_string(refused) + " refused");
      FakeTarget target(-1);
      SweepOptions options;
      options.seconds = 0.3;
      std::vector<SweepMode> modes = ThreeModes();
      modes[1].width = 320;  // not the size the device adjusts
      modes[refused].width = 111;
      SweepEngine engine(target, modes, options);
      if (poll) {
        while (engine.Poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else {
        while (engine.Step()) {
        }
      }
      const auto& r = engine.Results();
      EXPECT_EQ(target.m_starts, 3);
      EXPECT_EQ(target.m_finished, 1);
      for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_TRUE(r[i].tested) << i;
        EXPECT_EQ(r[i].passed, i != refused) << i << ": " << r[i].reason;
        EXPECT_EQ(r[i].reason, i == refused ? "VIDIOC_S_FMT: Invalid argument" : "ok") << i;
      }
      EXPECT_FALSE(engine.AllPassed());
    }
  }
}

// A mode that streams without a frame: it fails for that, with no rate, bytes or intervals.
TEST(SweepEngine, AModeWithoutFramesFailsWithNoFigures) {
  FakeTarget target(-1);
  target.m_silent = true;
  SweepOptions options;
  options.seconds = 0.3;
  SweepEngine engine(target, {ThreeModes()[0]}, options);
  while (engine.Step()) {
  }
  const auto& r = engine.Results().at(0);
  EXPECT_FALSE(r.passed);
  EXPECT_EQ(r.reason, "no frames arrived");
  EXPECT_LT(r.firstFrameSeconds, 0);
  EXPECT_EQ(r.delivered, 0u);
  EXPECT_EQ(r.deliveredFps, 0);
  EXPECT_EQ(r.meanBytes, 0);
  EXPECT_EQ(r.meanIntervalMs, 0);
  EXPECT_EQ(r.jitterMs, 0);
  EXPECT_TRUE(r.intervals.empty());
}

// The time left that the window and --test-formats show: each mode not begun at its full time,
// and what is left of the one under test, which is nothing once it has run over its time.
TEST(SweepEngine, SecondsLeftAreTheModesNotBegunAndTheRestOfTheOneUnderTest) {
  FakeTarget target(-1);
  SweepOptions options;
  options.seconds = 0.4;
  SweepEngine engine(target, ThreeModes(), options);
  EXPECT_DOUBLE_EQ(engine.SecondsLeft(), 3 * 0.4);
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine.Poll());  // the first mode begins
  const double left = engine.SecondsLeft();
  const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_LE(left, 3 * 0.4);
  EXPECT_GE(left, 3 * 0.4 - since);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // over its time, not looked at
  EXPECT_DOUBLE_EQ(engine.SecondsLeft(), 2 * 0.4);
  while (engine.Poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(engine.Done(), 3u);
  EXPECT_DOUBLE_EQ(engine.SecondsLeft(), 0);
}

TEST(SweepEngine, PictureFiguresComeFromTheFramesAfterTheWarmUp) {
  FakeTarget target(-1);
  target.m_paint = true;
  SweepOptions options;
  options.seconds = 1.2;
  SweepEngine engine(target, {ThreeModes()[0]}, options);
  while (engine.Step()) {
  }
  const auto& r = engine.Results().at(0);
  ASSERT_TRUE(r.picture.has_value());
  // One grab each 100 ms over the 0.7 s after the 0.5 s warm-up.
  EXPECT_NEAR(static_cast<double>(r.picture->frames), 7, 2);
  const auto& luma = r.picture->mean.channels[cameras::statistics::kLuma];
  EXPECT_NEAR(luma.mean, 0.2126 * 100 + 0.7152 * 50 + 0.0722 * 25, 0.6) << "BT.709 luma of (100, 50, 25)";
  EXPECT_EQ(luma.whiteShare, 0) << "no white frame of the warm-up is counted";
  EXPECT_EQ(r.picture->mean.channels[cameras::statistics::kRed].max, 100);
  EXPECT_NEAR(r.picture->mean.redToGreen, 2.0, 0.01);
  EXPECT_NEAR(r.picture->mean.blueToGreen, 0.5, 0.01);
  EXPECT_NEAR(r.picture->mean.tenengrad, 0, 1e-9) << "a flat frame has no edges";
}

}  // namespace
