// Memory-mapped streaming on one capture node: the buffers, and taking the newest frame.
// Single-planar and multi-planar nodes alike: each plane of a multi-planar buffer is mapped
// on its own, and a frame carries every plane.
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cameras::v4l2 {

class MmapStream {
 public:
  // Buffers requested from the device: enough for the camera to keep filling while one is
  // converted, few enough to keep memory and latency low.
  static constexpr unsigned kBufferCount = 4;
  // Planes a buffer can have (VIDEO_MAX_PLANES).
  static constexpr unsigned kMaxPlanes = 8;

  struct Plane {
    const std::uint8_t* data = nullptr;
    std::size_t bytes = 0;  // bytes the device filled after the plane's data offset
  };
  struct Frame {
    int index = -1;
    const std::uint8_t* data = nullptr;  // the first plane
    std::size_t bytes = 0;               // bytes the device filled, never more than the mapping
    Plane planes[kMaxPlanes];
    unsigned planeCount = 0;
    std::uint32_t flags = 0;
    std::uint32_t sequence = 0;
    // When the device completed the buffer, in nanoseconds of the monotonic clock; the
    // moment it was dequeued for a device that stamps its buffers some other way.
    std::int64_t timestampNs = 0;
  };
  enum class Wait { kFrame, kTimeout, kError };

  MmapStream() = default;
  ~MmapStream();
  MmapStream(const MmapStream&) = delete;
  MmapStream& operator=(const MmapStream&) = delete;

  // Requests, maps and queues the buffers on `fd` and starts streaming. On failure nothing
  // is left allocated, and Error()/LastErrno() say which step failed.
  // `bufferType` is V4L2_BUF_TYPE_VIDEO_CAPTURE or V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE.
  bool Start(int fd, std::uint32_t bufferType = V4L2_BUF_TYPE_VIDEO_CAPTURE);
  // Stops streaming and releases the buffers. Safe when the device is already gone.
  void Stop();
  bool IsStreaming() const { return m_streaming; }

  // Dequeues every buffer that is ready, keeps the newest and queues the others again. When
  // none is ready, waits up to `timeoutMs` for one. The frame's buffer must be handed back
  // with Requeue(). kError means the stream or the device failed (see LastErrno()).
  Wait DequeueNewest(int timeoutMs, Frame* frame);
  // Queues buffer `index` again. A buffer the device refuses is retried at the next
  // DequeueNewest. Returns 0 or the errno of the failure.
  int Requeue(int index);

  // For a streaming thread: dequeues one ready buffer without waiting. 1: `frame` holds
  // it, 0: none is ready, -1: error (see LastErrno()).
  int DequeueNext(Frame* frame) { return DequeueOne(frame); }
  // Queues again the buffers the device refused earlier; false when the device failed.
  bool RequeuePending();
  int Fd() const { return m_fd; }

  // For tests and diagnostics: buffers dequeued by the last DequeueNewest, and buffers
  // currently owned by the device.
  unsigned LastDequeued() const { return static_cast<unsigned>(m_lastSequences.size()); }
  // Sequence numbers of those buffers, in the order they were dequeued.
  const std::vector<std::uint32_t>& LastSequences() const { return m_lastSequences; }
  unsigned Queued() const { return m_queued; }
  // QBUFs the device refused since Start() (those buffers were queued again later).
  unsigned RefusedRequeues() const { return m_refusedRequeues; }

  const std::string& Error() const { return m_error; }
  int LastErrno() const { return m_errno; }

 private:
  struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;
  };
  struct Buffer {
    std::vector<Mapping> planes;
  };
  bool MultiPlanar() const;
  // A v4l2_buffer of this stream's type for buffer `index`, pointing at `planes` (room for
  // kMaxPlanes) when the stream is multi-planar.
  void Describe(void* v4l2Buffer, void* planes, int index) const;
  bool Fail(const std::string& what);
  void Release();
  // 1: dequeued into `frame`, 0: none ready, -1: error.
  int DequeueOne(Frame* frame);

  int m_fd = -1;
  std::uint32_t m_type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  bool m_streaming = false;
  std::vector<Buffer> m_buffers;
  std::vector<int> m_pending;  // dequeued buffers the device refused to take back
  unsigned m_queued = 0;
  unsigned m_refusedRequeues = 0;
  std::vector<std::uint32_t> m_lastSequences;
  std::string m_error;
  int m_errno = 0;
};

}  // namespace cameras::v4l2
