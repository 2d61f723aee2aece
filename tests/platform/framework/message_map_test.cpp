// Message maps: the most derived map wins, unmapped messages reach DefWindowProc, a subclassed
// window's map comes before the window's own procedure, creation and destruction attach and
// detach the object.
#include "tests/platform/framework/framework_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// One list for all window classes here, so a test can check both which class handled a message and
// in what order.
std::vector<std::string> g_calls;

class BaseWnd : public CWnd {
 public:
  int m_ncDestroys = 0;
  // Only counts. The tests keep these objects on the stack, so an override that deleted the object
  // would be wrong here.
  void PostNcDestroy() override { ++m_ncDestroys; }

 protected:
  void OnTimer(UINT_PTR id) { g_calls.push_back("base-timer:" + std::to_string(id)); }
  void OnSize(UINT, int cx, int cy) { g_calls.push_back("base-size:" + std::to_string(cx) + "x" + std::to_string(cy)); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
  ON_WM_TIMER()
  ON_WM_SIZE()
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
 public:
  HWND m_hwndSeenInCreate = nullptr;
  // What OnCreate() returns; a test sets it to -1 before CreateEx() to refuse the window.
  int m_createResult = 0;

 protected:
  void OnTimer(UINT_PTR id) { g_calls.push_back("derived-timer:" + std::to_string(id)); }
  int OnCreate() {
    // Recorded inside WM_CREATE to show that the handle is attached before the handler runs, not
    // only after CreateEx() returns.
    m_hwndSeenInCreate = m_hWnd;
    return m_createResult;
  }
  DECLARE_MESSAGE_MAP()
};
// WM_SIZE is left out on purpose of the search: it is not found here, so it goes on to the map of
// BaseWnd, while the timer entry here hides the one there.
BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
  ON_WM_TIMER()
  ON_WM_CREATE()
END_MESSAGE_MAP()

// A window with its own procedure, to be subclassed.
std::map<UINT, int> g_ownProcSeen;
LRESULT OwnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ++g_ownProcSeen[message];
  // DefWindowProc answers an unknown message with 0, so a 42 can only have come from this
  // procedure.
  if (message == WM_USER + 5) return 42;
  return ::DefWindowProc(hwnd, message, wParam, lParam);
}

HWND MakeOwnWindow() {
  static bool registered = false;
  // A class name can be registered once per process. The flag is set only on success, so a failed
  // attempt is tried again on the next call.
  if (!registered) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &OwnProc;
    wc.lpszClassName = "FwTestOwnClass";
    registered = ::RegisterClass(&wc) != 0;
  }
  return ::CreateWindowEx(0, "FwTestOwnClass", "own", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, nullptr, nullptr, nullptr,
                          nullptr);
}

class SubclassingWnd : public CWnd {
 public:
  bool m_callBaseOnDestroy = true;
  int m_destroys = 0;

 protected:
  void OnTimer(UINT_PTR id) { g_calls.push_back("sub-timer:" + std::to_string(id)); }
  void OnDestroy() {
    ++m_destroys;
    // Switchable, so that one class covers handlers that pass WM_DESTROY on and handlers that do
    // not.
    if (m_callBaseOnDestroy) CWnd::OnDestroy();
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SubclassingWnd, CWnd)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

class MessageMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_ownProcSeen.clear();
  }
};

TEST_F(MessageMapTest, DerivedEntryWinsAndBaseEntriesStillApply) {
  DerivedWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "derived", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
  // Creating the window can already send WM_SIZE, which would otherwise stand in front of the
  // calls checked below.
  g_calls.clear();
  wnd.SendMessage(WM_TIMER, 7, 0);
  // The width is in the low word and the height in the high word, hence "30x40".
  wnd.SendMessage(WM_SIZE, 0, MAKELPARAM(30, 40));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"derived-timer:7", "base-size:30x40"}));
  // Nothing in either map: DefWindowProc answers.
  EXPECT_EQ(wnd.SendMessage(WM_USER + 9, 0, 0), 0);
  EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
}

TEST_F(MessageMapTest, CreationAttachesBeforeWmCreateAndDestructionDetaches) {
  DerivedWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "created", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
  // Copied because m_hWnd is null after the window is destroyed, and the old handle is still
  // needed for the lookups.
  HWND hwnd = wnd.m_hWnd;
  EXPECT_EQ(wnd.m_hwndSeenInCreate, hwnd);
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
  EXPECT_EQ(wnd.m_ncDestroys, 1);
}

TEST_F(MessageMapTest, FailedWmCreateFailsCreateEx) {
  DerivedWnd wnd;
  wnd.m_createResult = -1;
  EXPECT_FALSE(wnd.CreateEx(0, "refused", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  // A refused window still goes through its full teardown, so the final call arrives once here as
  // well.
  EXPECT_EQ(wnd.m_ncDestroys, 1);
}

TEST_F(MessageMapTest, SubclassedWindowSeesMapFirstThenItsOwnProcedure) {
  HWND own = MakeOwnWindow();
  ASSERT_NE(own, nullptr);
  SubclassingWnd wnd;
  ASSERT_TRUE(wnd.SubclassWindow(own));
  EXPECT_EQ(CWnd::FromHandlePermanent(own), &wnd);
  // Drops the messages counted while the window was being created and subclassed.
  g_ownProcSeen.clear();
  ::SendMessage(own, WM_TIMER, 3, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"sub-timer:3"}));
  EXPECT_EQ(g_ownProcSeen.count(WM_TIMER), 0u) << "the map handled it";
  EXPECT_EQ(::SendMessage(own, WM_USER + 5, 0, 0), 42) << "unmapped: the window's own procedure answers";
  EXPECT_EQ(g_ownProcSeen[WM_USER + 5], 1);

  // Unsubclassing gives the window its own procedure back.
  EXPECT_EQ(wnd.UnsubclassWindow(), own);
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  ::SendMessage(own, WM_TIMER, 4, 0);
  // Still the single entry from before: timer 4 went past the map and was counted by OwnProc
  // instead.
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_ownProcSeen[WM_TIMER], 1);
  ::DestroyWindow(own);
}

// Whether or not a derived WM_DESTROY handler calls the framework's, the subclassed window's
// own procedure sees WM_DESTROY exactly once, then WM_NCDESTROY, and the object is detached.
TEST_F(MessageMapTest, SubclassedWindowDestructionReachesItsOwnProcedureOnce) {
  for (const bool callBase : {true, false}) {
    SCOPED_TRACE(callBase ? "handler calls CWnd::OnDestroy" : "handler does not");
    // SetUp() runs once per test, not once per pass, so the counts of the first pass have to be
    // cleared here.
    g_ownProcSeen.clear();
    HWND own = MakeOwnWindow();
    SubclassingWnd wnd;
    wnd.m_callBaseOnDestroy = callBase;
    ASSERT_TRUE(wnd.SubclassWindow(own));
    ::DestroyWindow(own);
    EXPECT_EQ(wnd.m_destroys, 1);
    EXPECT_EQ(g_ownProcSeen[WM_DESTROY], 1);
    EXPECT_EQ(g_ownProcSeen[WM_NCDESTROY], 1);
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(own), nullptr);
  }
}

TEST_F(MessageMapTest, DestroyingAParentDetachesItsChildObjects) {
  BaseWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, "parent", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
  BaseWnd child;
  ASSERT_TRUE(child.CreateEx(0, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, &parent, 5));
  EXPECT_EQ(child.GetParent(), &parent);
  // Only the parent is destroyed by hand. The platform destroys child windows along with it, and
  // each object must then be detached and told exactly once.
  parent.DestroyWindow();
  EXPECT_EQ(child.m_hWnd, nullptr);
  EXPECT_EQ(child.m_ncDestroys, 1);
  EXPECT_EQ(parent.m_ncDestroys, 1);
}

TEST_F(MessageMapTest, ObjectDestroyedFirstTakesItsWindowWithIt) {
  HWND hwnd = nullptr;
  {
    // Leaves the scope with its window still open. The window is then closed from the base class's
    // destructor, when the derived parts are already gone, so handlers of DerivedWnd can no longer
    // be reached.
    DerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, "scoped", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
    hwnd = wnd.m_hWnd;
  }
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

}  // namespace
