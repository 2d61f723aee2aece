// A guard for tests that open FIFOs: should the code under test block in open() waiting for a
// writer, a helper thread becomes that writer after a grace period, so the test ends and fails
// instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace fwtest {

class FifoGuard {
 public:
  explicit FifoGuard(std::string fifo, std::chrono::milliseconds grace = std::chrono::milliseconds(1500))
      : m_thread([this, fifo = std::move(fifo), grace] {
          const auto deadline = std::chrono::steady_clock::now() + grace;
          while (!m_stop) {
            if (std::chrono::steady_clock::now() >= deadline) {
              // Succeeds only while a reader is waiting in open().
              const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) {
                m_released = true;
                ::close(fd);
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~FifoGuard() {
    m_stop = true;
    m_thread.join();
  }
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;
  // True when an open() was blocked on the FIFO and had to be released.
  bool Released() const { return m_released; }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_released{false};
  std::thread m_thread;
};

}  // namespace fwtest
