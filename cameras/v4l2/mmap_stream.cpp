/*
 * Runs the V4L2 streaming cycle on one descriptor: Start requests, maps and queues the buffers and
 * switches the stream on, DequeueNext lends a filled buffer to the caller, and Requeue hands it
 * back. A refused buffer waits in m_pending until RequeuePending tries it again. Release undoes
 * Start in reverse and serves Stop, the destructor and a failed Start alike. A frame points
 * straight into the mappings, so its data must not be used after its buffer is requeued or the
 * stream is stopped.
 */
#include "cameras/v4l2/mmap_stream.h"

#include "cameras/statistics/frame_statistics.h"
#include "cameras/v4l2/v4l2_device.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cameras::v4l2 {

MmapStream::~MmapStream() { Stop(); }

// Call it straight after the failing call, before anything else can overwrite errno. The constant
// false lets callers write ok = Fail(...).
bool MmapStream::Fail(Call call) {
  m_failure = {call, errno};
  m_error = FailureText(m_failure);
  return false;
}

bool MmapStream::MultiPlanar() const { return m_type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE; }

void MmapStream::Describe(void* v4l2Buffer, void* planes, int index) const {
  auto* buf = static_cast<v4l2_buffer*>(v4l2Buffer);
  *buf = {};
  buf->type = m_type;
  buf->memory = V4L2_MEMORY_MMAP;
  buf->index = static_cast<__u32>(std::max(index, 0));
  if (MultiPlanar()) {
    std::memset(planes, 0, sizeof(v4l2_plane) * kMaxPlanes);
    buf->m.planes = static_cast<v4l2_plane*>(planes);
    // For multi-planar buffers, length is the number of entries in the plane array, not a byte
    // count.
    buf->length = kMaxPlanes;
  }
}

bool MmapStream::Start(int fd, std::uint32_t bufferType) {
  // Restarting first gives up the previous stream's buffers, while the old descriptor and type are
  // still known.
  Stop();
  m_fd = fd;
  m_type = bufferType;
  m_error.clear();
  m_failure = {};
  v4l2_requestbuffers req{};
  req.count = kBufferCount;
  req.type = m_type;
  req.memory = V4L2_MEMORY_MMAP;
  if (m_io.Ioctl(m_fd, VIDIOC_REQBUFS, &req) != 0) {
    Fail(Call::kRequestBuffers);
    m_fd = -1;
    return false;
  }
  // The driver may change count to what it can give, so the loops below go by req.count and
  // m_buffers.size(), not kBufferCount.
  if (req.count == 0) {
    m_failure = {Call::kRequestBuffers, ENOMEM};
    m_error = "the device gave no buffers";
    m_fd = -1;
    return false;
  }
  bool ok = true;
  for (__u32 i = 0; ok && i < req.count; ++i) {
    v4l2_buffer buf{};
    v4l2_plane planes[kMaxPlanes];
    Describe(&buf, planes, static_cast<int>(i));
    if (m_io.Ioctl(m_fd, VIDIOC_QUERYBUF, &buf) != 0) {
      ok = Fail(Call::kQueryBuffer);
      break;
    }
    // Offsets and lengths of each plane: one for a single-planar buffer.
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    if (MultiPlanar()) {
      for (__u32 p = 0; p < std::min<__u32>(buf.length, kMaxPlanes); ++p) {
        parts.push_back({planes[p].m.mem_offset, planes[p].length});
      }
    } else {
      parts.push_back({buf.m.offset, buf.length});
    }
    // Added before its planes are mapped, so that when a later plane fails, Release still finds
    // and unmaps the earlier ones.
    m_buffers.push_back({});
    for (const auto& [offset, length] : parts) {
      void* address = m_io.Map(m_fd, length, static_cast<std::int64_t>(offset));
      if (address == MAP_FAILED) {
        ok = Fail(Call::kMap);
        break;
      }
      m_buffers.back().planes.push_back({address, length});
    }
  }
  // Queuing waits until every buffer is mapped, and streaming starts only once all of them are
  // queued.
  for (std::size_t i = 0; ok && i < m_buffers.size(); ++i) {
    v4l2_buffer buf{};
    v4l2_plane planes[kMaxPlanes];
    Describe(&buf, planes, static_cast<int>(i));
    if (m_io.Ioctl(m_fd, VIDIOC_QBUF, &buf) != 0) {
      ok = Fail(Call::kQueueBuffer);
      break;
    }
    ++m_queued;
  }
  int type = static_cast<int>(m_type);
  if (ok && m_io.Ioctl(m_fd, VIDIOC_STREAMON, &type) != 0) ok = Fail(Call::kStreamOn);
  if (!ok) {
    const std::string error = m_error;
    const Failure failure = m_failure;
    Release();
    m_error = error;
    m_failure = failure;
    return false;
  }
  m_streaming = true;
  return true;
}

void MmapStream::Stop() { Release(); }

void MmapStream::Release() {
  // m_fd doubles as the "something to release" mark, which makes a second Stop, or the destructor
  // after Stop, do nothing.
  if (m_fd < 0) return;
  if (m_streaming) {
    int type = static_cast<int>(m_type);
    m_io.Ioctl(m_fd, VIDIOC_STREAMOFF, &type);  // fails harmlessly when the device is gone
  }
  // Unmapping comes before the request for zero buffers, because a driver may refuse to free
  // buffers that are still mapped.
  for (const Buffer& b : m_buffers) {
    for (const Mapping& m : b.planes) m_io.Unmap(m.address, m.length);
  }
  if (!m_buffers.empty()) {
    // Frees the buffers now rather than when the descriptor closes, so that the next
    // format can be set on the same descriptor.
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = m_type;
    req.memory = V4L2_MEMORY_MMAP;
    m_io.Ioctl(m_fd, VIDIOC_REQBUFS, &req);
  }
  m_buffers.clear();
  m_pending.clear();
  m_queued = 0;
  m_refusedRequeues = 0;
  m_streaming = false;
  m_fd = -1;
}

int MmapStream::Requeue(int index) {
  // A bad index is only returned as EINVAL; it is neither recorded in LastFailure() nor kept for a
  // retry.
  if (index < 0 || index >= static_cast<int>(m_buffers.size())) return EINVAL;
  v4l2_buffer buf{};
  v4l2_plane planes[kMaxPlanes];
  Describe(&buf, planes, index);
  if (m_io.Ioctl(m_fd, VIDIOC_QBUF, &buf) != 0) {
    Fail(Call::kQueueBuffer);
    ++m_refusedRequeues;
    // An index is listed once at most, since queuing the same buffer twice would fail.
    if (std::find(m_pending.begin(), m_pending.end(), index) == m_pending.end()) {
      m_pending.push_back(index);
    }
    return m_failure.err;
  }
  ++m_queued;
  return 0;
}

bool MmapStream::RequeuePending() {
  std::vector<int> pending;
  // Requeue appends to m_pending when the device refuses again, so the loop walks a detached copy.
  // Each new refusal also counts in m_refusedRequeues.
  pending.swap(m_pending);
  for (const int index : pending) {
    const int err = Requeue(index);
    if (EndsStream(err)) return false;
  }
  return true;
}

int MmapStream::DequeueNext(Frame* frame) {
  v4l2_buffer buf{};
  v4l2_plane planes[kMaxPlanes];
  Describe(&buf, planes, 0);
  if (m_io.Ioctl(m_fd, VIDIOC_DQBUF, &buf) != 0) {
    // The descriptor has to be non-blocking for this: a blocking one would wait in VIDIOC_DQBUF
    // instead of giving EAGAIN.
    if (errno == EAGAIN) return 0;
    Fail(Call::kDequeueBuffer);
    return -1;
  }
  // Counted before the index is checked, as the device has given up a buffer whatever index it
  // reports.
  if (m_queued > 0) --m_queued;
  if (buf.index >= m_buffers.size()) {
    m_failure = {Call::kDequeueBuffer, EINVAL};
    m_error = "VIDIOC_DQBUF gave an unknown buffer";
    return -1;
  }
  const Buffer& b = m_buffers[buf.index];
  frame->index = static_cast<int>(buf.index);
  frame->planeCount = 0;
  for (std::size_t p = 0; p < b.planes.size(); ++p) {
    const Mapping& m = b.planes[p];
    // A plane's data starts `data_offset` bytes into its mapping; what the device filled
    // is counted from the mapping's start and never trusted past the mapping.
    std::size_t used = buf.bytesused;
    std::size_t offset = 0;
    if (MultiPlanar()) {
      used = planes[p].bytesused;
      offset = std::min<std::size_t>(planes[p].data_offset, used);
    }
    // With a 4096-byte mapping, bytesused 5000 and data_offset 64, used becomes 4096 and the plane
    // has 4032 bytes starting at byte 64. Clamping offset to used afterwards keeps the subtraction
    // from wrapping below zero.
    used = std::min(used, m.length);
    offset = std::min(offset, used);
    frame->planes[p] = {static_cast<const std::uint8_t*>(m.address) + offset, used - offset};
    ++frame->planeCount;
  }
  frame->data = frame->planeCount > 0 ? frame->planes[0].data : nullptr;
  frame->bytes = frame->planeCount > 0 ? frame->planes[0].bytes : 0;
  frame->flags = buf.flags;
  frame->sequence = buf.sequence;
  const bool monotonic = (buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
  // An all-zero stamp counts as missing even when flagged monotonic. Otherwise 2 s and 500000 us
  // become 2500000000 ns.
  if (monotonic && (buf.timestamp.tv_sec != 0 || buf.timestamp.tv_usec != 0)) {
    frame->timestampNs = static_cast<std::int64_t>(buf.timestamp.tv_sec) * 1'000'000'000 +
                         static_cast<std::int64_t>(buf.timestamp.tv_usec) * 1'000;
  } else {
    frame->timestampNs = statistics::MonotonicNowNs();
  }
  return 1;
}

}  // namespace cameras::v4l2
