// Window classes, creation, destruction order, subclassing, focus and the desktop window.
#include "platform/gdi/gdi.h"
#include "platform/gdi/global_memory.h"
#include "platform/window/qt_bridge.h"
#include "window_test_support.h"

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <cstring>
#include <string>

namespace ui_test {
namespace {

// Takes windows from class registration and creation through subclassing and focus to destruction,
// mostly judged by the fixture's message log and by handlers that a test installs through
// CurrentHandler. Destruction has two passes, WM_DESTROY going down the tree and WM_NCDESTROY
// coming back up, and the Qt widgets are deleted later by the event loop. Tests therefore pump
// messages before they expect a widget to be gone. The last test differs: it leaves its windows
// and clipboard block alive on purpose, for checks made after ShutdownToolkit.
TEST_F(WindowTest, DestroyWindowSendsDestroyParentFirstAndFreesChildrenFirst) {
  HWND top = TopLevel();
  HWND a = Child(top, WS_VISIBLE, 0, 0, 10, 10);
  HWND a1 = Child(a, 0, 0, 0, 5, 5);  // hidden, no widget
  HWND b = Child(top, 0, 20, 0, 10, 10);
  ShowWindow(top, SW_SHOW);
  ASSERT_TRUE(a && a1 && b);
  // Set on a window that is destroyed along with its ancestor, so the failing KillTimer below
  // shows that the timer went with it.
  SetTimer(a1, 3, 10, nullptr);
  // A QPointer becomes null when its widget is deleted, so it can still be tested afterwards.
  QPointer<QWidget> topWidget = platform::window::WidgetForWindow(top);
  QPointer<QWidget> aWidget = platform::window::WidgetForWindow(a);
  ASSERT_TRUE(topWidget && aWidget);

  // While each window handles WM_DESTROY, its children still exist.
  std::vector<std::string> order;
  auto name = [&](HWND h) { return h == top ? "top" : h == a ? "a" : h == a1 ? "a1" : h == b ? "b" : "?"; };
  CurrentHandler() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
    if (msg == WM_DESTROY) {
      order.push_back(std::string("destroy ") + name(hwnd));
      if (hwnd == top) {
        EXPECT_TRUE(IsWindow(a) && IsWindow(a1) && IsWindow(b));
      }
    } else if (msg == WM_NCDESTROY) {
      order.push_back(std::string("gone ") + name(hwnd));
    }
    return 0;
  };
  ASSERT_TRUE(DestroyWindow(top));
  // WM_DESTROY visits a parent before its children and finishes a's subtree before b. WM_NCDESTROY
  // comes after the children's: a1, then a, then b, then top.
  const std::vector<std::string> expected{"destroy top", "destroy a", "destroy a1", "destroy b",
                                          "gone a1",     "gone a",    "gone b",     "gone top"};
  EXPECT_EQ(order, expected);
  for (HWND h : {top, a, a1, b}) {
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(platform::window::WidgetForWindow(h), nullptr);
  }
  // Handles stay dead: no messages, no second destruction, no timer ticks.
  Log().clear();
  EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 0);
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_FALSE(KillTimer(a1, 3));
  // Long enough for a surviving 10 ms timer to tick, and it also lets the event loop carry out the
  // pending widget deletions.
  platform::window::PumpMessages(40);
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(topWidget);  // the widgets were deleted from the event loop
  EXPECT_FALSE(aWidget);
}

TEST_F(WindowTest, ClosingFromTheToolkitDestroysTheWindowFromInsideItsOwnHandler) {
  HWND top = TopLevel();
  HWND child = Child(top, WS_VISIBLE, 0, 0, 10, 10);
  ShowWindow(top, SW_SHOW);
  QPointer<QWidget> widget = platform::window::WidgetForWindow(top);
  ASSERT_TRUE(widget);
  widget->close();  // WM_CLOSE -> DefWindowProc -> DestroyWindow, inside the widget's close event
  EXPECT_EQ(MessagesTo(top, WM_CLOSE).size(), 1u);
  EXPECT_EQ(MessagesTo(child, WM_DESTROY).size(), 1u);
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(child));
  // The widget was still inside its own close event when the window died, so its deletion has to
  // wait for this pump.
  platform::window::PumpMessages(0);
  EXPECT_FALSE(widget);

  // A window procedure that answers WM_CLOSE itself keeps the window.
  HWND kept = TopLevel();
  ShowWindow(kept, SW_SHOW);
  CurrentHandler() = [](HWND, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    // Marking WM_CLOSE as handled keeps it from the default handling, which would destroy the
    // window; other messages go on as usual.
    handled = msg == WM_CLOSE;
    return 0;
  };
  platform::window::WidgetForWindow(kept)->close();
  EXPECT_TRUE(IsWindow(kept));
  EXPECT_TRUE(platform::window::WidgetForWindow(kept)->isVisible());
}

TEST_F(WindowTest, CreationSendsCreateThenSizeAndHonoursAFailedCreate) {
  int param = 0;
  HWND top = CreateWindowEx(0, kClass, "title", WS_OVERLAPPEDWINDOW, 1, 2, 90, 80, nullptr, nullptr,
                            GetModuleHandle(nullptr), &param);
  m_windows.push_back(top);
  ASSERT_NE(top, nullptr);
  ASSERT_GE(Log().size(), 2u);
  EXPECT_EQ(Log()[0].message, WM_CREATE);  // the first message a window gets
  EXPECT_EQ(Log()[1].message, WM_SIZE);
  EXPECT_EQ(LOWORD(Log()[1].lParam), 90);
  EXPECT_EQ(GetWindowTextString(top), "title");

  LPVOID seenParam = nullptr;
  CurrentHandler() = [&](HWND, UINT msg, WPARAM, LPARAM lParam, bool& handled) -> LRESULT {
    if (msg != WM_CREATE) return 0;
    // The pointer given to CreateWindowEx travels to WM_CREATE inside the CREATESTRUCT, and is
    // copied out here for comparison after the call.
    seenParam = reinterpret_cast<const CREATESTRUCT*>(lParam)->lpCreateParams;
    handled = true;
    // An answer of -1 to WM_CREATE makes the creation fail, and handled must be true for that
    // answer to be used.
    return -1;
  };
  // Cleared so that entry 0 belongs to the failing window. CreateWindowEx returns null for it, so
  // the log is where its handle can be found.
  Log().clear();
  HWND failed = CreateWindowEx(0, kClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, &param);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(seenParam, &param);
  ASSERT_FALSE(Log().empty());
  EXPECT_FALSE(IsWindow(Log()[0].hwnd));
  // A window whose creation was refused still gets one WM_DESTROY.
  EXPECT_EQ(MessagesTo(Log()[0].hwnd, WM_DESTROY).size(), 1u);

  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  // A WS_CHILD window without a parent is refused, even though its class exists.
  EXPECT_EQ(CreateWindowEx(0, kClass, "", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, ClassRegistryRefusesDuplicatesAndClassesInUse) {
  WNDCLASS wc;
  wc.lpfnWndProc = &RecordingProc;
  wc.lpszClassName = kClass;
  EXPECT_EQ(RegisterClass(&wc), 0);  // registered by the fixture
  std::string name = "Other";
  wc.lpszClassName = name.c_str();
  EXPECT_NE(RegisterClass(&wc), 0);
  name = "changed";  // the registry keeps its own copy of the name
  HWND hwnd = CreateWindowEx(0, "Other", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Refused while a window of the class exists; it works once that window is destroyed, and a
  // second attempt finds no such class.
  EXPECT_FALSE(UnregisterClass("Other", nullptr));
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClass("Other", nullptr));
  EXPECT_FALSE(UnregisterClass("Other", nullptr));
  EXPECT_NE(GetModuleHandle(nullptr), nullptr);
  EXPECT_NE(LoadIcon(nullptr, IDI_WINLOGO), nullptr);
  EXPECT_NE(LoadCursor(nullptr, IDC_ARROW), nullptr);
}

// A subclassing procedure in front of the window's own one.
WNDPROC g_oldProc = nullptr;
// Global because a window procedure is a plain function pointer and can not capture a test's
// locals.
std::vector<std::string> g_seen;
LRESULT SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 1) g_seen.push_back("subclass");
  if (msg == WM_USER + 2) return 77;  // swallowed here
  return CallWindowProc(g_oldProc, hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, SubclassedWindowSeesItsMessagesFirst) {
  HWND top = TopLevel();
  HWND child = Child(top, 0, 0, 0, 10, 10);
  CurrentHandler() = [](HWND, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    if (msg == WM_USER + 1 || msg == WM_USER + 2) {
      g_seen.push_back("own");
      handled = true;
      return 5;
    }
    return 0;
  };
  // The vector outlives a test run, so entries from an earlier repeat are dropped first.
  g_seen.clear();
  g_oldProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtr(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
  EXPECT_EQ(g_oldProc, &RecordingProc);
  EXPECT_EQ(GetWindowLongPtr(child, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&SubclassProc));
  // The subclass notes this message and passes it on, so the 5 comes from the window's own
  // handler. The next message is answered with 77 and goes no further, which is why g_seen ends
  // with just two entries.
  EXPECT_EQ(SendMessage(child, WM_USER + 1, 0, 0), 5);
  EXPECT_EQ(SendMessage(child, WM_USER + 2, 0, 0), 77);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"subclass", "own"}));
  // Messages the service sends itself also go through the subclass.
  Log().clear();
  SetWindowPos(child, nullptr, 0, 0, 30, 30, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(MessagesTo(child, WM_SIZE).size(), 1u);
  // Unsubclassing restores the procedure.
  SetWindowLongPtr(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_oldProc));
  g_seen.clear();
  // The message that the subclass swallowed now reaches the window's own handler and gets its 5.
  EXPECT_EQ(SendMessage(child, WM_USER + 2, 0, 0), 5);
  EXPECT_EQ(g_seen, std::vector<std::string>{"own"});
}

TEST_F(WindowTest, FocusFollowsSetFocusAndLeavesWithTheWindow) {
  HWND top = TopLevel();
  HWND child = Child(top, WS_VISIBLE, 0, 0, 40, 40);
  HWND hidden = Child(top, 0, 0, 0, 40, 40);
  ShowWindow(top, SW_SHOW);
  SetForegroundWindow(top);
  SetFocus(child);
  // The focus change may arrive through the event loop, so the test waits for it before counting
  // messages.
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == child; }));
  EXPECT_EQ(MessagesTo(child, WM_SETFOCUS).size(), 1u);
  // SetFocus returns the window that had the focus before, here child.
  EXPECT_EQ(SetFocus(top), child);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == top; }));
  EXPECT_EQ(MessagesTo(child, WM_KILLFOCUS).size(), 1u);
  EXPECT_EQ(SetFocus(hidden), nullptr);  // a window that is not on screen can not take the focus
  SetFocus(child);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == child; }));
  DestroyWindow(child);
  // Where the focus goes next is left open; it just must not stay with the destroyed handle.
  EXPECT_NE(GetFocus(), child);
}

TEST_F(WindowTest, DesktopWindowIsAWindowWithAScreenDcThatHasNoPixels) {
  HWND desktop = GetDesktopWindow();
  EXPECT_TRUE(IsWindow(desktop));
  EXPECT_EQ(GetDesktopWindow(), desktop);
  HDC dc = GetDC(desktop);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  EXPECT_EQ(ReleaseDC(desktop, dc), 1);
  // The desktop window belongs to the service, so a program's attempt to destroy it is refused.
  EXPECT_FALSE(DestroyWindow(desktop));
}

}  // namespace
}  // namespace ui_test

namespace ui_test {
namespace {

// Leaves windows (shown, with children, a timer and a menu bar) and a clipboard block behind;
// the test program's main checks after ShutdownToolkit that they are gone and got no messages.
TEST(Shutdown, LeavesWindowsAndAClipboardBlockForShutdownToolkit) {
  WNDCLASS wc;
  wc.lpfnWndProc = &LeftoverProc;
  wc.lpszClassName = "UiTestLeftover";
  RegisterClass(&wc);  // 0 when a repeated run registered it already
  HWND top = CreateWindowEx(0, "UiTestLeftover", "left", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 80, 60, nullptr,
                            nullptr, nullptr, nullptr);
  HWND child = CreateWindowEx(WS_EX_CLIENTEDGE, "UiTestLeftover", "", WS_CHILD | WS_VISIBLE, 0, 0, 40, 30, top, nullptr,
                              nullptr, nullptr);
  HWND hidden = CreateWindowEx(0, "UiTestLeftover", "", WS_CHILD, 0, 0, 40, 30, child, nullptr, nullptr, nullptr);
  ASSERT_TRUE(top && child && hidden);
  platform::window::SetWindowMenuBar(top, new QMenuBar);
  // The 10 ms period lets the timer fire during the pump of 30 that follows.
  ASSERT_NE(SetTimer(child, 1, 10, nullptr), 0u);
  platform::window::PumpMessages(30);
  // A count above zero shows that messages do get counted, so that silence after the shutdown
  // means something.
  EXPECT_GT(LeftForShutdown().messages, 0);
  // Appended rather than assigned, so the handles of earlier repeats stay in the list.
  LeftForShutdown().windows.insert(LeftForShutdown().windows.end(), {top, child, hidden});

  // Read before GlobalAlloc, so the baseline leaves out the block made below.
  LeftForShutdown().blocksBefore = platform::gdi::GlobalBlockCountForTesting();
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 1;
  h.biHeight = 1;
  h.biPlanes = 1;
  h.biBitCount = 32;
  // One pixel of 32 bits fills a row of 4 bytes, so the block is the 40-byte header plus 4.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, sizeof h + 4);
  ASSERT_NE(block, nullptr);
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, &h, sizeof h);
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(top));
  EmptyClipboard();
  // Success hands the block to the clipboard, so the test does not free it.
  ASSERT_EQ(SetClipboardData(CF_DIB, block), block);
  CloseClipboard();
  // Set last, so an ASSERT that fails on the way leaves the flag as it was.
  LeftForShutdown().clipboardBlockLeft = true;
}

}  // namespace
}  // namespace ui_test
