// A sweep over a borrowed V4L2 driver (what the Test Formats window runs on), against a camera
// made in memory: each mode is set on the driver, which keeps streaming, the program is told of
// every format change, and the format and rate the camera had are back at the end, whether the
// run finished or was cancelled; a driver taken away in the middle ends the run as gone.
#include "cameras/sweep/driver_sweep_target.h"
#include "cameras/sweep/sweep_engine.h"
#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "tests/cameras/v4l2/fake_v4l2_device.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using cameras::sweep::DriverSweepTarget;
using cameras::sweep::LentDriver;
using cameras::sweep::SweepEngine;
using cameras::sweep::SweepMode;
using tavrel_test::FakeV4l2Device;

class LentDriverSweep : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_driver.Connect());
    m_driver.Format();
    // The camera side: a frame every 20 ms (the device keeps a rate of its own only in name).
    m_camera = std::thread([this] {
      std::uint32_t sequence = 0;
      while (!m_stop) {
        m_device.Complete(sequence++, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  void TearDown() override {
    m_stop = true;
    m_camera.join();
  }

  LentDriver Lend() {
    return {[this]() -> platform::capture::CaptureDriver* { return m_taken ? nullptr : &m_driver; },
            [this](const platform::capture::FrameSink& sink) { m_driver.Grab(sink); },
            [this] {
              ++m_formatChanges;
              m_driver.Format();  // as the program does: it reads the new format
            }};
  }

  // The camera's two sizes at its lower rate, in its order (it starts in the first size at the
  // higher rate).
  static std::vector<SweepMode> Modes() {
    std::vector<SweepMode> modes;
    for (const auto& size : FakeV4l2Device::kSizes) {
      modes.push_back({V4L2_PIX_FMT_YUYV, size[0], size[1], {1, FakeV4l2Device::kRates[1]}, false});
    }
    return modes;
  }

  // The camera is as it was at the start: its first size, at its first rate, streaming.
  void ExpectAsFound() {
    EXPECT_EQ(m_device.Format().width, FakeV4l2Device::kSizes[0][0]);
    EXPECT_EQ(m_device.Format().height, FakeV4l2Device::kSizes[0][1]);
    EXPECT_EQ(m_device.Interval().numerator, 1u);
    EXPECT_EQ(m_device.Interval().denominator, FakeV4l2Device::kRates[0]);
    EXPECT_TRUE(m_driver.IsStreaming());
    EXPECT_TRUE(m_device.Streaming());
  }

  static void Run(SweepEngine& engine) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine.Poll()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run does not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  FakeV4l2Device m_device;
  cameras::v4l2::V4l2CaptureDriver m_driver{FakeV4l2Device::kPath,
                                            std::make_shared<cameras::v4l2::MemorySettingsStore>(), nullptr, m_device};
  std::thread m_camera;
  std::atomic<bool> m_stop{false};
  bool m_taken = false;
  int m_formatChanges = 0;
};

TEST_F(LentDriverSweep, SetsEachModeAndPutsTheCameraBack) {
  DriverSweepTarget target(FakeV4l2Device::kPath, Lend());
  cameras::sweep::SweepOptions options;
  options.seconds = 1;
  SweepEngine engine(target, Modes(), options);
  using Seen = std::pair<std::uint32_t, std::uint32_t>;  // width, frames a second
  std::vector<Seen> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (engine.Poll()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    const Seen now{m_device.Format().width, m_device.Interval().denominator};
    if (seen.empty() || seen.back() != now) seen.push_back(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Each mode streamed in turn: the first size at the lower rate, then the second.
  EXPECT_EQ(seen, (std::vector<Seen>{{FakeV4l2Device::kSizes[0][0], FakeV4l2Device::kRates[1]},
                                     {FakeV4l2Device::kSizes[1][0], FakeV4l2Device::kRates[1]}}));
  ASSERT_EQ(engine.Results().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& r = engine.Results()[i];
    SCOPED_TRACE(i);
    EXPECT_TRUE(r.tested);
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_FALSE(r.adjusted);
    EXPECT_EQ(r.negotiated.width, FakeV4l2Device::kSizes[i][0]);
    EXPECT_DOUBLE_EQ(r.nominalFps, FakeV4l2Device::kRates[1]);
    EXPECT_GT(r.delivered, 0u);
  }
  EXPECT_GE(m_formatChanges, 3) << "two modes and the format put back";
  EXPECT_TRUE(target.RestoreError().empty()) << target.RestoreError();
  ExpectAsFound();
}

TEST_F(LentDriverSweep, ACancelPutsTheCameraBack) {
  DriverSweepTarget target(FakeV4l2Device::kPath, Lend());
  cameras::sweep::SweepOptions options;
  options.seconds = 30;
  SweepEngine engine(target, Modes(), options);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(engine.Poll());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(m_device.Interval().denominator, FakeV4l2Device::kRates[1]) << "the first mode is under test";
  engine.Cancel();
  Run(engine);
  EXPECT_TRUE(engine.Cancelled());
  EXPECT_FALSE(engine.Results()[1].tested);
  ExpectAsFound();
}

TEST_F(LentDriverSweep, ADriverTakenAwayEndsTheRunAsGone) {
  DriverSweepTarget target(FakeV4l2Device::kPath, Lend());
  cameras::sweep::SweepOptions options;
  options.seconds = 30;
  SweepEngine engine(target, Modes(), options);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(engine.Poll());
  m_taken = true;  // another device was connected: the lent driver is no longer the program's
  Run(engine);
  EXPECT_TRUE(engine.DeviceGone());
  EXPECT_TRUE(engine.Results()[0].deviceGone);
  EXPECT_FALSE(target.RestoreError().empty()) << "nothing could be put back";
}

// What a double-click on a row does: the camera streams that mode from then on; a mode it
// cannot stream is said, and the pattern (no V4L2 driver) has no other mode.
TEST_F(LentDriverSweep, ApplyModeSwitchesTheCameraToTheMode) {
  const SweepMode second = Modes()[1];
  SweepMode negotiated;
  EXPECT_EQ(cameras::sweep::ApplyMode(m_driver, second, &negotiated), "");
  EXPECT_EQ(negotiated, second);
  EXPECT_EQ(m_device.Format().width, FakeV4l2Device::kSizes[1][0]);
  EXPECT_EQ(m_device.Interval().denominator, FakeV4l2Device::kRates[1]);
  EXPECT_TRUE(m_driver.IsStreaming());
  SweepMode unknown = second;
  unknown.width = 1000;  // the device offers its nearest size instead: not this mode
  EXPECT_NE(cameras::sweep::ApplyMode(m_driver, unknown), "");
  EXPECT_EQ(m_device.Format().width, FakeV4l2Device::kSizes[1][0]) << "the mode before stays";
}

}  // namespace
