// The format sweep against the kernel's virtual camera, vivid: the rates it delivers, the
// drops vivid is told to make, a size it adjusts, a cancel in the middle, and the device left
// in the format and rate it was found in after --test-formats and --measure (read back with
// v4l2-ctl in the same boot). Run inside the vivid VM by scripts/test-vivid; elsewhere every
// test is skipped.
#include "cameras/sweep/driver_sweep_target.h"
#include "cameras/sweep/sweep_engine.h"
#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/pixel_format.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "tests/cameras/v4l2/vivid/vivid_commands.h"
#include "tests/cameras/v4l2/vivid/vivid_device.h"
#include "tests/support/json_read_back.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <regex>
#include <thread>

namespace cameras::sweep {
namespace {

using tavrel_test::CtlFormat;
using tavrel_test::CtlRead;
using tavrel_test::CtlSet;
using Clock = std::chrono::steady_clock;

// The restricted set: one format, three sizes, two rates that vivid lists for all three.
std::vector<SweepMode> RestrictedSet() {
  std::vector<SweepMode> modes;
  for (const auto& [w, h] : {std::pair{320u, 180u}, {640u, 360u}, {640u, 480u}}) {
    for (const std::uint32_t fps : {15u, 25u}) modes.push_back({V4L2_PIX_FMT_YUYV, w, h, {1, fps}, false});
  }
  return modes;
}

double AskedFps(const ModeResult& r) { return r.asked.interval.Fps(); }

// vivid's first single-planar camera, its on-screen text off, nothing dropped.
class SweepVivid : public ::testing::Test {
 protected:
  void SetUp() override {
    m_vivid = std::make_unique<tavrel_test::VividDevice>();
    if (m_vivid->Path().empty()) GTEST_SKIP() << "no vivid capture device (run through vivid-run)";
    m_vivid->Set("osd_text_mode", m_vivid->MenuIndex("osd_text_mode", "None"));
    m_vivid->Set("test_pattern", 0);
    m_vivid->Set("percentage_of_dropped_buffers", 0);
  }
  void TearDown() override {
    if (m_vivid && !m_vivid->Path().empty()) m_vivid->Set("percentage_of_dropped_buffers", 0);
  }

  std::unique_ptr<DriverSweepTarget> Target() {
    auto driver = std::make_unique<v4l2::V4l2CaptureDriver>(m_vivid->Path(),
                                                            std::make_shared<v4l2::MemorySettingsStore>(), nullptr);
    return std::make_unique<DriverSweepTarget>(m_vivid->Path(), std::move(driver));
  }

  // Sets the device to `format` with v4l2-ctl and returns what v4l2-ctl reads back.
  CtlFormat Found(const CtlFormat& format) {
    CtlFormat before;
    EXPECT_TRUE(CtlSet(m_vivid->Path(), format));
    EXPECT_TRUE(CtlRead(m_vivid->Path(), &before));
    EXPECT_EQ(before, format) << "v4l2-ctl set " << Text(format) << ", reads " << Text(before);
    return before;
  }
  void ExpectAsFound(const CtlFormat& before, const std::string& after) {
    CtlFormat now;
    ASSERT_TRUE(CtlRead(m_vivid->Path(), &now)) << after;
    EXPECT_EQ(now, before) << after << ": v4l2-ctl reads " << Text(now) << ", found as " << Text(before);
  }

  std::unique_ptr<tavrel_test::VividDevice> m_vivid;
};

// Each mode of the restricted set streams as asked (not adjusted), delivers the rate vivid was
// set to within 5 % (by the frames' timestamps), shows its first frame within 2 s and holds
// width x height x 2 bytes of YUYV a frame. vivid also skips a frame of its own when its thread
// runs late (a busy host holds the VM up), which fails the mode for its drops and for nothing
// else: up to three sweeps are made, and one of them must pass whole, its rates by the frames'
// count too.
TEST_F(SweepVivid, RestrictedSweepDeliversTheRatesVividWasSetTo) {
  bool clean = false;
  for (int attempt = 1; attempt <= 3 && !clean; ++attempt) {
    auto target = Target();
    SweepOptions options;
    options.seconds = 3;
    SweepEngine engine(*target, RestrictedSet(), options);
    const auto start = Clock::now();
    while (engine.Step()) {
    }
    std::printf("restricted sweep %d of %zu modes took %.1f s\n", attempt, engine.Count(),
                std::chrono::duration<double>(Clock::now() - start).count());
    ASSERT_EQ(engine.Results().size(), 6u);
    clean = engine.AllPassed();
    for (const ModeResult& r : engine.Results()) {
      SCOPED_TRACE(ModeLabel(r.asked));
      std::printf("%-24s delivered %6.2f fps (%3llu frames in %.2f s), first frame %.2f s, dropped %llu: %s\n",
                  ModeLabel(r.asked).c_str(), r.deliveredFps, static_cast<unsigned long long>(r.delivered), r.seconds,
                  r.firstFrameSeconds, static_cast<unsigned long long>(r.Dropped()), r.reason.c_str());
      EXPECT_TRUE(r.tested);
      EXPECT_FALSE(r.adjusted);
      EXPECT_EQ(r.negotiated, r.asked);
      EXPECT_DOUBLE_EQ(r.nominalFps, AskedFps(r));
      EXPECT_NEAR(r.deliveredFps, AskedFps(r), 0.05 * AskedFps(r));
      EXPECT_NEAR(r.seconds, 2.5, 0.2) << "3 s a mode, the first 0.5 s not counted";
      EXPECT_GE(r.firstFrameSeconds, 0);
      EXPECT_LT(r.firstFrameSeconds, 2);
      EXPECT_DOUBLE_EQ(r.meanBytes, 2.0 * r.asked.width * r.asked.height);
      EXPECT_EQ(r.passed, r.reason == "ok");
      if (!r.passed) {
        EXPECT_TRUE(std::regex_match(r.reason, std::regex("dropped [0-9]+ %"))) << r.reason;
      }
      if (clean) {
        EXPECT_NEAR(static_cast<double>(r.delivered) / r.seconds, AskedFps(r), 0.05 * AskedFps(r) + 1 / r.seconds);
      }
    }
  }
  EXPECT_TRUE(clean) << "vivid skipped frames in every sweep";
}

// With vivid's percentage_of_dropped_buffers at 20 every mode fails, its reason naming the
// share dropped ("dropped 20 %"), which is the share of the frames vivid skipped among those
// that were due (counted here from the figures). Over the whole sweep (about 300 frames) the
// share is near 20 %, but on a loaded machine the emulated vivid was seen to skip as few as
// 12 % of them (35 of 296), far outside the +-2.3 points chance gives: the bound only holds
// that frames were dropped and counted, not vivid's own rate.
TEST_F(SweepVivid, DroppedBuffersFailEveryModeWithTheShareDropped) {
  ASSERT_TRUE(m_vivid->Set("percentage_of_dropped_buffers", 20));
  auto target = Target();
  SweepOptions options;
  options.seconds = 3;
  SweepEngine engine(*target, RestrictedSet(), options);
  while (engine.Step()) {
  }
  std::uint64_t due = 0, skipped = 0;
  const std::regex dropped("dropped ([0-9]+) %");
  for (const ModeResult& r : engine.Results()) {
    SCOPED_TRACE(ModeLabel(r.asked));
    std::printf("%-24s delivered %llu, dropped by the device %llu, by the driver %llu: %s\n",
                ModeLabel(r.asked).c_str(), static_cast<unsigned long long>(r.delivered),
                static_cast<unsigned long long>(r.droppedByDevice), static_cast<unsigned long long>(r.droppedByDriver),
                r.reason.c_str());
    EXPECT_TRUE(r.tested);
    EXPECT_FALSE(r.passed);
    EXPECT_GT(r.droppedByDevice, 0u) << "vivid's skipped frames are the device's drops";
    const std::uint64_t all = r.delivered + r.Dropped();
    ASSERT_GT(all, 0u);
    const double share = static_cast<double>(r.Dropped()) / static_cast<double>(all);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.reason, m, dropped)) << r.reason;
    EXPECT_EQ(std::stoi(m[1]), std::lround(100 * share)) << r.reason;
    EXPECT_NEAR(share, 0.20, 0.20) << r.reason;
    due += all;
    skipped += r.Dropped();
  }
  ASSERT_GT(due, 200u);
  const double share = static_cast<double>(skipped) / static_cast<double>(due);
  EXPECT_GT(share, 0.05) << skipped << " of " << due << " frames dropped";
  EXPECT_LT(share, 0.35) << skipped << " of " << due << " frames dropped";
}

// A size vivid does not list is set to the one vivid makes of it (v4l2-ctl shows which): the
// mode is reported as adjusted to that size, and fails for it, in the engine's results and in
// --test-formats' JSON report.
TEST_F(SweepVivid, SizeVividAdjustsIsReportedAsAdjusted) {
  const CtlFormat before = Found({"YUYV", 640, 360, 25});
  ASSERT_TRUE(CtlSet(m_vivid->Path(), {"YUYV", 1000, 600, 25}));
  CtlFormat made;
  ASSERT_TRUE(CtlRead(m_vivid->Path(), &made));
  ASSERT_FALSE(made.width == 1000 && made.height == 600) << "vivid takes 1000x600 as it is";
  ASSERT_TRUE(CtlSet(m_vivid->Path(), before));

  const SweepMode asked{V4L2_PIX_FMT_YUYV, 1000, 600, {1, 25}, false};
  {
    auto target = Target();
    SweepOptions options;
    options.seconds = 1;
    SweepEngine engine(*target, {asked}, options);
    while (engine.Step()) {
    }
    const ModeResult& r = engine.Results().at(0);
    EXPECT_TRUE(r.adjusted);
    EXPECT_EQ(r.negotiated.width, static_cast<std::uint32_t>(made.width));
    EXPECT_EQ(r.negotiated.height, static_cast<std::uint32_t>(made.height));
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.reason.rfind("adjusted to YUYV " + std::to_string(made.width) + "x" + std::to_string(made.height), 0),
              0u)
        << r.reason;
  }
  ExpectAsFound(before, "after the sweep of an adjusted size");

  ASSERT_FALSE(tavrel_test::ProgramPath().empty()) << "TAVRELTEST_PROGRAM is not set (scripts/test-vivid sets it)";
  auto run = tavrel_test::Program(
      {"--test-formats", "--device", m_vivid->Path(), "--only", "YUYV:1000x600", "--seconds", "1", "--json"});
  EXPECT_EQ(run.Run(), 1) << run.err;
  const QJsonObject report = json_test::ParseObject(run.out);
  const QJsonArray modes = report["devices"][0]["modes"].toArray();
  ASSERT_EQ(modes.size(), 1) << run.out;
  const QJsonObject mode = modes[0].toObject();
  EXPECT_TRUE(mode["adjusted"].toBool()) << run.out;
  EXPECT_EQ(mode["asked"]["width"].toInt(), 1000);
  EXPECT_EQ(mode["negotiated"]["width"].toInt(), made.width) << run.out;
  EXPECT_EQ(mode["negotiated"]["height"].toInt(), made.height) << run.out;
  EXPECT_FALSE(mode["passed"].toBool());
  ExpectAsFound(before, "after --test-formats --only YUYV:1000x600");
}

// A sweep cancelled from another thread in the middle of its second mode ends within a
// grab, reports the modes after it as not tested, and leaves the device in the format and
// rate it had before (which the sweep had changed: v4l2-ctl reads the mode under test).
TEST_F(SweepVivid, CancelInTheMiddleRestoresTheFormatItHad) {
  const CtlFormat before = Found({"YUYV", 640, 480, 5});
  auto target = Target();
  SweepOptions options;
  options.seconds = 3;
  SweepEngine engine(*target, RestrictedSet(), options);
  std::thread sweep([&] {
    while (engine.Step()) {
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  CtlFormat during;
  const bool read = CtlRead(m_vivid->Path(), &during);
  const auto cancelled = Clock::now();
  engine.Cancel();
  sweep.join();
  const double took = std::chrono::duration<double>(Clock::now() - cancelled).count();
  ASSERT_TRUE(read);
  EXPECT_EQ(during, (CtlFormat{"YUYV", 320, 180, 25})) << "mid-sweep v4l2-ctl reads " << Text(during);
  EXPECT_LT(took, 1.0) << "the cancel ends the mode under test at once";
  EXPECT_TRUE(engine.Cancelled());
  const auto& results = engine.Results();
  ASSERT_EQ(results.size(), 6u);
  EXPECT_TRUE(results[0].tested);
  EXPECT_GT(results[0].delivered, 20u) << results[0].reason;
  EXPECT_TRUE(results[1].tested);
  for (std::size_t i = 2; i < results.size(); ++i) {
    EXPECT_FALSE(results[i].tested) << i;
    EXPECT_EQ(results[i].reason, "not tested: the sweep stopped before it") << i;
  }
  EXPECT_EQ(target->RestoreError(), "");
  ExpectAsFound(before, "after a cancelled sweep");
}

// --test-formats and --measure leave the device in the format and rate they found it in, read
// back with v4l2-ctl after each: a whole sweep (every rate v4l2-ctl lists for YUYV 1280x720,
// one row each, its table printed), a sweep ended by SIGTERM, and a --measure whose
// --format MJPG:640x480 vivid cannot stream. --measure --format YUYV:1280x720 without a rate
// measures at the rate the device has (10 fps, which 1280x720 offers, not vivid's lowest).
TEST_F(SweepVivid, TestFormatsAndMeasureLeaveTheDeviceAsFound) {
  ASSERT_FALSE(tavrel_test::ProgramPath().empty()) << "TAVRELTEST_PROGRAM is not set (scripts/test-vivid sets it)";
  const std::string device = m_vivid->Path();
  const CtlFormat before = Found({"YUYV", 640, 480, 25});

  const std::vector<double> rates = tavrel_test::CtlRates(device, "YUYV", 1280, 720);
  ASSERT_GE(rates.size(), 2u);
  auto sweep =
      tavrel_test::Program({"--test-formats", "--device", device, "--only", "YUYV:1280x720", "--seconds", "1"});
  const auto start = Clock::now();
  const int status = sweep.Run();
  std::printf("--test-formats --only YUYV:1280x720 --seconds 1 took %.1f s:\n%s",
              std::chrono::duration<double>(Clock::now() - start).count(), sweep.out.c_str());
  EXPECT_TRUE(status == 0 || status == 1) << status << sweep.err;
  int rows = 0;
  for (const double fps : rates) {
    char label[64];
    std::snprintf(label, sizeof label, "YUYV 1280x720 @%g fps", fps);
    const bool listed = sweep.out.find(label) != std::string::npos;
    EXPECT_TRUE(listed) << label << " missing from\n" << sweep.out;
    rows += listed;
  }
  EXPECT_EQ(rows, static_cast<int>(rates.size()));
  ExpectAsFound(before, "after --test-formats");

  auto stopped =
      tavrel_test::Program({"--test-formats", "--device", device, "--only", "YUYV:640x360", "--seconds", "2"});
  ASSERT_TRUE(stopped.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  stopped.Signal(SIGTERM);
  EXPECT_EQ(stopped.Wait(), 128 + SIGTERM) << stopped.err;
  ExpectAsFound(before, "after --test-formats ended by SIGTERM");

  auto refused = tavrel_test::Program({"--measure", "1", "--device", device, "--format", "MJPG:640x480"});
  EXPECT_EQ(refused.Run(), 1) << refused.err;
  ExpectAsFound(before, "after a failed --measure --format MJPG:640x480");

  const CtlFormat slow = Found({"YUYV", 640, 360, 10});
  auto measured = tavrel_test::Program({"--measure", "3", "--device", device, "--format", "YUYV:1280x720", "--json"});
  ASSERT_EQ(measured.Run(), 0) << measured.err;
  const QJsonObject report = json_test::ParseObject(measured.out);
  const QJsonArray formats = report["formats"].toArray();
  ASSERT_EQ(formats.size(), 1) << measured.out;
  const QJsonObject f = formats[0].toObject();
  EXPECT_EQ(f["width"].toInt(), 1280) << measured.out;
  EXPECT_EQ(f["height"].toInt(), 720) << measured.out;
  EXPECT_DOUBLE_EQ(f["nominal_fps"].toDouble(), 10) << measured.out;
  EXPECT_NEAR(f["fps"].toDouble(), 10, 0.5) << measured.out;
  ExpectAsFound(slow, "after --measure --format YUYV:1280x720");
}

}  // namespace
}  // namespace cameras::sweep
