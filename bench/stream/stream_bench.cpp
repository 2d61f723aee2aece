// The V4L2 driver's streaming thread against the grab it serves, on the kernel's virtual
// camera (run inside the vivid VM by scripts/bench; elsewhere it says so and does nothing).
//
//  1. Cost: the streaming thread's CPU time per frame it dequeues, records and queues again,
//     beside the time one grab of the same stream takes (take the newest buffer, convert it,
//     give it back). Target: under 1 %.
//  2. Age of the shown frame (buffer timestamp to the moment the grab delivers it) with the
//     continuous streaming thread, beside the earlier grab-time dequeue (each grab dequeues
//     what is ready and keeps the newest, on the same device and format). The two take turns in one
//     loop of rounds, each grabbing every 100 ms as the view does. Target: not worse.
//
// vivid stamps a buffer at the end of its frame but may hand it out before that moment; the
// benchmark sets vivid's timestamp source to "Start of Exposure" so that ages are positive.
#include "cameras/drivers/device_info.h"
#include "cameras/statistics/frame_statistics.h"
#include "cameras/v4l2/device_list.h"
#include "cameras/v4l2/device_settings.h"
#include "cameras/v4l2/frame_convert.h"
#include "cameras/v4l2/mmap_stream.h"
#include "cameras/v4l2/v4l2_capture_driver.h"
#include "cameras/v4l2/v4l2_device.h"

#include <benchmark/benchmark.h>
#include <linux/videodev2.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using cameras::statistics::MonotonicNowNs;
using namespace cameras::v4l2;
using Clock = std::chrono::steady_clock;

// Small enough for vivid to keep its 30 frames per second inside an emulated VM.
constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;
constexpr int kRounds = 6;
constexpr int kGrabsPerRound = 20;  // 2 s at the view's 100 ms

// Sets a menu control of the device by the names of the control and of its item.
bool SetMenuControl(int fd, const char* control, const char* item) {
  v4l2_queryctrl q{};
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (Ioctl(fd, VIDIOC_QUERYCTRL, &q) == 0) {
    if (std::strcmp(reinterpret_cast<const char*>(q.name), control) == 0 && q.type == V4L2_CTRL_TYPE_MENU) {
      for (__s32 i = q.minimum; i <= q.maximum; ++i) {
        v4l2_querymenu m{};
        m.id = q.id;
        m.index = static_cast<__u32>(i);
        if (Ioctl(fd, VIDIOC_QUERYMENU, &m) == 0 && std::strcmp(reinterpret_cast<const char*>(m.name), item) == 0) {
          v4l2_control c{q.id, i};
          return Ioctl(fd, VIDIOC_S_CTRL, &c) == 0;
        }
      }
    }
    q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  return false;
}

struct Totals {
  double ageMs = 0;
  double grabUs = 0;
  int grabs = 0;
};

// The streaming thread: grabs every 100 ms through the driver.
void StreamingRound(const std::string& node, Totals* totals, double* threadNsPerFrame, double* framesSeen) {
  V4l2CaptureDriver driver(node, std::make_shared<MemorySettingsStore>(), nullptr);
  if (!driver.Connect()) return;
  FormatChoice choice{V4L2_PIX_FMT_YUYV, kWidth, kHeight, {1, 30}, 24};
  driver.ApplyFormat(&choice);
  driver.Format();
  std::vector<BYTE> copy;
  const auto sink = [&](const BYTE* p, DWORD n) { copy.assign(p, p + n); };
  // Warm up: the first frames of a stream come late.
  for (int i = 0; i < 3; ++i) {
    driver.Grab(sink);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  cameras::statistics::DeviceStatistics before;
  driver.Statistics(&before);
  const std::int64_t cpuStart = driver.StreamingCpuNs();
  const auto start = Clock::now();
  for (int i = 1; i <= kGrabsPerRound; ++i) {
    const auto t0 = Clock::now();
    if (driver.Grab(sink)) {
      totals->grabUs += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      ++totals->grabs;
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
  }
  const std::int64_t cpu = driver.StreamingCpuNs() - cpuStart;
  cameras::statistics::DeviceStatistics after;
  driver.Statistics(&after);
  const auto& f = after.formats.back();
  const auto& b = before.formats.back();
  const double frames = static_cast<double>(f.delivered + f.droppedByDriver - b.delivered - b.droppedByDriver);
  *threadNsPerFrame += static_cast<double>(cpu);
  *framesSeen += frames;
  // The ages of this round's grabs: the running mean before and after, weighted.
  const double ageSum =
      f.ageMs.mean * static_cast<double>(f.ageMs.count) - b.ageMs.mean * static_cast<double>(b.ageMs.count);
  totals->ageMs += ageSum;
}

// The earlier grab-time dequeue: every buffer that is ready is dequeued, the newest kept and the
// others queued again; when none is ready it waits up to `timeoutMs` for one.
bool DequeueNewest(MmapStream& stream, int timeoutMs, MmapStream::Frame* newest) {
  newest->index = -1;
  for (int round = 0; round < 2; ++round) {
    MmapStream::Frame next;
    int r = 0;
    while ((r = stream.DequeueNext(&next)) == 1) {
      if (newest->index >= 0) stream.Requeue(newest->index);
      *newest = next;
    }
    if (r < 0) return false;
    if (newest->index >= 0) return true;
    pollfd p{stream.Fd(), POLLIN, 0};
    if (round == 0 && poll(&p, 1, timeoutMs) <= 0) return false;
  }
  return false;
}

// The earlier way: no thread, every grab dequeues what is ready and keeps the newest.
void GrabTimeRound(const std::string& node, Totals* totals) {
  Device device;
  if (!device.Open(node)) return;
  v4l2_pix_format pix{};
  pix.width = kWidth;
  pix.height = kHeight;
  pix.pixelformat = V4L2_PIX_FMT_YUYV;
  pix.field = V4L2_FIELD_ANY;
  if (!device.SetFormat(&pix)) return;
  FrameInterval interval{1, 30};
  device.SetInterval(&interval);
  FrameConverter converter;
  if (!converter.Configure({pix.pixelformat, pix.width, pix.height, pix.bytesperline, {}}, 24)) return;
  MmapStream stream;
  if (!stream.Start(device.Fd())) return;
  std::vector<std::uint8_t> out(converter.OutputBytes());
  std::vector<BYTE> copy;
  auto grab = [&](bool measure) {
    const auto t0 = Clock::now();
    MmapStream::Frame frame;
    if (!DequeueNewest(stream, 66, &frame)) return;
    converter.Convert(frame.data, frame.bytes, out.data());
    stream.Requeue(frame.index);
    const std::int64_t delivered = MonotonicNowNs();
    copy.assign(out.begin(), out.end());
    if (!measure) return;
    totals->grabUs += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    totals->ageMs += static_cast<double>(delivered - frame.timestampNs) / 1e6;
    ++totals->grabs;
  };
  for (int i = 0; i < 3; ++i) {
    grab(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto start = Clock::now();
  for (int i = 1; i <= kGrabsPerRound; ++i) {
    grab(true);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
  }
}

}  // namespace

int main() {
  const std::vector<cameras::drivers::CaptureDeviceInfo> nodes = cameras::drivers::ListCaptureDeviceInfo();
  if (nodes.empty()) {
    std::printf("bench_stream: no V4L2 capture device here; scripts/bench runs it in the vivid VM\n");
    return 0;
  }
  const std::string node = nodes.front().path;
  {
    Device d;
    if (d.Open(node)) SetMenuControl(d.Fd(), "Timestamp Source", "Start of Exposure");
  }
  Totals streaming, grabTime;
  double threadNs = 0, frames = 0;
  for (int round = 0; round < kRounds; ++round) {
    StreamingRound(node, &streaming, &threadNs, &frames);
    GrabTimeRound(node, &grabTime);
  }
  if (streaming.grabs == 0 || grabTime.grabs == 0 || frames == 0) {
    std::printf("bench_stream: no frames (streaming %d, grab-time %d)\n", streaming.grabs, grabTime.grabs);
    return 1;
  }
  const double threadUsPerFrame = threadNs / frames / 1000;
  const double grabUs = streaming.grabUs / streaming.grabs;
  const double ageStreaming = streaming.ageMs / streaming.grabs;
  const double ageGrabTime = grabTime.ageMs / grabTime.grabs;
  std::printf("YUYV %ux%u at 30 fps, %d rounds of %d grabs each way, every 100 ms\n", kWidth, kHeight, kRounds,
              kGrabsPerRound);
  std::printf("streaming thread:   %8.2f us CPU per frame (%.0f frames)\n", threadUsPerFrame, frames);
  std::printf("grab (streaming):   %8.2f us per grab (take, convert, give back)\n", grabUs);
  std::printf("grab (grab-time):   %8.2f us per grab (dequeue, convert, requeue)\n", grabTime.grabUs / grabTime.grabs);
  std::printf("ratio thread per frame / grab = %.4f (%.2f %%; target < 1 %%)\n", threadUsPerFrame / grabUs,
              100 * threadUsPerFrame / grabUs);
  std::printf("age of the shown frame: streaming %.2f ms, grab-time dequeue %.2f ms\n", ageStreaming, ageGrabTime);
  std::printf("ratio age streaming / grab-time = %.3f (target <= 1, not worse)\n", ageStreaming / ageGrabTime);
  benchmark::DoNotOptimize(frames);
  return 0;
}
