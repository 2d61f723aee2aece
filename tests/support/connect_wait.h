// What the tests of a connect that waits share: a plain shown top-level window with a capture
// window in it, a timer that measures how steadily the user-interface thread runs, and the
// progress dialog the capture-window service shows meanwhile.
#pragma once

#include "platform/capture/capture_window.h"
#include "platform/window/window_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace capture_test {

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
