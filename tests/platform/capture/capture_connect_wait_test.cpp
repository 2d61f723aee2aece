// The capture-window service with a driver whose connect waits (as a network camera's does):
// the connect runs on a thread of its own while the event loop goes on, a progress dialog
// comes up with Cancel, and whatever the loop runs meanwhile can not get at the connect.
#include "platform/capture/capture_window.h"

#include "cameras/pattern/pattern_driver.h"
#include "platform/base/diagnostics.h"
#include "platform/capture/capture_testing.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/window_service.h"
#include "tests/support/connect_wait.h"
#include "tests/support/factory_source.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

class ConnectWaitTest : public testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<capture_test::WaitState>();
    source = std::make_unique<capture_test::FactorySource>(
        [this](int index) -> std::unique_ptr<platform::capture::CaptureDriver> {
          if (index != 0) return nullptr;
          return std::make_unique<capture_test::WaitingDriver>(state);
        });
    platform::capture::SetDriverSource(source.get());
    parent = capture_test::CreateShownTopLevel();
    ASSERT_NE(parent, nullptr);
    hwnd = capCreateCaptureWindowA("test capture", WS_CHILD, 0, 0, 160, 120, parent, 0xFFFF);
    ASSERT_NE(hwnd, nullptr);
  }
  void TearDown() override {
    state->Release();
    if (IsWindow(parent)) DestroyWindow(parent);
    platform::capture::SetDriverSource(nullptr);
  }

  LRESULT Connect() { return SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0); }

  std::shared_ptr<capture_test::WaitState> state;
  std::unique_ptr<capture_test::FactorySource> source;
  HWND parent = nullptr;
  HWND hwnd = nullptr;
};

// The connect runs on a thread of its own; the user-interface thread's 20 ms timer keeps
// ticking; after 300 ms the progress dialog names the driver; its Cancel makes the connect
// answer FALSE at once and says nothing of a failure.
TEST_F(ConnectWaitTest, TheLoopGoesOnTheDialogComesAndCancelEndsIt) {
  QString label;
  qint64 shownAtMs = -1;
  QElapsedTimer clock;
  capture_test::Ticker ticker([&] {
    QProgressDialog* dialog = capture_test::ShownProgressDialog();
    if (!dialog || shownAtMs >= 0) return;
    shownAtMs = clock.elapsed();
    label = dialog->labelText();
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Cancel a little later, as a user would.
    QTimer::singleShot(200, dialog, [dialog] { capture_test::ClickCancel(dialog); });
  });
  std::string said;
  const auto previous =
      platform::base::SetDiagnosticHandler([&](std::string_view m) { said += std::string(m) + "\n"; });
  clock.start();
  const LRESULT connected = Connect();
  const qint64 tookMs = clock.elapsed();
  platform::base::SetDiagnosticHandler(previous);
  EXPECT_EQ(connected, FALSE);
  EXPECT_EQ(state->cancels.load(), 1);
  EXPECT_EQ(state->connectsReturned.load(), 1);
  EXPECT_NE(state->connectThread, std::this_thread::get_id());
  EXPECT_GE(shownAtMs, 250) << "the dialog waits 300 ms";
  EXPECT_LT(shownAtMs, 1000);
  EXPECT_LT(tookMs, shownAtMs + 1000);
  EXPECT_EQ(label.toStdString(), "Connecting to Slow camera...");
  EXPECT_GT(ticker.Ticks(), 10);
  EXPECT_LT(ticker.LongestGapMs(), 200);
  EXPECT_EQ(capture_test::ShownProgressDialog(), nullptr) << "the dialog is gone";
  EXPECT_TRUE(platform::capture::CaptureConnectCancelled());
  EXPECT_FALSE(platform::capture::CaptureConnectPending());
  EXPECT_EQ(said.find("could not be opened"), std::string::npos) << said;
  EXPECT_EQ(source->disconnects, 1);
  EXPECT_EQ(source->connects, 0);
  EXPECT_EQ(platform::capture::ConnectedDriverForTesting(hwnd), nullptr);
}

// Escape on the progress dialog cancels as its button does.
TEST_F(ConnectWaitTest, EscapeOnTheDialogCancels) {
  bool pressed = false;
  capture_test::Ticker ticker([&] {
    QProgressDialog* dialog = capture_test::ShownProgressDialog();
    if (!dialog || pressed) return;
    pressed = true;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
  });
  EXPECT_EQ(Connect(), FALSE);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(state->cancels.load(), 1);
  EXPECT_TRUE(platform::capture::CaptureConnectCancelled());
}

// A connect that is done before 300 ms shows no dialog and connects as ever: TRUE, the format
// readable at once, frames grabbed.
TEST_F(ConnectWaitTest, AQuickConnectShowsNoDialogAndConnects) {
  bool sawDialog = false;
  capture_test::Ticker ticker([&] { sawDialog = sawDialog || capture_test::ShownProgressDialog() != nullptr; });
  QTimer::singleShot(100, [this] { state->Release(); });
  ASSERT_EQ(Connect(), TRUE);
  EXPECT_FALSE(sawDialog);
  EXPECT_FALSE(platform::capture::CaptureConnectCancelled());
  EXPECT_EQ(source->connects, 1);
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, 0, 0), static_cast<LRESULT>(sizeof(BITMAPINFOHEADER)));
  EXPECT_EQ(SendMessage(hwnd, WM_CAP_SET_PREVIEW, FALSE, 0), TRUE);
}

// What the loop runs during the wait (the program's timers) gets nothing from the window: a
// grab, the format, the dialogs answer FALSE or 0 at once, and a connect of another capture
// window answers FALSE at once. Once released, the connect answers TRUE.
TEST_F(ConnectWaitTest, MessagesDuringTheWaitAnswerNothingAtOnce) {
  HWND other = capCreateCaptureWindowA("other", WS_CHILD, 0, 0, 160, 120, parent, 0xFFFE);
  ASSERT_NE(other, nullptr);
  int asked = 0;
  LRESULT answers = 0;
  LRESULT otherConnect = -1;
  bool stillWaiting = true;
  capture_test::Ticker ticker([&] {
    if (!state->inConnect || asked > 0) return;
    ++asked;
    BYTE block[64] = {};
    for (const UINT m : {WM_CAP_GRAB_FRAME_NOSTOP, WM_CAP_SET_PREVIEW, WM_CAP_DLG_VIDEOFORMAT, WM_CAP_DLG_VIDEOSOURCE})
      answers |= SendMessage(hwnd, m, 0, 0);
    answers |= SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, 0, 0);
    answers |= SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, sizeof block, reinterpret_cast<LPARAM>(block));
    otherConnect = SendMessage(other, WM_CAP_DRIVER_CONNECT, 0, 0);
    EXPECT_TRUE(platform::capture::CaptureConnectPending());
    stillWaiting = state->inConnect;
    state->Release();
  });
  EXPECT_EQ(Connect(), TRUE);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(otherConnect, FALSE);
  EXPECT_TRUE(stillWaiting) << "the answers came while the connect was still waiting";
  EXPECT_EQ(state->connectsReturned.load(), 1) << "the other window made no driver connect";
  EXPECT_EQ(state->cancels.load(), 0);
  EXPECT_EQ(source->connects, 1);
  EXPECT_NE(platform::capture::ConnectedDriverForTesting(hwnd), nullptr);
  EXPECT_EQ(platform::capture::ConnectedDriverForTesting(other), nullptr);
}

// A second connect, a disconnect, or the window's destruction during the wait give the connect
// up: the driver is cancelled, its thread has ended by the time that message returns, and the
// wait answers FALSE.
TEST_F(ConnectWaitTest, ASecondConnectADisconnectOrTheWindowsEndGiveTheWaitUp) {
  struct Case {
    const char* name;
    std::function<LRESULT(HWND capture, HWND top)> during;
  };
  const Case cases[] = {
      {"second connect", [](HWND w, HWND) { return SendMessage(w, WM_CAP_DRIVER_CONNECT, 0, 0); }},
      {"disconnect", [](HWND w, HWND) { return SendMessage(w, WM_CAP_DRIVER_DISCONNECT, 0, 0); }},
      {"destroyed", [](HWND, HWND top) { return static_cast<LRESULT>(DestroyWindow(top) ? 0 : 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!IsWindow(hwnd)) {
      parent = capture_test::CreateShownTopLevel();
      hwnd = capCreateCaptureWindowA("test capture", WS_CHILD, 0, 0, 160, 120, parent, 0xFFFF);
    }
    state = std::make_shared<capture_test::WaitState>();
    const std::size_t windows = platform::capture::CaptureWindowCountForTesting();
    LRESULT answer = -1;
    int returnedThen = -1;
    bool done = false;
    capture_test::Ticker ticker([&] {
      if (done || !state->inConnect) return;
      done = true;
      answer = c.during(hwnd, parent);
      returnedThen = state->connectsReturned.load();
    });
    EXPECT_EQ(Connect(), FALSE);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(returnedThen, 1) << "the connect's thread ended before the message returned";
    EXPECT_EQ(state->cancels.load(), 1);
    EXPECT_FALSE(platform::capture::CaptureConnectPending());
    EXPECT_FALSE(platform::capture::CaptureConnectCancelled()) << "not the user's cancel";
    if (std::string(c.name) == "destroyed") {
      EXPECT_FALSE(IsWindow(hwnd));
      EXPECT_EQ(platform::capture::CaptureWindowCountForTesting(), windows - 1);
    } else {
      EXPECT_EQ(platform::capture::ConnectedDriverForTesting(hwnd), nullptr);
    }
  }
}

// Closing the top-level window during the wait leaves it open and cancels the connect (the
// program goes on with its windows once the connect returns).
TEST_F(ConnectWaitTest, ClosingTheWindowDuringTheWaitCancelsTheConnect) {
  QWidget* top = platform::window::WidgetForWindow(parent);
  ASSERT_NE(top, nullptr);
  bool sent = false;
  bool accepted = true;
  capture_test::Ticker ticker([&] {
    if (sent || !state->inConnect) return;
    sent = true;
    QCloseEvent close;
    QApplication::sendEvent(top->window(), &close);
    accepted = close.isAccepted();
  });
  EXPECT_EQ(Connect(), FALSE);
  EXPECT_TRUE(sent);
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(IsWindow(parent));
  EXPECT_EQ(state->cancels.load(), 1);
  EXPECT_TRUE(platform::capture::CaptureConnectCancelled());
}

}  // namespace
