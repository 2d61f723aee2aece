/*
 * Each buffer index travels in a circle: VIDIOC_QBUF moves it from the program to m_queued,
 * Complete fills it and moves it to m_ready, and VIDIOC_DQBUF hands it back, with Buffer::where
 * changed at each move. Ioctl checks the descriptor, the unplugged state and any planned failure,
 * then lets Handle do the work and turns its errno value into the -1 and errno of a system call. A
 * frame gets through only after VIDIOC_REQBUFS, VIDIOC_QBUF and VIDIOC_STREAMON. The test and the
 * streaming thread share this state under m_mutex, which is not recursive, so the private helpers
 * expect it held and do not lock it.
 */
#include "tests/cameras/v4l2/fake_v4l2_device.h"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace tavrel_test {

namespace {

// Copying at most size - 1 bytes leaves the last zero from memset in place, so a text that is cut
// short is still terminated.
void CopyText(__u8* out, std::size_t size, const char* text) {
  std::memset(out, 0, size);
  std::strncpy(reinterpret_cast<char*>(out), text, size - 1);
}

constexpr std::uint32_t kPageSize = 4096;

}  // namespace

// Only size and pixel format are set here; Adjust derives the row length, image size and colour
// fields from them. The size is already an offered one, so it comes back unchanged.
FakeV4l2Device::FakeV4l2Device() {
  m_format.width = kSizes[0][0];
  m_format.height = kSizes[0][1];
  m_format.pixelformat = V4L2_PIX_FMT_YUYV;
  Adjust(&m_format);
}

FakeV4l2Device::~FakeV4l2Device() {
  if (m_fd >= 0) close(m_fd);
}

// Never refuses a request, only bends it to what is offered. Asked for 40 x 30 (area 1200), the
// distances are 1872 to 64 x 48 and 432 to 32 x 24, so the smaller size wins.
void FakeV4l2Device::Adjust(v4l2_pix_format* pix) const {
  // The nearest offered size (by area), the one pixel format, progressive, BT.601 limited.
  const std::uint64_t area = std::uint64_t{pix->width} * pix->height;
  std::size_t best = 0;
  for (std::size_t i = 1; i < std::size(kSizes); ++i) {
    const auto d = [&](std::size_t k) {
      // The 64-bit product cannot overflow for any 32-bit width and height, and subtracting the
      // smaller area from the larger keeps the unsigned difference from wrapping.
      const std::uint64_t a = std::uint64_t{kSizes[k][0]} * kSizes[k][1];
      return a > area ? a - area : area - a;
    };
    // The strict comparison leaves a tie with the earlier entry: 48 x 40 is 1152 away from both
    // sizes and becomes 64 x 48.
    if (d(i) < d(best)) best = i;
  }
  pix->width = kSizes[best][0];
  pix->height = kSizes[best][1];
  pix->pixelformat = V4L2_PIX_FMT_YUYV;
  pix->field = V4L2_FIELD_NONE;
  // YUYV takes two bytes a pixel with no padding, so 64 x 48 gives rows of 128 bytes and an image
  // of 6144.
  pix->bytesperline = pix->width * 2;
  pix->sizeimage = pix->bytesperline * pix->height;
  pix->colorspace = V4L2_COLORSPACE_SMPTE170M;
  pix->ycbcr_enc = V4L2_YCBCR_ENC_601;
  pix->quantization = V4L2_QUANTIZATION_LIM_RANGE;
}

int FakeV4l2Device::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (path != kPath || m_gone) {
    errno = ENOENT;
    return -1;
  }
  if (m_open) {
    errno = EBUSY;
    return -1;
  }
  // The eventfd is made at the first open and kept until the destructor, so a later open returns
  // the same descriptor. Non-blocking mode matters because SetReadable reads it even when it holds
  // nothing.
  if (m_fd < 0) m_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_fd < 0) return -1;
  m_open = true;
  return m_fd;
}

// Leaves the eventfd itself open. The format, the rate, planned failures and the refused count
// also survive into the next Open.
void FakeV4l2Device::Close(int fd) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (fd != m_fd || !m_open) return;
  // Closing the last descriptor stops the stream and frees the buffers, as in the kernel.
  m_open = false;
  m_streaming = false;
  m_queued.clear();
  m_ready.clear();
  m_buffers.clear();
  // The descriptor is reused, so a wake-up left in it would make the next user's poll return with
  // no frame waiting.
  SetReadable(false);
}

// One read resets the eventfd counter to zero whatever it held, and on a zero counter it fails at
// once instead of blocking. Draining before the write keeps the counter at 0 or 1, however many
// frames complete in between.
void FakeV4l2Device::SetReadable(bool readable) {
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t drained = read(m_fd, &value, sizeof value);
  if (readable) {
    value = 1;
    [[maybe_unused]] const ssize_t written = write(m_fd, &value, sizeof value);
  }
}

int FakeV4l2Device::Ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (fd != m_fd || !m_open) {
    errno = EBADF;
    return -1;
  }
  if (m_gone) {
    errno = ENODEV;
    return -1;
  }
  // A buffer request fails only when it asks for buffers (vivid's fault sits in its queue set-up,
  // which freeing the buffers does not reach).
  const bool freesBuffers = request == VIDIOC_REQBUFS && static_cast<const v4l2_requestbuffers*>(arg)->count == 0;
  // A planned failure is used up when it strikes. A VIDIOC_REQBUFS with count 0 passes by and
  // leaves the entry waiting for the next real request.
  if (auto it = m_failNext.find(request); it != m_failNext.end() && !freesBuffers) {
    errno = it->second;
    m_failNext.erase(it);
    return -1;
  }
  const int err = Handle(request, arg);
  if (err == 0) return 0;
  errno = err;
  return -1;
}

// Returns 0 or a positive errno value and never sets errno itself. The type of arg follows from
// the request, as in the V4L2 API.
int FakeV4l2Device::Handle(unsigned long request, void* arg) {
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      *cap = {};
      CopyText(cap->driver, sizeof cap->driver, "fake");
      CopyText(cap->card, sizeof cap->card, "Fake Camera");
      CopyText(cap->bus_info, sizeof cap->bus_info, "platform:fake-0");
      cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* desc = static_cast<v4l2_fmtdesc*>(arg);
      // EINVAL at index 1 is how a caller counting upwards learns that the list has ended; the
      // size, interval and input lists end the same way.
      if (desc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc->index != 0) return EINVAL;
      desc->pixelformat = V4L2_PIX_FMT_YUYV;
      desc->flags = 0;
      CopyText(desc->description, sizeof desc->description, "YUYV 4:2:2");
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(arg);
      if (size->pixel_format != V4L2_PIX_FMT_YUYV || size->index >= std::size(kSizes)) return EINVAL;
      size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      size->discrete = {kSizes[size->index][0], kSizes[size->index][1]};
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* ival = static_cast<v4l2_frmivalenum*>(arg);
      if (ival->pixel_format != V4L2_PIX_FMT_YUYV || ival->index >= std::size(kRates)) return EINVAL;
      v4l2_pix_format probe{};
      probe.width = ival->width;
      probe.height = ival->height;
      Adjust(&probe);
      // Adjust leaves just an offered size unchanged, so any difference means the size is not
      // offered: 40 x 30 turns into 32 x 24 and is refused.
      if (probe.width != ival->width || probe.height != ival->height) return EINVAL;
      ival->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      ival->discrete = {1, kRates[ival->index]};
      return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
      auto* fmt = static_cast<v4l2_format*>(arg);
      if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
      if (request == VIDIOC_G_FMT) {
        fmt->fmt.pix = m_format;
        return 0;
      }
      Adjust(&fmt->fmt.pix);
      if (request == VIDIOC_S_FMT) {
        // Buffers are sized from m_format when they are allocated, so the format must hold still
        // until they are freed.
        if (!m_buffers.empty()) return EBUSY;
        m_format = fmt->fmt.pix;
      }
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto* parm = static_cast<v4l2_streamparm*>(arg);
      if (parm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
      if (request == VIDIOC_S_PARM) {
        const v4l2_fract asked = parm->parm.capture.timeperframe;
        // The nearest offered rate.
        const double fps = asked.numerator == 0 ? kRates[0] : double(asked.denominator) / asked.numerator;
        // An equal distance goes to the first rate: 22.5 fps becomes 30, while 20 fps is nearer to
        // 15. A zero numerator, which would divide by zero, also selects 30.
        m_interval = {1, std::abs(fps - kRates[0]) <= std::abs(fps - kRates[1]) ? kRates[0] : kRates[1]};
      }
      parm->parm.capture = {};
      parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      parm->parm.capture.timeperframe = m_interval;
      return 0;
    }
    case VIDIOC_ENUMINPUT: {
      auto* input = static_cast<v4l2_input*>(arg);
      if (input->index != 0) return EINVAL;
      CopyText(input->name, sizeof input->name, "Camera");
      input->type = V4L2_INPUT_TYPE_CAMERA;
      return 0;
    }
    case VIDIOC_G_INPUT:
      *static_cast<int*>(arg) = 0;
      return 0;
    case VIDIOC_S_INPUT:
      return *static_cast<int*>(arg) == 0 ? 0 : EINVAL;
    case VIDIOC_REQBUFS: {
      auto* req = static_cast<v4l2_requestbuffers*>(arg);
      if (req->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || req->memory != V4L2_MEMORY_MMAP) return EINVAL;
      if (m_streaming) return EBUSY;
      m_queued.clear();
      m_ready.clear();
      m_buffers.clear();
      // At most 8 buffers are granted, and the granted number is written back to count: a request
      // for 12 returns 8. Zero just frees the old ones.
      m_buffers.resize(std::min<std::uint32_t>(req->count, 8));
      for (Buffer& b : m_buffers) b.memory.assign(m_format.sizeimage, 0);
      req->count = static_cast<std::uint32_t>(m_buffers.size());
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* buf = static_cast<v4l2_buffer*>(arg);
      if (buf->index >= m_buffers.size()) return EINVAL;
      buf->length = static_cast<std::uint32_t>(m_buffers[buf->index].memory.size());
      // Offsets are rounded up to whole pages, as mmap requires, while length stays exact. Buffers
      // of 6144 bytes lie at 0, 8192, 16384; Map repeats this sum to find the buffer again.
      buf->m.offset = buf->index * ((buf->length + kPageSize - 1) / kPageSize * kPageSize);
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* buf = static_cast<v4l2_buffer*>(arg);
      // Just a buffer the program holds may be queued; a second queueing would put its index in
      // m_queued twice. Queueing before VIDIOC_STREAMON is allowed.
      if (buf->index >= m_buffers.size() || m_buffers[buf->index].where != Buffer::Where::kApp) {
        ++m_refused;
        return EINVAL;
      }
      m_buffers[buf->index].where = Buffer::Where::kQueued;
      m_queued.push_back(static_cast<int>(buf->index));
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto* buf = static_cast<v4l2_buffer*>(arg);
      if (m_ready.empty()) return EAGAIN;
      const int index = m_ready.front();
      m_ready.pop_front();
      // The descriptor stays readable until the last completed frame is taken, so poll keeps
      // returning while there is more to dequeue.
      if (m_ready.empty()) SetReadable(false);
      Buffer& b = m_buffers[static_cast<std::size_t>(index)];
      b.where = Buffer::Where::kApp;
      buf->index = static_cast<std::uint32_t>(index);
      buf->bytesused = b.bytesUsed;
      buf->flags = b.flags | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
      buf->sequence = b.sequence;
      buf->timestamp = b.timestamp;
      buf->field = V4L2_FIELD_NONE;
      return 0;
    }
    case VIDIOC_STREAMON:
      if (m_buffers.empty()) return EINVAL;
      m_streaming = true;
      return 0;
    case VIDIOC_STREAMOFF:
      // Every buffer comes back to the program, filled or not.
      m_streaming = false;
      // The owner marks must be reset along with the queues, or VIDIOC_QBUF would refuse these
      // buffers after a restart.
      for (Buffer& b : m_buffers) b.where = Buffer::Where::kApp;
      m_queued.clear();
      m_ready.clear();
      SetReadable(false);
      return 0;
    default:
      return ENOTTY;  // controls and everything else: not offered
  }
}

// Returns the buffer's own storage, so what Complete writes is seen without a copy. The pointer
// holds until VIDIOC_REQBUFS or Close drops the buffers. A length beyond the exact image size is
// refused, even within the last page.
void* FakeV4l2Device::Map(int fd, std::size_t length, std::int64_t offset) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (fd != m_fd || m_gone) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  for (std::size_t i = 0; i < m_buffers.size(); ++i) {
    const std::uint32_t size = static_cast<std::uint32_t>(m_buffers[i].memory.size());
    if (static_cast<std::int64_t>(i * ((size + kPageSize - 1) / kPageSize * kPageSize)) == offset && length <= size) {
      return m_buffers[i].memory.data();
    }
  }
  errno = EINVAL;
  return MAP_FAILED;
}

// Nothing to release: the memory belongs to m_buffers.
void FakeV4l2Device::Unmap(void*, std::size_t) {}

bool FakeV4l2Device::Complete(std::uint32_t sequence, std::uint8_t luma, std::uint32_t flags) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_streaming || m_gone || m_queued.empty()) return false;
  const int index = m_queued.front();
  m_queued.pop_front();
  Buffer& b = m_buffers[static_cast<std::size_t>(index)];
  // In YUYV the even bytes are luma and the odd ones chroma; 128 is neutral chroma, so the picture
  // is a flat grey.
  for (std::size_t i = 0; i < b.memory.size(); ++i) b.memory[i] = (i % 2 == 0) ? luma : 128;
  b.bytesUsed = static_cast<std::uint32_t>(b.memory.size());
  b.flags = flags;
  b.sequence = sequence;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds become the microseconds of a timeval, on the same clock that VIDIOC_DQBUF
  // announces in its flags.
  b.timestamp = {now.tv_sec, now.tv_nsec / 1000};
  b.where = Buffer::Where::kReady;
  m_ready.push_back(index);
  SetReadable(true);
  return true;
}

void FakeV4l2Device::Unplug() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gone = true;
  // No eventfd exists before the first Open, so there is nothing to wake. Once set here it stays
  // readable, since a dequeue now fails before it could drain it.
  if (m_fd >= 0) SetReadable(true);
}

// One error is kept for each request code, so a second call before the failure strikes replaces
// the first.
void FakeV4l2Device::FailNext(unsigned long request, int err) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failNext[request] = err;
}

// A snapshot: the streaming thread may queue or dequeue as soon as the lock is released.
unsigned FakeV4l2Device::QueuedBuffers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<unsigned>(m_queued.size());
}

unsigned FakeV4l2Device::ReadyBuffers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<unsigned>(m_ready.size());
}

unsigned FakeV4l2Device::BufferCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<unsigned>(m_buffers.size());
}

unsigned FakeV4l2Device::RefusedQueues() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_refused;
}

// Follows VIDIOC_STREAMON, VIDIOC_STREAMOFF and Close; Unplug does not change it.
bool FakeV4l2Device::Streaming() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_streaming;
}

v4l2_pix_format FakeV4l2Device::Format() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_format;
}

v4l2_fract FakeV4l2Device::Interval() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_interval;
}

}  // namespace tavrel_test
