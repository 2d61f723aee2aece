// What the tests of a connect that waits share: a driver whose connect waits for the test, a
// plain shown top-level window for a capture window, a timer that measures how steadily the user-interface thread runs,
// and the progress dialog the capture-window service shows meanwhile.
#pragma once

#include "cameras/pattern/pattern_driver.h"
#include "platform/capture/capture_driver.h"
#include "platform/capture/capture_window.h"
#include "platform/window/window_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace capture_test {

// What a waiting driver did, shared with the test.
struct WaitState {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;    // the connect may finish (and succeed)
  bool cancelled = false;  // CancelConnect() came
  std::atomic<bool> inConnect{false};
  std::atomic<int> connectsReturned{0};
  std::atomic<int> cancels{0};
  std::thread::id connectThread;

  void Release() {
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    cv.notify_all();
  }
};

// The test pattern behind a connect that waits until the test releases it or it is cancelled.
class WaitingDriver final : public platform::capture::CaptureDriver {
 public:
  explicit WaitingDriver(std::shared_ptr<WaitState> state) : m_state(std::move(state)) {}
  std::string Name() const override { return "Slow camera"; }
  bool ConnectMayWait() const override { return true; }
  bool Connect() override {
    m_state->inConnect = true;
    bool ok = false;
    {
      std::unique_lock lock(m_state->mutex);
      m_state->connectThread = std::this_thread::get_id();
      // Not for ever: a connect that is never released fails after 10 s, so that a fault shows
      // as a failure rather than a hang.
      m_state->cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_state->release || m_state->cancelled; });
      ok = m_state->release && !m_state->cancelled;
    }
    if (ok) ok = m_pattern.Connect();
    m_state->inConnect = false;
    ++m_state->connectsReturned;
    return ok;
  }
  void CancelConnect() override {
    ++m_state->cancels;
    {
      std::lock_guard lock(m_state->mutex);
      m_state->cancelled = true;
    }
    m_state->cv.notify_all();
  }
  void Disconnect() override { m_pattern.Disconnect(); }
  bool IsConnected() const override { return m_pattern.IsConnected(); }
  std::vector<BYTE> Format() const override { return m_pattern.Format(); }
  bool Grab(const platform::capture::FrameSink& sink) override { return m_pattern.Grab(sink); }
  BOOL ShowFormatDialog(QWidget* owner) override { return m_pattern.ShowFormatDialog(owner); }
  BOOL ShowSourceDialog(QWidget* owner) override { return m_pattern.ShowSourceDialog(owner); }

 private:
  std::shared_ptr<WaitState> m_state;
  cameras::pattern::PatternDriver m_pattern{cameras::pattern::PatternSettings{}};
};

// A shown top-level window of a class that does nothing, or null.
inline HWND CreateShownTopLevel() {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProc(h, m, w, l); };
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "ConnectWaitTopLevel";
    return RegisterClass(&wc) != 0;
  }();
  if (!registered) return nullptr;
  HWND top = CreateWindowEx(0, "ConnectWaitTopLevel", "top", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                            GetModuleHandle(nullptr), nullptr);
  if (top) ShowWindow(top, SW_SHOW);
  return top;
}

// The progress dialog on screen, or null.
inline QProgressDialog* ShownProgressDialog() {
  for (QWidget* w : QApplication::allWidgets()) {
    if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// Clicks the progress dialog's Cancel button, as the user does.
inline void ClickCancel(QProgressDialog* dialog) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == "Cancel") button->click();
  }
}

// Runs `step` every 20 ms on the user-interface thread while it lives, and measures the longest
// gap between two of its ticks.
class Ticker {
 public:
  explicit Ticker(std::function<void()> step = {}) : m_step(std::move(step)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.elapsed();
      if (m_ticks > 0) m_longestGapMs = std::max(m_longestGapMs, now - m_lastMs);
      m_lastMs = now;
      ++m_ticks;
      if (m_step) m_step();
    });
    m_clock.start();
    m_timer.start(20);
  }
  int Ticks() const { return m_ticks; }
  qint64 LongestGapMs() const { return m_longestGapMs; }

 private:
  std::function<void()> m_step;
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_lastMs = 0;
  qint64 m_longestGapMs = 0;
  int m_ticks = 0;
};

}  // namespace capture_test
