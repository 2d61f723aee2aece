/*
 * Streams frames from a V4L2 capture device through memory-mapped buffers. Start requests, maps
 * and queues the buffers and turns streaming on; DequeueNewest then hands out the latest filled
 * buffer, whose data points straight into the mapping and stays the caller's until Requeue gives
 * the buffer back. Indexes the device refuses to take back wait in pending_ and are retried at the
 * next DequeueNewest. Release undoes whatever part of Start was done, and leaves the descriptor
 * open, since it belongs to the caller. Failures are kept as a text and an errno value.
 */
#include "platform/v4l2/mmap_stream.h"

#include "platform/measure/frame_statistics.h"
#include "platform/v4l2/v4l2_device.h"

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::v4l2 {

MmapStream::~MmapStream() { Stop(); }

// Reads errno before building the text, which could overwrite it. Callers that fail without a
// system call set errno themselves first. The result is false so that a caller can return or
// assign it directly.
bool MmapStream::Fail(const std::string& what) {
  errno_ = errno;
  error_ = what + ": " + std::strerror(errno_);
  return false;
}

bool MmapStream::MultiPlanar() const { return type_ == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE; }

// Prepares a buffer description for an ioctl. For multi-planar types planes must have kMaxPlanes
// elements and live as long as the buffer, which keeps a pointer to them; otherwise planes is not
// touched.
void MmapStream::Describe(void* v4l2Buffer, void* planes, int index) const {
  auto* buf = static_cast<v4l2_buffer*>(v4l2Buffer);
  *buf = {};
  buf->type = type_;
  buf->memory = V4L2_MEMORY_MMAP;
  buf->index = static_cast<__u32>(std::max(index, 0));
  if (MultiPlanar()) {
    std::memset(planes, 0, sizeof(v4l2_plane) * kMaxPlanes);
    buf->m.planes = static_cast<v4l2_plane*>(planes);
    buf->length = kMaxPlanes;
  }
}

bool MmapStream::Start(int fd, std::uint32_t bufferType) {
  Stop();
  fd_ = fd;
  type_ = bufferType;
  error_.clear();
  errno_ = 0;
  v4l2_requestbuffers req{};
  req.count = kBufferCount;
  req.type = type_;
  req.memory = V4L2_MEMORY_MMAP;
  if (Ioctl(fd_, VIDIOC_REQBUFS, &req) != 0) {
    Fail("VIDIOC_REQBUFS");
    fd_ = -1;
    return false;
  }
  // The device may grant another number of buffers than was asked for, so the loops below go by
  // what it granted.
  if (req.count == 0) {
    errno_ = ENOMEM;
    error_ = "the device gave no buffers";
    fd_ = -1;
    return false;
  }
  bool ok = true;
  for (__u32 i = 0; ok && i < req.count; ++i) {
    v4l2_buffer buf{};
    v4l2_plane planes[kMaxPlanes];
    Describe(&buf, planes, static_cast<int>(i));
    if (Ioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) {
      ok = Fail("VIDIOC_QUERYBUF");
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
    // Added before its planes are mapped, so that if a later plane fails, Release still finds and
    // unmaps the earlier ones.
    buffers_.push_back({});
    for (const auto& [offset, length] : parts) {
      void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(offset));
      if (address == MAP_FAILED) {
        ok = Fail("mmap");
        break;
      }
      buffers_.back().planes.push_back({address, length});
    }
  }
  // Buffers are queued before STREAMON so that the device has somewhere to write its first frames.
  for (std::size_t i = 0; ok && i < buffers_.size(); ++i) {
    v4l2_buffer buf{};
    v4l2_plane planes[kMaxPlanes];
    Describe(&buf, planes, static_cast<int>(i));
    if (Ioctl(fd_, VIDIOC_QBUF, &buf) != 0) {
      ok = Fail("VIDIOC_QBUF");
      break;
    }
    ++queued_;
  }
  int type = static_cast<int>(type_);
  if (ok && Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) ok = Fail("VIDIOC_STREAMON");
  if (!ok) {
    const std::string error = error_;
    const int savedErrno = errno_;
    Release();
    error_ = error;
    errno_ = savedErrno;
    return false;
  }
  streaming_ = true;
  return true;
}

void MmapStream::Stop() { Release(); }

// Does nothing once fd_ is -1, so repeated calls are harmless. Streaming stops before the memory
// is unmapped, and unmapping comes before the request for 0 buffers, because V4L2 drivers can
// refuse that request while buffers are still mapped.
void MmapStream::Release() {
  if (fd_ < 0) return;
  if (streaming_) {
    int type = static_cast<int>(type_);
    Ioctl(fd_, VIDIOC_STREAMOFF, &type);  // fails harmlessly when the device is gone
  }
  for (const Buffer& b : buffers_) {
    for (const Mapping& m : b.planes) munmap(m.address, m.length);
  }
  if (!buffers_.empty()) {
    // Frees the buffers now rather than when the descriptor closes, so that the next
    // format can be set on the same descriptor.
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = type_;
    req.memory = V4L2_MEMORY_MMAP;
    Ioctl(fd_, VIDIOC_REQBUFS, &req);
  }
  buffers_.clear();
  pending_.clear();
  queued_ = 0;
  refusedRequeues_ = 0;
  streaming_ = false;
  fd_ = -1;
}

// Returns 0 or an errno value. A refused index is remembered once in pending_, however often it is
// refused, so that the buffer is not lost to the device for good.
int MmapStream::Requeue(int index) {
  if (index < 0 || index >= static_cast<int>(buffers_.size())) return EINVAL;
  v4l2_buffer buf{};
  v4l2_plane planes[kMaxPlanes];
  Describe(&buf, planes, index);
  if (Ioctl(fd_, VIDIOC_QBUF, &buf) != 0) {
    Fail("VIDIOC_QBUF");
    ++refusedRequeues_;
    if (std::find(pending_.begin(), pending_.end(), index) == pending_.end()) {
      pending_.push_back(index);
    }
    return errno_;
  }
  ++queued_;
  return 0;
}

bool MmapStream::RequeuePending() {
  std::vector<int> pending;
  // Requeue appends to pending_ when it is refused again, so the loop walks a separate list.
  pending.swap(pending_);
  for (const int index : pending) {
    const int err = Requeue(index);
    if (err == ENODEV || err == EIO) return false;
  }
  return true;
}

// Returns 1 with a frame, 0 when none is ready and -1 on an error. The 0 depends on a non-blocking
// descriptor, where DQBUF answers EAGAIN instead of sleeping.
int MmapStream::DequeueOne(Frame* frame) {
  v4l2_buffer buf{};
  v4l2_plane planes[kMaxPlanes];
  Describe(&buf, planes, 0);
  if (Ioctl(fd_, VIDIOC_DQBUF, &buf) != 0) {
    if (errno == EAGAIN) return 0;
    Fail("VIDIOC_DQBUF");
    return -1;
  }
  if (queued_ > 0) --queued_;
  if (buf.index >= buffers_.size()) {
    errno = EINVAL;
    Fail("VIDIOC_DQBUF gave an unknown buffer");
    return -1;
  }
  const Buffer& b = buffers_[buf.index];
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
    // With a 1000-byte mapping, 1200 bytes reported used and a data offset of 100, used becomes
    // 1000 and the frame gets 900 bytes from offset 100.
    used = std::min(used, m.length);
    offset = std::min(offset, used);
    frame->planes[p] = {static_cast<const std::uint8_t*>(m.address) + offset, used - offset};
    ++frame->planeCount;
  }
  frame->data = frame->planeCount > 0 ? frame->planes[0].data : nullptr;
  frame->bytes = frame->planeCount > 0 ? frame->planes[0].bytes : 0;
  frame->flags = buf.flags;
  frame->sequence = buf.sequence;
  // Only a monotonic stamp can be compared with MonotonicNowNs. With another clock, or a stamp of
  // zero, the time of dequeuing is used instead.
  const bool monotonic = (buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
  if (monotonic && (buf.timestamp.tv_sec != 0 || buf.timestamp.tv_usec != 0)) {
    frame->timestampNs = static_cast<std::int64_t>(buf.timestamp.tv_sec) * 1'000'000'000 +
                         static_cast<std::int64_t>(buf.timestamp.tv_usec) * 1'000;
  } else {
    frame->timestampNs = measure::MonotonicNowNs();
  }
  return 1;
}

// Drains the queue, and if that gave no frame, polls once and drains again. With frames 7, 8 and 9
// ready, 7 and 8 are requeued and 9 is returned, while lastSequences_ lists the three so that the
// caller can see what was skipped.
MmapStream::Wait MmapStream::DequeueNewest(int timeoutMs, Frame* frame) {
  lastSequences_.clear();
  if (!streaming_) {
    errno = EINVAL;
    Fail("not streaming");
    return Wait::kError;
  }
  if (!RequeuePending()) return Wait::kError;
  Frame newest;
  for (int round = 0; round < 2; ++round) {
    Frame next;
    int r = 0;
    while ((r = DequeueOne(&next)) == 1) {
      lastSequences_.push_back(next.sequence);
      if (newest.index >= 0) {
        const int err = Requeue(newest.index);
        if (err == ENODEV || err == EIO) {
          newest = {};
          r = -1;
          break;
        }
      }
      newest = next;
    }
    if (r < 0) {
      // The frame is not handed out after an error, so its buffer goes back here.
      if (newest.index >= 0) Requeue(newest.index);
      return Wait::kError;
    }
    if (newest.index >= 0) {
      *frame = newest;
      return Wait::kFrame;
    }
    if (round == 1) break;
    pollfd p{fd_, POLLIN, 0};
    int n = 0;
    do {
      n = poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return Wait::kTimeout;
    if (n < 0) {
      Fail("poll");
      return Wait::kError;
    }
    // POLLERR: the queue failed or the device went away; the next DQBUF tells which.
  }
  // Woken without a frame: a POLLERR while no buffer is queued (they all wait to be
  // retried), which the next grab handles.
  return Wait::kTimeout;
}

}  // namespace platform::v4l2
