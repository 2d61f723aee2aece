// A V4L2 capture device in memory, behind the driver's DeviceIo seam.
//
// It answers enough of the V4L2 API for the driver and its streaming thread to run without a
// kernel device: one YUYV camera with two discrete sizes and two rates, one input, no
// controls, and mmap streaming with a real buffer queue. The test plays the camera: each
// Complete() fills the oldest queued buffer the way a sensor would, and a frame that finds no
// queued buffer is lost with its sequence number, as on a real device. The descriptor is an
// eventfd, readable while a completed buffer waits, so poll(2) works on it unchanged.
#pragma once

#include "cameras/v4l2/device_io.h"

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel_test {

class FakeV4l2Device final : public cameras::v4l2::DeviceIo {
 public:
  static constexpr const char* kPath = "/fake/video0";
  // The sizes it offers (the first is its start-up format) and its rates.
  static constexpr std::uint32_t kSizes[2][2] = {{64, 48}, {32, 24}};
  static constexpr std::uint32_t kRates[2] = {30, 15};

  FakeV4l2Device();
  ~FakeV4l2Device() override;
  FakeV4l2Device(const FakeV4l2Device&) = delete;
  FakeV4l2Device& operator=(const FakeV4l2Device&) = delete;

  // DeviceIo: only kPath opens (ENOENT otherwise), once at a time (EBUSY).
  int Open(const std::string& path) override;
  void Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  void* Map(int fd, std::size_t length, std::int64_t offset) override;
  void Unmap(void* address, std::size_t length) override;

  // The camera side. Fills the oldest queued buffer with the frame numbered `sequence`, every
  // luma byte `luma` and every chroma byte 128, flagged with `flags` (V4L2_BUF_FLAG_ERROR for
  // a damaged frame), and makes it ready to dequeue. False when no buffer was queued or the
  // device is not streaming: the frame is lost.
  bool Complete(std::uint32_t sequence, std::uint8_t luma, std::uint32_t flags = 0);
  // Every later call fails with ENODEV; a waiting poll wakes.
  void Unplug();
  // The next `request` fails once with `err` (VIDIOC_REQBUFS: the next that asks for buffers).
  void FailNext(unsigned long request, int err);

  // What the device holds now.
  unsigned QueuedBuffers() const;  // owned by the device, waiting to be filled
  unsigned ReadyBuffers() const;   // filled, waiting to be dequeued
  unsigned BufferCount() const;    // allocated by the last REQBUFS
  unsigned RefusedQueues() const;  // QBUFs of a buffer the device already owned, or unknown
  bool Streaming() const;
  v4l2_pix_format Format() const;
  v4l2_fract Interval() const;

 private:
  struct Buffer {
    std::vector<std::uint8_t> memory;
    std::uint32_t bytesUsed = 0;
    std::uint32_t flags = 0;
    std::uint32_t sequence = 0;
    timeval timestamp{};
    enum class Where { kApp, kQueued, kReady } where = Where::kApp;
  };
  int Handle(unsigned long request, void* arg);  // under m_mutex
  void SetReadable(bool readable);               // under m_mutex
  void Adjust(v4l2_pix_format* pix) const;

  mutable std::mutex m_mutex;
  int m_fd = -1;  // the eventfd handed out
  bool m_open = false;
  bool m_gone = false;
  bool m_streaming = false;
  v4l2_pix_format m_format{};
  v4l2_fract m_interval{1, 30};
  std::vector<Buffer> m_buffers;
  std::deque<int> m_queued;
  std::deque<int> m_ready;
  unsigned m_refused = 0;
  std::map<unsigned long, int> m_failNext;
};

}  // namespace tavrel_test
