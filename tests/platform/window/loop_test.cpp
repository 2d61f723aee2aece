// Timers, posted messages and the message loop, modal loops included.
#include "platform/window/window_service.h"
#include "window_test_support.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace ui_test {
namespace {

// Closes the open modal box as soon as `ready` holds (checked every few milliseconds), and in
// any case after a generous limit so that a fault shows as a failed check, not a hang.
void CloseModalWhen(std::function<bool()> ready, int limitMs = 3000) {
  auto* poll = new QTimer;
  auto started = std::chrono::steady_clock::now();
  QObject::connect(poll, &QTimer::timeout, [poll, ready, started, limitMs] {
    QWidget* modal = QApplication::activeModalWidget();
    const bool late = std::chrono::steady_clock::now() - started > std::chrono::milliseconds(limitMs);
    if (modal && (ready() || late)) {
      modal->close();
      poll->deleteLater();
    }
  });
  poll->start(5);
}

TEST_F(WindowTest, TimerTicksArriveAsWmTimerAlsoInsideAMessageBoxAndStopAfterKillTimer) {
  platform::window::SetMessageBoxHook(nullptr);
  HWND top = TopLevel();
  ASSERT_EQ(SetTimer(top, 1, 20, nullptr), 1u);
  ASSERT_TRUE(PumpUntil([&] { return MessagesTo(top, WM_TIMER).size() >= 3; }));
  for (const Msg& m : MessagesTo(top, WM_TIMER)) EXPECT_EQ(m.wParam, 1u);

  // A real, modal message box: ticks keep coming while it is up.
  std::size_t atOpen = 0;
  std::size_t insideBox = 0;
  bool boxUp = false;
  bool opened = false;
  QTimer::singleShot(0, [&] {
    boxUp = QApplication::activeModalWidget() != nullptr;
    atOpen = MessagesTo(top, WM_TIMER).size();
    opened = true;
  });
  CloseModalWhen([&] {
    if (!opened) return false;
    insideBox = MessagesTo(top, WM_TIMER).size() - atOpen;
    return insideBox >= 3;
  });
  EXPECT_EQ(MessageBox(top, "ticking", "Box", MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_TRUE(boxUp);
  EXPECT_GE(insideBox, 3u);

  EXPECT_TRUE(KillTimer(top, 1));
  EXPECT_FALSE(KillTimer(top, 1));
  platform::window::PumpMessages(5);  // a tick queued before the kill is dropped, too
  const std::size_t afterKill = MessagesTo(top, WM_TIMER).size();
  platform::window::PumpMessages(80);
  EXPECT_EQ(MessagesTo(top, WM_TIMER).size(), afterKill);
}

std::vector<UINT_PTR> g_procTicks;
void TickProc(HWND, UINT msg, UINT_PTR id, DWORD) {
  if (msg == WM_TIMER) g_procTicks.push_back(id);
}

TEST_F(WindowTest, TimerProcIsCalledInsteadOfTheMessageAndSetTimerRestarts) {
  HWND top = TopLevel();
  g_procTicks.clear();
  SetTimer(top, 9, 10, &TickProc);
  ASSERT_TRUE(PumpUntil([&] { return g_procTicks.size() >= 2; }));
  EXPECT_TRUE(MessagesTo(top, WM_TIMER).empty());
  EXPECT_EQ(g_procTicks.front(), 9u);
  // Setting the id again replaces the procedure: ticks now come as messages.
  SetTimer(top, 9, 10, nullptr);
  const std::size_t procTicks = g_procTicks.size();
  ASSERT_TRUE(PumpUntil([&] { return MessagesTo(top, WM_TIMER).size() >= 2; }));
  EXPECT_LE(g_procTicks.size(), procTicks + 1);  // at most one tick queued before the change
  KillTimer(top, 9);
}

TEST_F(WindowTest, PostedMessagesArriveFromTheLoopInOrder) {
  HWND top = TopLevel();
  Log().clear();
  ASSERT_TRUE(PostMessage(top, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostMessage(top, WM_USER + 2, 2, 0));
  EXPECT_TRUE(Log().empty());  // not synchronous
  ASSERT_TRUE(PumpUntil([&] { return MessagesTo(top, WM_USER + 2).size() == 1; }));
  std::vector<UINT> got;
  for (const Msg& m : Log())
    if (m.message >= WM_USER) got.push_back(m.message);
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  // A message posted to a window destroyed before delivery is dropped.
  HWND gone = TopLevel();
  ASSERT_TRUE(PostMessage(gone, WM_USER + 3, 0, 0));
  DestroyWindow(gone);
  Log().clear();
  platform::window::PumpMessages(10);
  EXPECT_TRUE(MessagesTo(gone, WM_USER + 3).empty());
  EXPECT_FALSE(PostMessage(gone, WM_USER + 3, 0, 0));
}

TEST(MessageLoop, PostQuitMessageEndsTheLoopWithItsCode) {
  QTimer::singleShot(0, [] { PostQuitMessage(42); });
  EXPECT_EQ(platform::window::RunMessageLoop(), 42);
  // A quit posted while no loop runs ends the next loop at once.
  PostQuitMessage(5);
  EXPECT_EQ(platform::window::RunMessageLoop(), 5);
}

TEST(MessageLoop, PostQuitMessageInsideAModalBoxEndsTheLoopOnceTheBoxCloses) {
  platform::window::SetMessageBoxHook(nullptr);
  bool quitPosted = false;
  bool boxOpenAfterQuit = false;
  int boxResult = -100;
  int ranAfterBox = 0;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(20, [&] {
      PostQuitMessage(7);
      quitPosted = true;
    });
    auto posted = std::chrono::steady_clock::time_point{};
    CloseModalWhen([&] {
      if (!quitPosted) return false;
      if (posted == std::chrono::steady_clock::time_point{}) posted = std::chrono::steady_clock::now();
      // The box keeps running for a while after the quit: the quit waits for it.
      if (std::chrono::steady_clock::now() - posted < std::chrono::milliseconds(30)) return false;
      boxOpenAfterQuit = QApplication::activeModalWidget() != nullptr;
      return true;
    });
    boxResult = MessageBox(nullptr, "quit inside", "Box", MB_OK);
    ++ranAfterBox;
  });
  EXPECT_EQ(platform::window::RunMessageLoop(), 7);
  EXPECT_TRUE(quitPosted);
  EXPECT_TRUE(boxOpenAfterQuit);
  EXPECT_EQ(boxResult, IDOK);
  EXPECT_EQ(ranAfterBox, 1);
}

}  // namespace
}  // namespace ui_test
