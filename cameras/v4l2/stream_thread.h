// Keeps a V4L2 device streaming on a thread of its own.
//
// The thread dequeues every buffer as soon as the device completes it, records it in the
// frame statistics and queues it back at once, except the newest usable one, which it keeps
// out of the queue for the next grab. A grab on the user-interface thread takes that buffer
// (the driver's grab never waits for a new one: see TakeNewest), converts it straight from the
// mapping and gives it back through the guard it got with it (LentBuffer); frames that
// completed between two grabs are counted, never converted. So a grab never waits for a frame
// that has already arrived, and a slow user interface never makes the camera run out of buffers.
//
// The two threads share exactly one thing: the hand-over below, a small block of state under
// one mutex (the newest buffer, the buffers given back, the counts since the last grab, the
// error that ended the stream, and the statistics). The thread owns the MmapStream while it
// runs; the user-interface thread touches the stream again only after Stop().
#pragma once

#include "cameras/statistics/frame_statistics.h"
#include "cameras/v4l2/mmap_stream.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cameras::v4l2 {

class StreamThread {
 public:
  // Sequence numbers kept for a grab's diagnostics (the count is always exact).
  static constexpr std::size_t kMaxSequences = 64;
  // Longest a grab waits for the thread to dequeue a buffer the device has already completed.
  static constexpr int kCatchUpMs = 10;

  StreamThread();
  ~StreamThread();
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;

  // Starts dequeuing from `stream`, which must be streaming and stays the thread's until
  // Stop(). Buffers of fewer than `minimumBytes` count as short. False when no thread could
  // be started (the stream is then left as it was).
  bool Start(MmapStream& stream, std::size_t minimumBytes);
  // Ends the thread and waits for it. The buffers it kept are queued again. Safe to call
  // when it is not running.
  void Stop();
  bool Running() const { return m_thread.joinable(); }

  // A buffer lent to a grab. It goes back to the thread, to be queued again, when GiveBack()
  // is called or the guard ends, whichever comes first, on every path out of the grab. When
  // the thread was stopped in the meantime, Stop() has queued the buffer again already and
  // giving it back does nothing.
  class LentBuffer {
   public:
    LentBuffer() = default;
    ~LentBuffer() { GiveBack(); }
    LentBuffer(LentBuffer&& other) noexcept { *this = std::move(other); }
    LentBuffer& operator=(LentBuffer&& other) noexcept;
    LentBuffer(const LentBuffer&) = delete;
    LentBuffer& operator=(const LentBuffer&) = delete;

    void GiveBack();
    bool Holds() const { return m_owner != nullptr; }

   private:
    friend class StreamThread;
    LentBuffer(StreamThread* owner, int index, std::uint64_t run) : m_owner(owner), m_index(index), m_run(run) {}

    StreamThread* m_owner = nullptr;
    int m_index = -1;
    std::uint64_t m_run = 0;  // the run of the thread it was lent by
  };

  enum class Take { kFrame, kTimeout, kError };
  struct Taken {
    MmapStream::Frame frame;
    LentBuffer buffer;                     // holds frame's buffer when the take gave a frame
    unsigned completed = 0;                // buffers the device completed since the last take
    unsigned unusable = 0;                 // of those, flagged erroneous or short
    std::vector<std::uint32_t> sequences;  // their sequence numbers (at most kMaxSequences)
  };
  // Takes the newest usable buffer, waiting up to `timeoutMs` for one. kError: the stream
  // failed and the thread has ended (ErrorFailure()/ErrorText() say how). While a kFrame
  // buffer is lent (taken->buffer holds it), further takes give no frame.
  Take TakeNewest(int timeoutMs, Taken* taken);
  Failure ErrorFailure() const;
  std::string ErrorText() const;

  // Buffers owned by the device and QBUFs it refused, as the thread last saw them.
  unsigned QueuedBuffers() const;
  unsigned RefusedRequeues() const;

  // CPU time the streaming thread has used since it started; 0 when it is not running.
  std::int64_t CpuTimeNs() const;

  // Runs `fn` on the statistics under the hand-over's lock (from either thread).
  template <typename Fn>
  auto WithStatistics(Fn&& fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return fn(m_stats);
  }

 private:
  void Run();
  void Wake();
  // Records the failure that ends the thread (called on the thread, without the lock).
  void Fail(const Failure& failure, const std::string& what);
  // Called by a LentBuffer of run `run`.
  void GiveBack(int index, std::uint64_t run);
  void Publish();
  // The device has a completed buffer waiting to be dequeued (asked without waiting).
  bool DeviceHasCompletedBuffer() const;

  // ---- The hand-over. Guarded by m_mutex; m_ready signals a new frame or an error. ----
  mutable std::mutex m_mutex;
  std::condition_variable m_ready;
  std::optional<MmapStream::Frame> m_newest;  // newest usable buffer, out of the queue
  bool m_lent = false;                        // a taken buffer is not given back yet
  int m_lentIndex = -1;                       // which one
  std::uint64_t m_run = 0;                    // counts Start() and Stop(): a late give-back is ignored
  std::vector<int> m_givenBack;               // for the thread to queue again
  unsigned m_completed = 0;                   // since the last take
  std::uint64_t m_dequeued = 0;               // since Start()
  unsigned m_unusable = 0;
  std::vector<std::uint32_t> m_sequences;
  bool m_stop = false;
  bool m_failed = false;
  Failure m_failure;
  std::string m_error;
  unsigned m_queued = 0;
  unsigned m_refused = 0;
  statistics::FrameStatistics m_stats;
  // ---- End of the hand-over. ----

  // Set before the thread starts and read-only until it is joined.
  MmapStream* m_stream = nullptr;
  std::size_t m_minimumBytes = 0;
  int m_wake = -1;  // eventfd that interrupts the thread's poll (stop, buffers given back)
  std::thread m_thread;
};

}  // namespace cameras::v4l2
