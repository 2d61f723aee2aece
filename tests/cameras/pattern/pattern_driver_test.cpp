// The test-pattern driver: the picture it promises, its formats, its device strings and its frame
// sequence.
#include "cameras/pattern/pattern_driver.h"
#include "platform/capture/capture_driver.h"
#include "platform/capture/capture_testing.h"
#include "tests/support/pixel_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using cameras::pattern::PatternDriver;
using cameras::pattern::PatternFormat;
using cameras::pattern::PatternKind;
using cameras::pattern::PatternSettings;
using capture_test::PixelAt;
using capture_test::Rgb;
using capture_test::Stored;

std::vector<BYTE> Render(const PatternSettings& s, std::uint32_t n) {
  std::vector<BYTE> frame(cameras::pattern::PatternImageBytes(s.format));
  cameras::pattern::RenderPatternFrame(s, n, frame.data());
  return frame;
}

std::vector<PatternFormat> AllFormats() {
  std::vector<PatternFormat> all;
  for (int bits : {24, 32, 16})
    for (auto size : {PatternFormat{160, 120, 0}, PatternFormat{320, 240, 0}, PatternFormat{640, 480, 0},
                      PatternFormat{1280, 720, 0}, PatternFormat{1920, 1080, 0}})
      all.push_back({size.width, size.height, bits});
  return all;
}

class PatternPicture : public testing::TestWithParam<PatternFormat> {};

TEST_P(PatternPicture, BarsRampSquareAndCounterAreWherePromised) {
  const PatternFormat f = GetParam();
  const int w = f.width, h = f.height, bits = f.bits;
  ASSERT_EQ(cameras::pattern::PatternImageBytes(f), capture_test::Stride(w, bits) * static_cast<std::size_t>(h));
  PatternSettings s;
  s.format = f;
  const std::uint32_t n = 3;
  const std::vector<BYTE> frame = Render(s, n);
  auto at = [&](int x, int y) { return PixelAt(frame.data(), w, h, bits, x, y); };

  const Rgb bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  const int barRow = 3 * h / 4 - 2;  // below the square, above the ramp
  for (int i = 0; i < 8; ++i) EXPECT_EQ(at((2 * i + 1) * w / 16, barRow), Stored(bars[i], bits)) << "bar " << i;

  for (int x : {0, w / 3, w / 2, w - 1}) {
    const int grey = x * 255 / (w - 1);
    EXPECT_EQ(at(x, h - 1), Stored(Rgb{grey, grey, grey}, bits)) << "ramp x " << x;
  }

  const int side = h / 6;
  const int x0 = static_cast<int>(8 * n) % (w - side);
  const int y0 = (3 * h / 4 - side) / 2;
  const Rgb orange = Stored(Rgb{255, 128, 0}, bits);
  EXPECT_EQ(at(x0, y0), orange);
  EXPECT_EQ(at(x0 + side - 1, y0 + side - 1), orange);
  EXPECT_NE(at(x0 - 1, y0), orange);
  EXPECT_NE(at(x0 + side, y0 + side - 1), orange);

  // Counter "000003": the box is black, the last digit's middle bar is lit, a zero's is not.
  const int k = std::max(1, h / 120);
  const Rgb white = Stored(Rgb{255, 255, 255}, bits);
  const Rgb black{0, 0, 0};
  EXPECT_EQ(at(0, 0), black);
  auto middleOfDigit = [&](int d) { return at(k + 4 * d * k + k + k / 2, k + 2 * k + k / 2); };
  EXPECT_EQ(middleOfDigit(5), white);
  EXPECT_EQ(middleOfDigit(4), black);
  EXPECT_EQ(at(k + 4 * 4 * k, k), white);  // top-left of a zero
}

INSTANTIATE_TEST_SUITE_P(AllFormats, PatternPicture, testing::ValuesIn(AllFormats()),
                         [](const testing::TestParamInfo<PatternFormat>& p) {
                           return std::to_string(p.param.width) + "x" + std::to_string(p.param.height) + "x" +
                                  std::to_string(p.param.bits);
                         });

TEST(PatternPicture, OtherPatternsAndBrightness) {
  struct Case {
    PatternKind kind;
    int brightness;
    int x, y;  // in a 320 x 240 picture
    Rgb expected;
  };
  const Case cases[] = {
      {PatternKind::BarsAndSquare, 50, 20, 170, {127, 127, 127}},  // white bar at half brightness
      {PatternKind::BarsAndSquare, 0, 60, 170, {0, 0, 0}},         // yellow bar, dark
      {PatternKind::Gradient, 100, 319, 120, {255, 255, 255}},     // the ramp fills the picture
      {PatternKind::Gradient, 100, 160, 10, {127, 127, 127}},      // right of the counter
      {PatternKind::SolidGrey, 100, 200, 120, {128, 128, 128}},   {PatternKind::SolidGrey, 25, 5, 230, {32, 32, 32}},
  };
  for (const Case& c : cases) {
    PatternSettings s;
    s.format = {320, 240, 24};
    s.kind = c.kind;
    s.brightness = c.brightness;
    const std::vector<BYTE> frame = Render(s, 7);
    EXPECT_EQ(PixelAt(frame.data(), 320, 240, 24, c.x, c.y), c.expected)
        << "pattern " << static_cast<int>(c.kind) << " brightness " << c.brightness;
  }
}

TEST(PatternPicture, FrameNIsAlwaysTheSameImageAndFramesDiffer) {
  PatternSettings s;
  s.format = {160, 120, 16};
  EXPECT_EQ(Render(s, 41), Render(s, 41));
  EXPECT_NE(Render(s, 41), Render(s, 42));
  // A frame number past the counter's range wraps the digits, not the square's motion.
  EXPECT_NE(Render(s, 1000000 + 41), Render(s, 41));
}

TEST(PatternDevice, DeviceStrings) {
  struct Case {
    const char* device;
    bool isPattern;
    bool ok;
    PatternFormat format;
  };
  const Case cases[] = {
      {"pattern", true, true, {640, 480, 24}},
      {"pattern:160x120x24", true, true, {160, 120, 24}},
      {"pattern:1920x1080x16", true, true, {1920, 1080, 16}},
      {"pattern:1280X720X32", true, true, {1280, 720, 32}},
      {"pattern:320x240x24@60", true, true, {320, 240, 24, 60}},
      {"pattern:160x120x16@1", true, true, {160, 120, 16, 1}},
      {"pattern:160x120x16@240", true, true, {160, 120, 16, 240}},
      {"pattern:160x120x16@241", true, false, {}},
      {"pattern:160x120x16@0", true, false, {}},
      {"pattern:160x120x16@", true, false, {}},
      {"pattern:160x120x16@30x", true, false, {}},
      {"pattern:100x100x24", true, false, {}},
      {"pattern:640x480x8", true, false, {}},
      {"pattern:640x480", true, false, {}},
      {"pattern:640x480x24x", true, false, {}},
      {"pattern:", true, false, {}},
      {"pattern:axbxc", true, false, {}},
      {"patterns", false, false, {}},
      {"/dev/video0", false, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cameras::pattern::IsPatternDevice(c.device), c.isPattern) << c.device;
    std::string why;
    const auto parsed = cameras::pattern::ParsePatternDevice(c.device, &why);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.device;
    if (c.ok) {
      EXPECT_EQ(*parsed, c.format) << c.device;
    } else {
      EXPECT_FALSE(why.empty()) << c.device;
    }
  }
}

// A clock the test moves by hand, in nanoseconds.
struct ManualClock {
  std::int64_t now = 1'000'000'000;
  PatternDriver::Clock Fn() {
    return [this] { return now; };
  }
};

TEST(PatternDriverTest, GrabsDeliverSuccessiveFramesInTheReportedFormat) {
  PatternSettings s;
  s.format = {320, 240, 32};
  PatternDriver driver(s);
  ManualClock clock;
  driver.SetClock(clock.Fn());
  std::vector<BYTE> got;
  auto sink = [&](const BYTE* p, DWORD bytes) { got.assign(p, p + bytes); };
  EXPECT_FALSE(driver.Grab(sink)) << "not connected";
  EXPECT_FALSE(driver.IsConnected());
  ASSERT_TRUE(driver.Connect());
  EXPECT_TRUE(driver.IsConnected());
  const std::vector<BYTE> format = driver.Format();
  ASSERT_EQ(format.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER hdr;
  std::memcpy(&hdr, format.data(), sizeof hdr);
  EXPECT_EQ(hdr.biSize, 40u);
  EXPECT_EQ(hdr.biWidth, 320);
  EXPECT_EQ(hdr.biHeight, 240);
  EXPECT_EQ(hdr.biBitCount, 32);
  EXPECT_EQ(hdr.biCompression, BI_RGB);
  EXPECT_EQ(hdr.biSizeImage, 320u * 240u * 4u);
  for (std::uint32_t n = 0; n < 3; ++n) {
    ASSERT_TRUE(driver.Grab(sink));
    EXPECT_EQ(got, Render(s, n)) << "grab " << n;
    clock.now += 1'000'000'000 / 30;  // the next frame is due
  }
  driver.Disconnect();
  EXPECT_FALSE(driver.IsConnected());
  EXPECT_FALSE(driver.Grab(sink));
  ASSERT_TRUE(driver.Connect());  // a new connection starts again at frame 0
  ASSERT_TRUE(driver.Grab(sink));
  EXPECT_EQ(got, Render(s, 0));
}

TEST(PatternDriverTest, LoopModeHandsOutPreRenderedFrames) {
  PatternSettings s;
  s.format = {160, 120, 24};
  PatternDriver driver(s);
  ManualClock clock;
  driver.SetClock(clock.Fn());
  driver.SetLoopFrames(2);
  ASSERT_TRUE(driver.Connect());
  std::vector<const BYTE*> where;
  std::vector<std::vector<BYTE>> got;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(driver.Grab([&](const BYTE* p, DWORD bytes) {
      where.push_back(p);
      got.emplace_back(p, p + bytes);
    }));
    clock.now += 1'000'000'000 / 30;
  }
  EXPECT_EQ(got[0], Render(s, 0));
  EXPECT_EQ(got[1], Render(s, 1));
  EXPECT_EQ(got[2], got[0]);
  EXPECT_EQ(where[2], where[0]) << "the same pre-rendered frame, not a new rendering";
  // New settings render a new ring.
  PatternSettings grey = s;
  grey.kind = PatternKind::SolidGrey;
  driver.SetSettings(grey);
  ASSERT_TRUE(driver.Grab([&](const BYTE* p, DWORD bytes) { got.emplace_back(p, p + bytes); }));
  EXPECT_EQ(got.back(), Render(grey, 0));
}

// Frames come on the driver's own clock: at 60 per second a grab every 100 ms shows one
// frame in six, the statistics count all of them, and a grab made before the next frame has
// come delivers nothing at once.
TEST(PatternDriverTest, FramesComeOnTheDriversOwnClockAndAreAllCounted) {
  PatternSettings s;
  s.format = {160, 120, 24, 60};
  PatternDriver driver(s);
  ManualClock clock;
  driver.SetClock(clock.Fn());
  ASSERT_TRUE(driver.Connect());
  const std::int64_t start = clock.now;
  std::vector<BYTE> got;
  auto sink = [&](const BYTE* p, DWORD bytes) { got.assign(p, p + bytes); };
  for (int tick = 0; tick < 30; ++tick) {  // 3 s of the view's 100 ms loop
    ASSERT_TRUE(driver.Grab(sink)) << tick;
    EXPECT_EQ(driver.LastFrameNumber(), static_cast<std::uint32_t>(tick * 6)) << tick;
    clock.now += 100'000'000;
  }
  EXPECT_EQ(got, Render(s, 29 * 6)) << "the picture is the newest frame's";
  clock.now = start + 3'000'000'000;
  cameras::statistics::DeviceStatistics stats;
  ASSERT_TRUE(driver.Statistics(&stats));
  ASSERT_EQ(stats.formats.size(), 1u);
  const auto& f = stats.formats.back();
  EXPECT_EQ(f.format, (cameras::statistics::FormatInfo{"RGB 24 bits", 160, 120, 60, "BGR3", "24-bit BGR 8-8-8"}));
  EXPECT_EQ(f.delivered, 181u) << "frames 0 .. 180 are due by 3 s";
  EXPECT_EQ(f.shown, 30u);
  EXPECT_EQ(f.Dropped(), 0u);
  EXPECT_NEAR(f.fps, 60, 0.01);
  EXPECT_NEAR(f.fpsLastSecond, 60, 1);
  EXPECT_NEAR(f.intervalMs.mean, 1000.0 / 60, 0.01);
  EXPECT_EQ(f.bytes.mean, 160 * 120 * 3);

  // On the driver's own thread and the real clock: frame 0 is there as soon as it connects;
  // the frame just shown is still the newest, so a grab at once delivers nothing (and does not
  // wait for the next frame); once a frame interval has passed there is a newer one.
  PatternDriver live(s);
  ASSERT_TRUE(live.Connect());
  ASSERT_TRUE(live.Grab(sink));
  const std::uint32_t first = live.LastFrameNumber();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(live.Grab(sink)) << "nothing new yet";
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5)) << "and no waiting";
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  ASSERT_TRUE(live.Grab(sink));
  EXPECT_GT(live.LastFrameNumber(), first);

  // At 1 frame per second with the test's clock: no new frame half a second on.
  PatternSettings slow = s;
  slow.format.fps = 1;
  PatternDriver lazy(slow);
  lazy.SetClock(clock.Fn());
  ASSERT_TRUE(lazy.Connect());
  EXPECT_TRUE(lazy.Grab(sink));
  clock.now += 500'000'000;
  EXPECT_FALSE(lazy.Grab(sink));
  clock.now += 500'000'000;
  EXPECT_TRUE(lazy.Grab(sink));
}

// The frame a grab holds is its own until the grab returns: frames the producer makes in the
// meantime go into the other buffers of the ring, and the next grab gets the newest of them.
TEST(PatternDriverTest, FramesMadeDuringAGrabNeverOverwriteTheFrameItHolds) {
  PatternSettings s;
  s.format = {160, 120, 24, 30};
  PatternDriver driver(s);
  ManualClock clock;
  driver.SetClock(clock.Fn());
  ASSERT_TRUE(driver.Connect());
  for (std::uint32_t grab = 0; grab < 3; ++grab) {
    const std::uint32_t first = grab * 5;
    bool intact = false;
    ASSERT_TRUE(driver.Grab([&](const BYTE* p, DWORD bytes) {
      // Five frame intervals pass while the picture is being taken: the statistics call makes
      // every frame due by now, on this thread.
      clock.now += 5 * (1'000'000'000 / 30) + 1;
      cameras::statistics::DeviceStatistics stats;
      ASSERT_TRUE(driver.Statistics(&stats));
      intact = std::vector<BYTE>(p, p + bytes) == Render(s, first);
    })) << grab;
    EXPECT_EQ(driver.LastFrameNumber(), first) << grab;
    EXPECT_TRUE(intact) << "frame " << first << " changed while grab " << grab << " held it";
  }
  std::vector<BYTE> got;
  ASSERT_TRUE(driver.Grab([&](const BYTE* p, DWORD bytes) { got.assign(p, p + bytes); }));
  EXPECT_EQ(driver.LastFrameNumber(), 15u);
  EXPECT_EQ(got, Render(s, 15));
}

// The frame a grab delivered can be had again after the grab (CopyLastFrame), whatever the
// driver made since, until the next grab delivers; in loop mode too. New settings, new loop
// frames and a disconnect give it up, and a buffer too small for it is refused.
TEST(PatternDriverTest, TheLastDeliveredFrameCanBeHadAgainUntilTheNextGrabDelivers) {
  PatternSettings s;
  s.format = {160, 120, 24, 30};
  PatternDriver driver(s);
  ManualClock clock;
  driver.SetClock(clock.Fn());
  std::vector<BYTE> again(160 * 120 * 3);
  EXPECT_FALSE(driver.CopyLastFrame(nullptr, 0)) << "not connected";
  ASSERT_TRUE(driver.Connect());
  EXPECT_FALSE(driver.CopyLastFrame(again.data(), again.size())) << "nothing delivered yet";
  std::vector<BYTE> delivered;
  for (std::uint32_t grab = 0; grab < 3; ++grab) {
    bool duringSink = false;
    ASSERT_TRUE(driver.Grab([&](const BYTE* p, DWORD bytes) {
      delivered.assign(p, p + bytes);
      duringSink = driver.CopyLastFrame(nullptr, 0);
    })) << grab;
    EXPECT_TRUE(duringSink) << "from the moment the sink has it";
    // Five frame intervals with no grab: the driver draws over its other buffers.
    clock.now += 5 * (1'000'000'000 / 30) + 1;
    cameras::statistics::DeviceStatistics stats;
    ASSERT_TRUE(driver.Statistics(&stats));
    std::fill(again.begin(), again.end(), 0x5A);
    ASSERT_TRUE(driver.CopyLastFrame(again.data(), again.size())) << grab;
    EXPECT_EQ(again, delivered) << "grab " << grab;
    EXPECT_EQ(again, Render(s, grab * 5)) << "grab " << grab;
  }
  EXPECT_FALSE(driver.CopyLastFrame(again.data(), again.size() - 1)) << "too small";
  // The next delivering grab's frame instead.
  ASSERT_TRUE(driver.Grab([&](const BYTE* p, DWORD bytes) { delivered.assign(p, p + bytes); }));
  ASSERT_TRUE(driver.CopyLastFrame(again.data(), again.size()));
  EXPECT_EQ(again, Render(s, 15));
  EXPECT_EQ(again, delivered);

  // Loop mode: frame n is loop frame n mod the count.
  driver.SetLoopFrames(2);
  EXPECT_FALSE(driver.CopyLastFrame(nullptr, 0)) << "new loop frames";
  for (int i = 0; i < 3; ++i) {
    clock.now += 1'000'000'000 / 30;
    ASSERT_TRUE(driver.Grab([&](const BYTE* p, DWORD bytes) { delivered.assign(p, p + bytes); }));
  }
  ASSERT_TRUE(driver.CopyLastFrame(again.data(), again.size()));
  EXPECT_EQ(again, delivered);
  EXPECT_EQ(again, Render(s, driver.LastFrameNumber() % 2));

  PatternSettings grey = s;
  grey.kind = PatternKind::SolidGrey;
  driver.SetSettings(grey);
  EXPECT_FALSE(driver.CopyLastFrame(nullptr, 0)) << "new settings";
  clock.now += 1'000'000'000 / 30;
  ASSERT_TRUE(driver.Grab([](const BYTE*, DWORD) {}));
  ASSERT_TRUE(driver.CopyLastFrame(again.data(), again.size()));
  EXPECT_EQ(again, Render(grey, driver.LastFrameNumber() % 2));
  driver.Disconnect();
  EXPECT_FALSE(driver.CopyLastFrame(nullptr, 0)) << "disconnected";
}

// A new format restarts the frame numbers and the statistics; the old format's figures stay.
TEST(PatternDriverTest, FormatChangeStartsNewStatistics) {
  PatternSettings s;
  s.format = {160, 120, 24, 30};
  PatternDriver driver(s);
  ManualClock clock;
  driver.SetClock(clock.Fn());
  ASSERT_TRUE(driver.Connect());
  clock.now += 1'000'000'000;
  PatternSettings next = s;
  next.kind = PatternKind::Gradient;
  driver.SetSettings(next);  // not a format change
  next.format = {320, 240, 32, 60};
  driver.SetSettings(next);
  clock.now += 500'000'000;
  cameras::statistics::DeviceStatistics stats;
  ASSERT_TRUE(driver.Statistics(&stats));
  ASSERT_EQ(stats.formats.size(), 2u);
  EXPECT_EQ(stats.formats[0].delivered, 31u);
  EXPECT_EQ(stats.formats[1].format.width, 320);
  EXPECT_EQ(stats.formats[1].delivered, 31u);
  std::vector<BYTE> got;
  ASSERT_TRUE(driver.Grab([&](const BYTE* p, DWORD bytes) { got.assign(p, p + bytes); }));
  EXPECT_EQ(driver.LastFrameNumber(), 30u);
  EXPECT_EQ(got, Render(next, 30));
  EXPECT_EQ(stats.device, "Test pattern");
}

TEST(PatternDriverTest, SuccessiveGrabsRedrawOnlyWhatChangesAndMatchAWholeRendering) {
  // Each grab after the first updates the last frame in place; every one must still be the very
  // picture frame n is on its own: past the square's wrap (160 - 20 = 140 columns of travel, 8 a
  // frame), in every depth and pattern, across new settings and a new connection.
  for (int bits : {24, 32, 16}) {
    for (PatternKind kind : {PatternKind::BarsAndSquare, PatternKind::Gradient, PatternKind::SolidGrey}) {
      PatternSettings s;
      s.format = {160, 120, bits};
      s.kind = kind;
      PatternDriver driver(s);
      ManualClock clock;  // one frame interval between grabs: each grab shows the next frame
      driver.SetClock(clock.Fn());
      auto next = [&] { clock.now += 1'000'000'000LL / s.format.fps; };
      ASSERT_TRUE(driver.Connect());
      std::vector<BYTE> got;
      const BYTE* where = nullptr;
      auto sink = [&](const BYTE* p, DWORD bytes) {
        got.assign(p, p + bytes);
        where = p;
      };
      for (std::uint32_t n = 0; n < 24; ++n) {
        if (n > 0) next();
        ASSERT_TRUE(driver.Grab(sink));
        ASSERT_EQ(got, Render(s, n)) << "bits " << bits << " kind " << static_cast<int>(kind) << " frame " << n;
      }
      const BYTE* kept = where;
      PatternSettings dimmer = s;
      dimmer.brightness = 40;
      driver.SetSettings(dimmer);
      next();
      ASSERT_TRUE(driver.Grab(sink));
      EXPECT_EQ(got, Render(dimmer, 24)) << "new settings: a whole new picture";
      next();
      ASSERT_TRUE(driver.Grab(sink));
      EXPECT_EQ(got, Render(dimmer, 25));
      EXPECT_EQ(where, kept) << "the frame is kept and updated, not made anew";
      driver.Disconnect();
      ASSERT_TRUE(driver.Connect());
      ASSERT_TRUE(driver.Grab(sink));
      EXPECT_EQ(got, Render(dimmer, 0));
    }
  }
  // Any frame can follow any other.
  PatternSettings s;
  s.format = {320, 240, 24};
  for (std::uint32_t from : {0u, 5u, 37u, 999999u}) {
    for (std::uint32_t to : {1u, 36u, 1000000u}) {
      std::vector<BYTE> frame = Render(s, from);
      cameras::pattern::UpdatePatternFrame(s, from, to, frame.data());
      EXPECT_EQ(frame, Render(s, to)) << from << " -> " << to;
    }
  }
}

TEST(PatternDriverTest, UnsupportedSettingsAreRefused) {
  PatternSettings bad;
  bad.format = {333, 222, 24};
  PatternDriver driver(bad);
  EXPECT_EQ(driver.Settings().format, PatternFormat{}) << "falls back to the default format";
  PatternSettings worse = driver.Settings();
  worse.format.bits = 8;
  driver.SetSettings(worse);
  EXPECT_EQ(driver.Settings().format.bits, 24);
}

}  // namespace
