#include "cameras/v4l2/stream_thread.h"

#include "cameras/v4l2/v4l2_device.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

namespace cameras::v4l2 {

StreamThread::StreamThread() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StreamThread::~StreamThread() {
  Stop();
  if (m_wake >= 0) close(m_wake);
}

bool StreamThread::Start(MmapStream& stream, std::size_t minimumBytes) {
  Stop();
  if (m_wake < 0 || !stream.IsStreaming()) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_newest.reset();
    m_lent = false;
    m_lentIndex = -1;
    ++m_run;
    m_givenBack.clear();
    m_completed = m_unusable = 0;
    m_sequences.clear();
    m_stop = m_failed = false;
    m_failure = {};
    m_error.clear();
    m_queued = stream.Queued();
    m_refused = stream.RefusedRequeues();
  }
  m_stream = &stream;
  m_minimumBytes = minimumBytes;
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    m_stream = nullptr;
    return false;
  }
  return true;
}

void StreamThread::Wake() {
  const std::uint64_t one = 1;
  // A full counter still wakes the poll; nothing to do about a failed write.
  [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
}

void StreamThread::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  Wake();
  m_thread.join();
  // The thread has ended: the stream is this thread's again. Every buffer out of the device's
  // queue goes back to it, a lent one too (its guard then gives back nothing).
  std::vector<int> back;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    back.swap(m_givenBack);
    if (m_newest) back.push_back(m_newest->index);
    if (m_lent) back.push_back(m_lentIndex);
    m_newest.reset();
    m_lent = false;
    m_lentIndex = -1;
    ++m_run;
  }
  if (m_stream->IsStreaming()) {
    for (const int index : back) m_stream->Requeue(index);
  }
  m_stream = nullptr;
}

void StreamThread::Fail(const Failure& failure, const std::string& what) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failed = true;
  m_failure = failure;
  m_error = what;
  m_ready.notify_all();
}

void StreamThread::Publish() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queued = m_stream->Queued();
  m_refused = m_stream->RefusedRequeues();
}

void StreamThread::Run() {
  MmapStream& stream = *m_stream;
  bool errorWithoutFrame = false;  // the last poll said POLLERR
  for (;;) {
    std::vector<int> back;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) return;
      back.swap(m_givenBack);
    }
    for (const int index : back) {
      const int err = stream.Requeue(index);
      if (EndsStream(err)) return Fail(stream.LastFailure(), stream.Error());
    }
    if (!stream.RequeuePending()) return Fail(stream.LastFailure(), stream.Error());

    MmapStream::Frame frame;
    int r = 0;
    bool any = false;
    while ((r = stream.DequeueNext(&frame)) == 1) {
      any = true;
      const bool error = (frame.flags & V4L2_BUF_FLAG_ERROR) != 0;
      const bool isShort = !error && frame.bytes < m_minimumBytes;
      const auto kind = error     ? statistics::FrameStatistics::Buffer::kError
                        : isShort ? statistics::FrameStatistics::Buffer::kShort
                                  : statistics::FrameStatistics::Buffer::kGood;
      int requeue = frame.index;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        statistics::FrameStatistics::BufferInfo info;
        info.sequence = frame.sequence;
        info.timestampNs = frame.timestampNs;
        info.planes = std::min(std::max(frame.planeCount, 1u), statistics::kMaxStatisticsPlanes);
        info.planeBytes[0] = frame.bytes;
        for (unsigned p = 0; p < frame.planeCount && p < statistics::kMaxStatisticsPlanes; ++p)
          info.planeBytes[p] = frame.planes[p].bytes;
        info.flags = frame.flags;
        info.kind = kind;
        m_stats.RecordBuffer(info);
        ++m_completed;
        ++m_dequeued;
        if (kind != statistics::FrameStatistics::Buffer::kGood) ++m_unusable;
        if (m_sequences.size() < kMaxSequences) m_sequences.push_back(frame.sequence);
        if (kind == statistics::FrameStatistics::Buffer::kGood) {
          // The new frame replaces the one kept so far, which goes back to the device.
          requeue = m_newest ? m_newest->index : -1;
          m_newest = frame;
        }
        m_ready.notify_all();
      }
      if (requeue >= 0) {
        const int err = stream.Requeue(requeue);
        if (EndsStream(err)) return Fail(stream.LastFailure(), stream.Error());
      }
    }
    if (r < 0) return Fail(stream.LastFailure(), stream.Error());
    Publish();
    if (errorWithoutFrame && !any) {
      // POLLERR with nothing to dequeue: no buffer is queued right now (they wait to be given
      // back or retried). Do not spin on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    pollfd fds[2] = {{stream.Fd(), POLLIN, 0}, {m_wake, POLLIN, 0}};
    int n = 0;
    do {
      n = poll(fds, 2, -1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      const Failure failure{Call::kPoll, errno};
      return Fail(failure, FailureText(failure));
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(m_wake, &count, sizeof count);
    }
    errorWithoutFrame = (fds[0].revents & (POLLERR | POLLHUP)) != 0;
  }
}

bool StreamThread::DeviceHasCompletedBuffer() const {
  pollfd p{m_stream->Fd(), POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0 && (p.revents & POLLERR) == 0;
}

StreamThread::Take StreamThread::TakeNewest(int timeoutMs, Taken* taken) {
  if (!m_thread.joinable()) {
    taken->completed = 0;
    return Take::kError;
  }
  // A buffer the device has completed but the thread has not dequeued yet (it has not had a
  // processor since) is newer than the one kept: give the thread a moment to take it, so that
  // a grab on a busy machine does not hand out an older frame than one already there.
  const bool behind = DeviceHasCompletedBuffer();
  std::unique_lock<std::mutex> lock(m_mutex);
  if (behind) {
    const std::uint64_t seen = m_dequeued;
    m_ready.wait_for(lock, std::chrono::milliseconds(kCatchUpMs), [&] { return m_dequeued != seen || m_failed; });
  }
  m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_newest.has_value() || m_failed; });
  taken->completed = m_completed;
  taken->unusable = m_unusable;
  taken->sequences.swap(m_sequences);
  m_sequences.clear();
  m_completed = m_unusable = 0;
  // Once the stream has failed the device is gone or broken: say so at once rather than
  // hand out a frame that came before.
  if (m_newest && !m_lent && !m_failed) {
    taken->frame = *m_newest;
    m_newest.reset();
    m_lent = true;
    m_lentIndex = taken->frame.index;
    taken->buffer = LentBuffer(this, taken->frame.index, m_run);
    return Take::kFrame;
  }
  return m_failed ? Take::kError : Take::kTimeout;
}

void StreamThread::GiveBack(int index, std::uint64_t run) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Lent by an earlier run: Stop() has queued it again already.
    if (run != m_run || !m_lent || index != m_lentIndex) return;
    m_lent = false;
    m_lentIndex = -1;
    m_givenBack.push_back(index);
  }
  Wake();
}

StreamThread::LentBuffer& StreamThread::LentBuffer::operator=(LentBuffer&& other) noexcept {
  if (this != &other) {
    GiveBack();
    m_owner = std::exchange(other.m_owner, nullptr);
    m_index = std::exchange(other.m_index, -1);
    m_run = other.m_run;
  }
  return *this;
}

void StreamThread::LentBuffer::GiveBack() {
  if (m_owner == nullptr) return;
  std::exchange(m_owner, nullptr)->GiveBack(m_index, m_run);
  m_index = -1;
}

Failure StreamThread::ErrorFailure() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failure;
}

std::string StreamThread::ErrorText() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failed ? m_error : std::string("the streaming thread is not running");
}

unsigned StreamThread::QueuedBuffers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queued;
}

unsigned StreamThread::RefusedRequeues() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_refused;
}

}  // namespace cameras::v4l2

namespace cameras::v4l2 {

std::int64_t StreamThread::CpuTimeNs() const {
  if (!m_thread.joinable()) return 0;
  clockid_t clock{};
  // The handle is const in the calling thread's view only; the query does not change it.
  std::thread& thread = const_cast<std::thread&>(m_thread);
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0;
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0;
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace cameras::v4l2
