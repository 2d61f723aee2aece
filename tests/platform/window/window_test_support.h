// A window class for tests whose procedure records every message and lets a test handle some.
#pragma once

#include "platform/window/window_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace ui_test {

struct Msg {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Set `handled` to answer a message instead of DefWindowProc.
using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool& handled)>;

inline std::vector<Msg>& Log() {
  static std::vector<Msg> log;
  return log;
}
inline Handler& CurrentHandler() {
  static Handler handler;
  return handler;
}

inline LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Msg{hwnd, message, wParam, lParam});
  if (Handler h = CurrentHandler()) {
    bool handled = false;
    const LRESULT r = h(hwnd, message, wParam, lParam, handled);
    if (handled) return r;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

inline constexpr const char* kClass = "UiTestWindow";

// What a test leaves for ShutdownToolkit to clean up (checked by the test program's main).
struct Leftovers {
  std::vector<HWND> windows;
  int messages = 0;  // messages that reached them
  bool clipboardBlockLeft = false;
  std::size_t blocksBefore = 0;
};
inline Leftovers& LeftForShutdown() {
  static Leftovers leftovers;
  return leftovers;
}
inline LRESULT LeftoverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ++LeftForShutdown().messages;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Messages of one kind that reached one window.
inline std::vector<Msg> MessagesTo(HWND hwnd, UINT message) {
  std::vector<Msg> out;
  for (const Msg& m : Log())
    if (m.hwnd == hwnd && m.message == message) out.push_back(m);
  return out;
}

// Pumps the message loop until `done` or the (generous) limit passes.
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::window::PumpMessages(5);
  }
  return true;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc;
    wc.lpfnWndProc = &RecordingProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClass(&wc), 0);
    Log().clear();
    CurrentHandler() = nullptr;
  }
  void TearDown() override {
    for (HWND hwnd : m_windows)
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    CurrentHandler() = nullptr;
    platform::window::PumpMessages(0);  // lets released widgets go
    EXPECT_TRUE(UnregisterClass(kClass, GetModuleHandle(nullptr)));
  }
  HWND TopLevel(DWORD style = WS_OVERLAPPEDWINDOW, int x = 10, int y = 20, int w = 200, int h = 150,
                DWORD exStyle = 0) {
    HWND hwnd =
        CreateWindowEx(exStyle, kClass, "test", style, x, y, w, h, nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    m_windows.push_back(hwnd);
    return hwnd;
  }
  HWND Child(HWND parent, DWORD style, int x, int y, int w, int h, DWORD exStyle = 0) {
    HWND hwnd = CreateWindowEx(exStyle, kClass, "", WS_CHILD | style, x, y, w, h, parent, nullptr,
                               GetModuleHandle(nullptr), nullptr);
    return hwnd;
  }
  std::vector<HWND> m_windows;
};

}  // namespace ui_test
