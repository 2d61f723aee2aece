// Device events become WM_DEVICECHANGE messages in the window's queue: arrivals and removals
// with their own codes, "change" events and events without a node dropped, nothing after the
// notification is gone. The events come from a fake source behind a pipe.
#include "cameras/devices/device_notification.h"

#include "platform/window/window_service.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace {

using cameras::devices::DeviceEvent;
using cameras::devices::DeviceNotification;
using Action = DeviceEvent::Action;

// Events written by the test; the pipe turns readable when some wait.
class PipeSource final : public cameras::devices::DeviceEventSource {
 public:
  PipeSource() { EXPECT_EQ(pipe2(m_fds, O_NONBLOCK | O_CLOEXEC), 0); }
  ~PipeSource() override {
    close(m_fds[0]);
    close(m_fds[1]);
  }
  void Send(std::vector<DeviceEvent> events) {
    for (DeviceEvent& e : events) m_waiting.push_back(std::move(e));
    const char byte = 1;
    EXPECT_EQ(write(m_fds[1], &byte, 1), 1);
  }
  int Fd() const override { return m_fds[0]; }
  std::vector<DeviceEvent> ReadEvents() override {
    char bytes[64];
    while (read(m_fds[0], bytes, sizeof bytes) > 0) {
    }
    std::vector<DeviceEvent> out(m_waiting.begin(), m_waiting.end());
    m_waiting.clear();
    return out;
  }

 private:
  int m_fds[2] = {-1, -1};
  std::deque<DeviceEvent> m_waiting;
};

std::vector<WPARAM>& Received() {
  static std::vector<WPARAM> received;
  return received;
}

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    EXPECT_EQ(lParam, 0);
    Received().push_back(wParam);
    return TRUE;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

void PumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) platform::window::PumpMessages(5);
}

TEST(DeviceNotification, EventsArriveAsDeviceChangeMessages) {
  WNDCLASS wc;
  wc.lpfnWndProc = &Proc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "DeviceNotificationTest";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND hwnd = CreateWindowEx(0, wc.lpszClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                             GetModuleHandle(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr);
  Received().clear();

  auto source = std::make_unique<PipeSource>();
  PipeSource* events = source.get();
  auto notification = std::make_unique<DeviceNotification>(hwnd, std::move(source));
  events->Send({{Action::kAdded, "/dev/video4"},
                {Action::kChanged, "/dev/video4"},
                {Action::kRemoved, ""},
                {Action::kRemoved, "/dev/video0"}});
  PumpFor(200);
  EXPECT_EQ(Received(), (std::vector<WPARAM>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}));

  events->Send({{Action::kAdded, "/dev/video0"}});
  PumpFor(200);
  EXPECT_EQ(Received(), (std::vector<WPARAM>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL}));

  notification.reset();
  PumpFor(50);
  EXPECT_EQ(Received().size(), 3u);

  DestroyWindow(hwnd);
  platform::window::PumpMessages(0);
  EXPECT_TRUE(UnregisterClass(wc.lpszClassName, GetModuleHandle(nullptr)));
}

}  // namespace
