// Shared set-up of the capture tests: a controllable millisecond clock, a driver factory that
// hands out fake drivers over the test pattern, a parent window, and the dialog hooks reset.
#pragma once

#include "platform/capture/capture_testing.h"
#include "platform/time/time_service.h"
#include "platform/window/window_service.h"
#include "tests/support/factory_source.h"
#include "tests/support/fake_driver.h"
#include "tests/support/pattern_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace capture_test {

// Time as the code under test sees it: the installed clock reads this variable on each call, so
// time stands still until a test assigns a new value.
inline DWORD g_now = 1000;

class CaptureFixture : public testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    platform::time::SetClockForTesting([] { return g_now; });
    state = std::make_shared<DriverState>();
    settings.format = {160, 120, 24};
    // The lambda captures the fixture, so noDriver and settings are read when a driver is
    // requested and a test may change them after SetUp. Only index 0 yields a driver, and each one
    // is given the same state object.
    source = std::make_unique<FactorySource>([this](int index) -> std::unique_ptr<platform::capture::CaptureDriver> {
      if (index != 0 || noDriver) return nullptr;
      return std::make_unique<FakeDriver>(state, settings);
    });
    // Passes a raw pointer while the fixture keeps ownership, so TearDown must clear it before the
    // source member is destroyed.
    platform::capture::SetDriverSource(source.get());
    parent = CreateParent();
    ASSERT_NE(parent, nullptr);
  }

  void TearDown() override {
    // The check covers a test that destroyed the parent itself and a SetUp that failed to create
    // it.
    if (IsWindow(parent)) DestroyWindow(parent);
    platform::capture::SetDriverSource(nullptr);
    capture_test::ResetPatternDialogs();
    platform::time::SetClockForTesting({});
  }

  static HWND CreateParent() {
    // A window class name can be registered only once per process, so the flag outlives each
    // fixture; a failed registration leaves it false and the next call retries.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc{};
      wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProc(h, m, w, l); };
      wc.hInstance = GetModuleHandle(nullptr);
      wc.lpszClassName = "CaptureTestParent";
      registered = RegisterClass(&wc) != 0;
    }
    return CreateWindowEx(0, "CaptureTestParent", "parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                          GetModuleHandle(nullptr), nullptr);
  }

  // Makes the format dialog answer with this size and depth ("320 x 240", "24 bits"), or cancel.
  static void AnswerFormatDialog(const std::string& size, const std::string& depth, bool accept = true) {
    // Copies the arguments, so the script does not depend on the caller's strings. A text matching
    // no item leaves that index unchanged without reporting a failure.
    capture_test::ScriptPatternFormatDialog([=](cameras::pattern::PatternFormatModel& form) {
      const auto sizes = form.SizeItems();
      const auto depths = form.DepthItems();
      for (std::size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] == size) form.SetSizeIndex(static_cast<int>(i));
      for (std::size_t i = 0; i < depths.size(); ++i)
        if (depths[i] == depth) form.SetDepthIndex(static_cast<int>(i));
      return accept;
    });
  }

  std::unique_ptr<FactorySource> source;
  std::shared_ptr<DriverState> state;
  cameras::pattern::PatternSettings settings;
  bool noDriver = false;
  HWND parent = nullptr;
};

}  // namespace capture_test
