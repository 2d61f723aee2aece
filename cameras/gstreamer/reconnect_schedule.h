// When a lost network source is tried again: 1 s after it went away, then after 2, 4, 8, 16
// and 30 s (the longest wait), each wait counted from the attempt before. A source that
// streams again starts the schedule over. Plain C++ on times passed in by the caller (the
// monotonic clock in nanoseconds), so that tests can run it on a clock of their own.
#pragma once

#include <cstdint>

namespace cameras::gstreamer {

class ReconnectSchedule {
 public:
  static constexpr std::int64_t kFirstNs = 1'000'000'000;
  static constexpr std::int64_t kLongestNs = 30'000'000'000;

  // `firstNs` is the first wait, doubled after each attempt up to `longestNs`.
  explicit ReconnectSchedule(std::int64_t firstNs = kFirstNs, std::int64_t longestNs = kLongestNs);

  // The source went away at `nowNs`: the first attempt is due one first wait later.
  void Lost(std::int64_t nowNs);
  // The source streams again: no attempt is due, and the next loss waits the first wait.
  void Streaming();
  // True when an attempt is due at `nowNs`; the next one is then scheduled a doubled wait on.
  bool Due(std::int64_t nowNs);

  bool Waiting() const { return m_waiting; }
  // When the next attempt is due (valid while Waiting()), and the wait before the one after.
  std::int64_t NextNs() const { return m_nextNs; }
  std::int64_t WaitNs() const { return m_waitNs; }
  int Attempts() const { return m_attempts; }

 private:
  std::int64_t m_firstNs;
  std::int64_t m_longestNs;
  std::int64_t m_waitNs;
  std::int64_t m_nextNs = 0;
  bool m_waiting = false;
  int m_attempts = 0;
};

}  // namespace cameras::gstreamer
