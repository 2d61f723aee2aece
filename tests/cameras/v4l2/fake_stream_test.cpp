// The V4L2 driver and its streaming thread against a device made in memory: buffers recycled
// under load, damaged buffers kept from the picture, sequence gaps counted, a stop while a
// buffer is lent, and the remembered format applied at the next connect.
#include "cameras/statistics/frame_statistics.h"
#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/mmap_stream.h"
#include "cameras/v4l2/stream_thread.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "cameras/v4l2/v4l2_device.h"
#include "cameras/v4l2/v4l2_error.h"
#include "tests/cameras/v4l2/fake_v4l2_device.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using cameras::v4l2::FormatChoice;
using cameras::v4l2::MemorySettingsStore;
using cameras::v4l2::MmapStream;
using cameras::v4l2::StreamThread;
using cameras::v4l2::V4l2CaptureDriver;
using tavrel_test::FakeV4l2Device;

constexpr unsigned kBuffers = MmapStream::kBufferCount;

// Waits up to two seconds for `done`.
template <typename Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A grey frame of luma `y` (chroma neutral) as BT.601 limited range makes it, in 0..255.
int GreyOf(int y) { return static_cast<int>(std::lround(std::clamp((y - 16) * 255.0 / 219.0, 0.0, 255.0))); }

class FakeStream : public testing::Test {
 protected:
  void SetUp() override {
    m_driver = std::make_unique<V4l2CaptureDriver>(FakeV4l2Device::kPath, m_settings, nullptr, m_device);
    ASSERT_TRUE(m_driver->Connect());
    m_driver->Format();  // grabs deliver once the format has been read
  }

  // One grab; the first byte of the picture when it delivered one, else -1.
  int Grab() {
    int first = -1;
    m_driver->Grab([&](const BYTE* pixels, DWORD bytes) {
      if (bytes > 0) first = pixels[0];
    });
    return first;
  }

  // Completes a frame once the device has a buffer to fill.
  void Complete(std::uint32_t sequence, std::uint8_t luma, std::uint32_t flags = 0) {
    ASSERT_TRUE(WaitFor([&] { return m_device.QueuedBuffers() > 0; })) << "no buffer came back to the device";
    ASSERT_TRUE(m_device.Complete(sequence, luma, flags));
  }

  cameras::statistics::FormatStatistics Current() {
    cameras::statistics::DeviceStatistics stats;
    EXPECT_TRUE(m_driver->Statistics(&stats));
    return stats.Current() ? *stats.Current() : cameras::statistics::FormatStatistics{};
  }

  FakeV4l2Device m_device;
  std::shared_ptr<MemorySettingsStore> m_settings = std::make_shared<MemorySettingsStore>();
  std::unique_ptr<V4l2CaptureDriver> m_driver;
};

TEST_F(FakeStream, BuffersComeBackToTheDeviceUnderLoad) {
  // A camera running far faster than the grabs: frames that find no buffer are lost with their
  // sequence numbers. Every buffer must keep coming back, and the counts must add up.
  constexpr std::uint32_t kFrames = 3000;
  std::atomic<bool> done{false};
  std::uint32_t lost = 0;
  std::thread camera([&] {
    for (std::uint32_t seq = 0; seq < kFrames; ++seq) {
      if (!m_device.Complete(seq, static_cast<std::uint8_t>(16 + seq % 200))) ++lost;
      if (seq % 8 == 0) std::this_thread::yield();
    }
    done = true;
  });
  unsigned shown = 0;
  while (!done) {
    if (Grab() >= 0) ++shown;
  }
  camera.join();
  // One last frame, so that the lost ones before it count as a gap.
  Complete(kFrames, 100);
  ASSERT_TRUE(WaitFor([&] { return Grab() == GreyOf(100); }));
  ASSERT_TRUE(WaitFor([&] { return m_device.QueuedBuffers() == kBuffers; }))
      << m_device.QueuedBuffers() << " of " << kBuffers << " buffers are back with the device";
  EXPECT_EQ(m_device.RefusedQueues(), 0u) << "a buffer was queued twice";
  EXPECT_GT(shown, 0u);
  const auto stats = Current();
  EXPECT_EQ(stats.delivered + stats.droppedByDevice, kFrames + 1);
  EXPECT_EQ(stats.droppedByDevice, lost);
  EXPECT_EQ(stats.droppedByDriver, 0u);
}

TEST_F(FakeStream, DamagedBufferNeverReachesThePicture) {
  Complete(0, 50);
  ASSERT_TRUE(WaitFor([&] { return Grab() == GreyOf(50); }));
  Complete(1, 200, V4L2_BUF_FLAG_ERROR);
  ASSERT_TRUE(WaitFor([&] { return m_device.QueuedBuffers() == kBuffers; }));
  // The damaged frame is the newest the device made, but no grab may show it.
  EXPECT_EQ(Grab(), -1);
  Complete(2, 120);
  ASSERT_TRUE(WaitFor([&] { return Grab() == GreyOf(120); }));
  const auto stats = Current();
  EXPECT_EQ(stats.delivered, 2u);
  EXPECT_EQ(stats.droppedByDriver, 1u);
  EXPECT_EQ(stats.droppedByDevice, 0u);
}

TEST_F(FakeStream, SequenceGapsCountAsDroppedByTheDevice) {
  // Sequence numbers with gaps of 2 and 3 frames, and one of none.
  for (const std::uint32_t seq : {0u, 1u, 2u, 5u, 6u, 10u}) {
    Complete(seq, 80);
    ASSERT_TRUE(WaitFor([&] { return m_device.ReadyBuffers() == 0; }));
  }
  ASSERT_TRUE(WaitFor([&] { return Current().delivered == 6; }));
  EXPECT_EQ(Current().droppedByDevice, 5u);
}

TEST_F(FakeStream, RememberedFormatIsAppliedAtTheNextConnect) {
  FormatChoice slow{V4L2_PIX_FMT_YUYV, 64, 48, {1, 15}, 24};
  ASSERT_EQ(m_driver->ApplyFormat(&slow), "");
  m_driver->Disconnect();
  {
    // Another program sets the device to its other size and rate.
    cameras::v4l2::Device other(m_device);
    ASSERT_TRUE(other.Open(FakeV4l2Device::kPath));
    v4l2_pix_format pix{};
    pix.width = 32;
    pix.height = 24;
    pix.pixelformat = V4L2_PIX_FMT_YUYV;
    ASSERT_TRUE(other.SetFormat(&pix));
    cameras::v4l2::FrameInterval rate{1, 30};
    ASSERT_TRUE(other.SetInterval(&rate));
  }
  ASSERT_EQ(m_device.Format().width, 32u);
  V4l2CaptureDriver again(FakeV4l2Device::kPath, m_settings, nullptr, m_device);
  ASSERT_TRUE(again.Connect());
  EXPECT_EQ(m_device.Format().width, 64u);
  EXPECT_EQ(m_device.Format().height, 48u);
  EXPECT_EQ(m_device.Interval().denominator, 15u);
  EXPECT_EQ(again.CurrentChoice(), slow);
}

// A format change whose buffer request, buffer queueing or stream start is refused once is
// tried once more and takes effect without a word; refused on both tries (the buffer request
// on the first, the stream start on the second), it is reported and the previous format
// streams on.
TEST_F(FakeStream, OneRefusedStartCallWhileSettingAFormatIsRetried) {
  const FormatChoice start = m_driver->CurrentChoice();
  ASSERT_EQ(start.width, 64u);
  FormatChoice sizes[2] = {{V4L2_PIX_FMT_YUYV, 32, 24, {1, 30}, 24}, start};
  int next = 0;
  for (const unsigned long request : {VIDIOC_REQBUFS, VIDIOC_QBUF, VIDIOC_STREAMON}) {
    SCOPED_TRACE(request == VIDIOC_REQBUFS ? "REQBUFS" : request == VIDIOC_QBUF ? "QBUF" : "STREAMON");
    FormatChoice wanted = sizes[next];
    const FormatChoice asked = wanted;
    m_device.FailNext(request, EINVAL);
    EXPECT_EQ(m_driver->ApplyFormat(&wanted), "");
    EXPECT_EQ(m_driver->CurrentChoice(), asked);
    EXPECT_EQ(m_device.Format().width, asked.width);
    EXPECT_TRUE(m_device.Streaming());
    next = 1 - next;
  }

  const FormatChoice before = m_driver->CurrentChoice();
  FormatChoice wanted = sizes[next];
  m_device.FailNext(VIDIOC_REQBUFS, EINVAL);
  m_device.FailNext(VIDIOC_STREAMON, EINVAL);
  const std::string message = m_driver->ApplyFormat(&wanted);
  EXPECT_NE(message.find("refused"), std::string::npos) << message;
  EXPECT_NE(message.find("VIDIOC_STREAMON"), std::string::npos) << message;
  EXPECT_NE(message.find("previous format is still in use"), std::string::npos) << message;
  EXPECT_EQ(m_driver->CurrentChoice(), before);
  EXPECT_EQ(wanted, before) << "the dialog shows what is in effect";
  EXPECT_EQ(m_device.Format().width, before.width);
  EXPECT_TRUE(m_device.Streaming());
}

// Which refusals are worth one more try: those of the calls that start a stream, unless the
// device is gone.
TEST(V4l2Failures, OnlyAStartCallThatFoundTheDeviceThereMayPassOnRetry) {
  using cameras::v4l2::Call;
  struct Case {
    Call call;
    int err;
    bool retry;
  };
  const Case cases[] = {
      {Call::kRequestBuffers, EBUSY, true}, {Call::kQueueBuffer, EINVAL, true},    {Call::kStreamOn, EIO, true},
      {Call::kStreamOn, ENODEV, false},     {Call::kRequestBuffers, ENXIO, false}, {Call::kQueueBuffer, ENOENT, false},
      {Call::kSetFormat, EBUSY, false},     {Call::kSetParameters, EINVAL, false}, {Call::kOpen, EBUSY, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cameras::v4l2::MayPassOnRetry({c.call, c.err}), c.retry)
        << cameras::v4l2::CallName(c.call) << " " << c.err;
  }
}

TEST_F(FakeStream, UnpluggedDeviceIsReportedGone) {
  Complete(0, 50);
  ASSERT_TRUE(WaitFor([&] { return Grab() == GreyOf(50); }));
  m_device.Unplug();
  EXPECT_EQ(Grab(), -1);
  cameras::statistics::DeviceStatistics stats;
  ASSERT_TRUE(m_driver->Statistics(&stats));
  EXPECT_EQ(stats.state, cameras::statistics::DeviceState::kGone);
  EXPECT_EQ(stats.disconnects, 1u);
  // Gone and not back: every later grab says it delivered nothing, at once.
  for (int i = 0; i < 3; ++i) {
    bool called = false;
    EXPECT_FALSE(m_driver->Grab([&](const BYTE*, DWORD) { called = true; })) << i;
    EXPECT_FALSE(called) << i;
  }
}

std::atomic<int> g_signalsSeen{0};
void CountSignal(int) { g_signalsSeen.fetch_add(1); }

// A signal that lands on the streaming thread while it waits for a frame (poll returns EINTR:
// a profiler's, a debugger's, a terminal resize) is not a failure: streaming goes on, several
// times over, and every frame after it is shown.
TEST_F(FakeStream, ASignalWhileWaitingForAFrameIsNoFailure) {
  Complete(0, 40);
  ASSERT_TRUE(WaitFor([&] { return Grab() == GreyOf(40); }));
  struct sigaction count {
  }, previous{};
  count.sa_handler = CountSignal;
  sigemptyset(&count.sa_mask);
  count.sa_flags = 0;  // no SA_RESTART, and poll is never restarted anyway
  ASSERT_EQ(::sigaction(SIGUSR1, &count, &previous), 0);
  // Blocked here, so that the process's signal goes to the streaming thread.
  sigset_t usr1, saved;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &saved), 0);
  g_signalsSeen = 0;
  constexpr std::uint8_t kLumas[] = {50, 100, 120, 200, 150};
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(WaitFor([&] { return m_device.QueuedBuffers() == kBuffers; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // back in poll
    ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
    ASSERT_TRUE(WaitFor([&] { return g_signalsSeen.load() == round; }));
    const std::uint8_t luma = kLumas[round - 1];
    Complete(static_cast<std::uint32_t>(round), luma);
    EXPECT_TRUE(WaitFor([&] { return Grab() == GreyOf(luma); })) << "streaming stopped at the signal";
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::sigaction(SIGUSR1, &previous, nullptr);
  const auto stats = Current();
  EXPECT_EQ(stats.delivered, 6u);
  cameras::statistics::DeviceStatistics device;
  ASSERT_TRUE(m_driver->Statistics(&device));
  EXPECT_EQ(device.disconnects, 0u);
}

// The streaming thread alone, for what happens to a buffer lent to a grab.
class LentBuffer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_node.Open(FakeV4l2Device::kPath));
    ASSERT_TRUE(m_stream.Start(m_node.Fd()));
    ASSERT_TRUE(m_thread.Start(m_stream, 0));
  }
  void TearDown() override { m_thread.Stop(); }

  StreamThread::Take TakeFrame(StreamThread::Taken* taken, std::uint32_t sequence) {
    EXPECT_TRUE(m_device.Complete(sequence, 60));
    return m_thread.TakeNewest(1000, taken);
  }

  FakeV4l2Device m_device;
  cameras::v4l2::Device m_node{m_device};
  MmapStream m_stream{m_device};
  StreamThread m_thread;
};

TEST_F(LentBuffer, StopQueuesTheLentBufferAndTheLateGiveBackDoesNothing) {
  StreamThread::Taken taken;
  ASSERT_EQ(TakeFrame(&taken, 0), StreamThread::Take::kFrame);
  ASSERT_TRUE(taken.buffer.Holds());
  ASSERT_EQ(m_device.QueuedBuffers(), kBuffers - 1);
  m_thread.Stop();
  EXPECT_EQ(m_device.QueuedBuffers(), kBuffers) << "the lent buffer stayed out of the device's queue";
  // A new run of the thread lends the same buffer again; then the guard of the old run ends.
  ASSERT_TRUE(m_thread.Start(m_stream, 0));
  StreamThread::Taken next;
  std::uint32_t sequence = 1;
  for (unsigned i = 0; i <= kBuffers; ++i) {
    ASSERT_EQ(TakeFrame(&next, sequence++), StreamThread::Take::kFrame);
    if (next.frame.index == taken.frame.index) break;
    next.buffer.GiveBack();
    ASSERT_TRUE(WaitFor([&] { return m_device.QueuedBuffers() == kBuffers; }));
  }
  ASSERT_EQ(next.frame.index, taken.frame.index);
  taken.buffer.GiveBack();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(m_device.RefusedQueues(), 0u) << "the lent buffer was queued a second time";
  EXPECT_EQ(m_device.QueuedBuffers(), kBuffers - 1) << "the old guard gave back the new run's buffer";
  // The new run's buffer is still lent: no second frame until it is back.
  StreamThread::Taken third;
  const std::uint32_t kept = sequence;
  EXPECT_NE(TakeFrame(&third, kept), StreamThread::Take::kFrame);
  next.buffer.GiveBack();
  // That frame is kept for the next take; every other buffer is back with the device.
  EXPECT_TRUE(WaitFor([&] { return m_device.QueuedBuffers() == kBuffers - 1; }));
  EXPECT_EQ(m_thread.TakeNewest(0, &third), StreamThread::Take::kFrame);
  EXPECT_EQ(third.frame.sequence, kept);
  EXPECT_EQ(m_device.RefusedQueues(), 0u);
}

TEST_F(LentBuffer, GoesBackWhenTheGrabThrows) {
  try {
    StreamThread::Taken taken;
    ASSERT_EQ(TakeFrame(&taken, 0), StreamThread::Take::kFrame);
    throw std::runtime_error("conversion failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(WaitFor([&] { return m_device.QueuedBuffers() == kBuffers; }))
      << "the buffer of a grab that threw never came back";
  // And the thread lends again.
  StreamThread::Taken next;
  EXPECT_EQ(TakeFrame(&next, 1), StreamThread::Take::kFrame);
}

TEST_F(LentBuffer, NoSecondFrameWhileOneIsLent) {
  StreamThread::Taken taken;
  ASSERT_EQ(TakeFrame(&taken, 0), StreamThread::Take::kFrame);
  StreamThread::Taken second;
  EXPECT_NE(TakeFrame(&second, 1), StreamThread::Take::kFrame);
  EXPECT_FALSE(second.buffer.Holds());
}

}  // namespace
