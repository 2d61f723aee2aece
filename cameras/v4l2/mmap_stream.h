// Memory-mapped streaming on one capture node: the buffers, dequeuing and queuing them.
// Single-planar and multi-planar nodes alike: each plane of a multi-planar buffer is mapped
// on its own, and a frame carries every plane. The streaming thread (stream_thread.h) is
// its one user while it streams.
#pragma once

#include "cameras/v4l2/device_io.h"
#include "cameras/v4l2/v4l2_error.h"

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
  // Every call goes through `io`, which must be the one the descriptor was opened with.
  explicit MmapStream(DeviceIo& io = SystemDeviceIo()) : m_io(io) {}
  ~MmapStream();
  MmapStream(const MmapStream&) = delete;
  MmapStream& operator=(const MmapStream&) = delete;

  // Requests, maps and queues the buffers on `fd` and starts streaming. On failure nothing
  // is left allocated, and Error()/LastFailure() say which step failed.
  // `bufferType` is V4L2_BUF_TYPE_VIDEO_CAPTURE or V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE.
  bool Start(int fd, std::uint32_t bufferType = V4L2_BUF_TYPE_VIDEO_CAPTURE);
  // Stops streaming and releases the buffers. Safe when the device is already gone.
  void Stop();
  bool IsStreaming() const { return m_streaming; }

  // Queues buffer `index` again. A buffer the device refuses is kept for RequeuePending().
  // Returns 0 or the errno of the failure.
  int Requeue(int index);

  // Dequeues one ready buffer without waiting. 1: `frame` holds it, 0: none is ready,
  // -1: error (see LastFailure()). The buffer stays out of the device's queue until Requeue().
  int DequeueNext(Frame* frame);
  // Queues again the buffers the device refused earlier; false when the stream cannot go on.
  bool RequeuePending();
  int Fd() const { return m_fd; }

  // Buffers currently owned by the device.
  unsigned Queued() const { return m_queued; }
  // QBUFs the device refused since Start() (those buffers were queued again later).
  unsigned RefusedRequeues() const { return m_refusedRequeues; }

  const std::string& Error() const { return m_error; }
  const Failure& LastFailure() const { return m_failure; }
  int LastErrno() const { return m_failure.err; }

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
  // Records errno as `call`'s failure.
  bool Fail(Call call);
  void Release();

  DeviceIo& m_io;
  int m_fd = -1;
  std::uint32_t m_type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  bool m_streaming = false;
  std::vector<Buffer> m_buffers;
  std::vector<int> m_pending;  // dequeued buffers the device refused to take back
  unsigned m_queued = 0;
  unsigned m_refusedRequeues = 0;
  std::string m_error;
  Failure m_failure;
};

}  // namespace cameras::v4l2
