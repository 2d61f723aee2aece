// Window and client rectangles, SetWindowPos, non-client insets and the menu bar.
#include "platform/window/qt_bridge.h"
#include "window_test_support.h"

#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include <ostream>
#include <string>

namespace ui_test {
namespace {

int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

struct ChildCase {
  const char* name;
  DWORD style;
  DWORD exStyle;
  int edge;  // non-client pixels on each side
};
void PrintTo(const ChildCase& c, std::ostream* os) { *os << c.name; }

class ChildGeometry : public WindowTest, public ::testing::WithParamInterface<ChildCase> {};

TEST_P(ChildGeometry, SetWindowPosAndRectanglesAgree) {
  const ChildCase& c = GetParam();
  HWND top = TopLevel(WS_OVERLAPPEDWINDOW, 30, 40, 300, 250);
  ShowWindow(top, SW_SHOW);
  for (bool visible : {false, true}) {
    SCOPED_TRACE(visible ? "shown child" : "hidden child without a widget");
    HWND child = Child(top, c.style | (visible ? WS_VISIBLE : 0), 5, 7, 50, 40, c.exStyle);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(platform::window::WidgetForWindow(child) != nullptr, visible);
    Log().clear();

    ASSERT_TRUE(SetWindowPos(child, nullptr, 0, 0, 120, 90, SWP_NOZORDER | SWP_NOMOVE));
    RECT wr, cr, tr;
    ASSERT_TRUE(GetWindowRect(child, &wr));
    ASSERT_TRUE(GetClientRect(child, &cr));
    ASSERT_TRUE(GetWindowRect(top, &tr));
    EXPECT_EQ(wr.left, tr.left + 5);  // the top-level window has no insets here
    EXPECT_EQ(wr.top, tr.top + 7);
    EXPECT_EQ(W(wr), 120);
    EXPECT_EQ(H(wr), 90);
    EXPECT_EQ(cr.left, 0);
    EXPECT_EQ(cr.top, 0);
    EXPECT_EQ(W(cr), 120 - 2 * c.edge);
    EXPECT_EQ(H(cr), 90 - 2 * c.edge);
    // The view's fit-to-frame arithmetic: border = window size - client size.
    RECT adjusted{0, 0, 64, 48};
    ASSERT_TRUE(AdjustWindowRectEx(&adjusted, WS_CHILD | c.style, FALSE, c.exStyle));
    EXPECT_EQ(W(adjusted) - 64, W(wr) - W(cr));
    EXPECT_EQ(H(adjusted) - 48, H(wr) - H(cr));

    const auto sizes = MessagesTo(child, WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(LOWORD(sizes[0].lParam), 120 - 2 * c.edge);
    EXPECT_EQ(HIWORD(sizes[0].lParam), 90 - 2 * c.edge);

    // A move keeps the size and sends no WM_SIZE.
    Log().clear();
    ASSERT_TRUE(SetWindowPos(child, nullptr, 11, 13, 0, 0, SWP_NOZORDER | SWP_NOSIZE));
    ASSERT_TRUE(GetWindowRect(child, &wr));
    EXPECT_EQ(wr.left, tr.left + 11);
    EXPECT_EQ(wr.top, tr.top + 13);
    EXPECT_EQ(W(wr), 120);
    EXPECT_TRUE(MessagesTo(child, WM_SIZE).empty());
    if (QWidget* widget = platform::window::WidgetForWindow(child)) {
      EXPECT_EQ(widget->geometry(), QRect(11, 13, 120, 90));
    }
    EXPECT_TRUE(DestroyWindow(child));
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, ChildGeometry,
                         ::testing::Values(ChildCase{"Plain", 0, 0, 0}, ChildCase{"Border", WS_BORDER, 0, 1},
                                           ChildCase{"ClientEdge", 0, WS_EX_CLIENTEDGE, 2},
                                           ChildCase{"BorderAndClientEdge", WS_BORDER, WS_EX_CLIENTEDGE, 3}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WindowTest, MenuBarIsTheTopInsetOfATopLevelWindow) {
  HWND top = TopLevel(WS_OVERLAPPEDWINDOW, 30, 40, 300, 250);
  HWND child = Child(top, WS_VISIBLE, 4, 6, 20, 20);
  Log().clear();
  auto* bar = new QMenuBar;
  bar->addMenu(QStringLiteral("&File"));
  platform::window::SetWindowMenuBar(top, bar);
  const int menu = platform::window::MenuBarHeight();
  ASSERT_GT(menu, 0);
  EXPECT_EQ(platform::window::WindowMenuBar(top), bar);

  RECT wr, cr, chr;
  ASSERT_TRUE(GetWindowRect(top, &wr));
  ASSERT_TRUE(GetClientRect(top, &cr));
  EXPECT_EQ(wr.left, 30);
  EXPECT_EQ(wr.top, 40);
  EXPECT_EQ(W(wr), 300);  // the window keeps its size; the client area gives way
  EXPECT_EQ(H(wr), 250);
  EXPECT_EQ(W(cr), 300);
  EXPECT_EQ(H(cr), 250 - menu);
  const auto sizes = MessagesTo(top, WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(HIWORD(sizes.back().lParam), 250 - menu);
  // Children are placed in the client area, below the menu bar.
  ASSERT_TRUE(GetWindowRect(child, &chr));
  EXPECT_EQ(chr.left, 30 + 4);
  EXPECT_EQ(chr.top, 40 + menu + 6);
  EXPECT_EQ(platform::window::WidgetForWindow(child)->geometry().topLeft(), QPoint(4, menu + 6));
  EXPECT_EQ(bar->geometry(), QRect(0, 0, 300, menu));

  // Growing a client rectangle by AdjustWindowRectEx and sizing the window to it gives exactly
  // that client area, as the frame-fitting code expects.
  RECT want{0, 0, 160, 120};
  ASSERT_TRUE(AdjustWindowRectEx(&want, WS_OVERLAPPEDWINDOW, TRUE, 0));
  EXPECT_EQ(W(want), 160);  // the window manager's frame lies outside the window rectangle
  EXPECT_EQ(H(want), 120 + menu);
  ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 0, W(want), H(want), SWP_NOZORDER | SWP_NOMOVE));
  ASSERT_TRUE(GetClientRect(top, &cr));
  EXPECT_EQ(W(cr), 160);
  EXPECT_EQ(H(cr), 120);
  EXPECT_EQ(platform::window::WidgetForWindow(top)->geometry(), QRect(30, 40, 160, 120 + menu));
  EXPECT_EQ(platform::window::WindowForWidget(bar), top);
}

TEST_F(WindowTest, ToplevelWindowRectIsItsFramePositionAndSizeAndFollowsTheToolkit) {
  HWND top = TopLevel(WS_OVERLAPPEDWINDOW, 15, 25, 220, 180);
  ShowWindow(top, SW_SHOW);
  QWidget* widget = platform::window::WidgetForWindow(top);
  ASSERT_NE(widget, nullptr);
  // The position is the outer frame's (the offscreen platform draws a frame around windows too);
  // the size is the window's own, the frame's edges lying outside it.
  EXPECT_EQ(widget->frameGeometry().topLeft(), QPoint(15, 25));
  EXPECT_EQ(widget->size(), QSize(220, 180));
  EXPECT_TRUE(IsWindowVisible(top));
  Log().clear();
  widget->resize(260, 190);  // as a user or window manager would
  ASSERT_TRUE(PumpUntil([&] { return !MessagesTo(top, WM_SIZE).empty(); }));
  RECT wr;
  ASSERT_TRUE(GetWindowRect(top, &wr));
  EXPECT_EQ(W(wr), 260);
  EXPECT_EQ(H(wr), 190);
  EXPECT_EQ(LOWORD(MessagesTo(top, WM_SIZE).back().lParam), 260);
}

TEST_F(WindowTest, ADefaultPositionIsTheWindowManagersUntilTheProgramMovesTheWindow) {
  HWND top = TopLevel(WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 220, 180);
  ShowWindow(top, SW_SHOW);
  QWidget* widget = platform::window::WidgetForWindow(top);
  ASSERT_NE(widget, nullptr);
  // Not moved by the program: the toolkit leaves the place to the window manager.
  EXPECT_FALSE(widget->testAttribute(Qt::WA_Moved));
  ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE));
  EXPECT_FALSE(widget->testAttribute(Qt::WA_Moved)) << "a new size alone is no choice of place";
  EXPECT_EQ(widget->size(), QSize(300, 200));
  ASSERT_TRUE(SetWindowPos(top, nullptr, 40, 30, 0, 0, SWP_NOZORDER | SWP_NOSIZE));
  EXPECT_TRUE(widget->testAttribute(Qt::WA_Moved));
  EXPECT_EQ(widget->frameGeometry().topLeft(), QPoint(40, 30));
}

TEST_F(WindowTest, AWindowLargerThanTheScreenKeepsItsSizeAndItsTitleBarOnScreen) {
  HWND top = TopLevel(WS_OVERLAPPEDWINDOW, 10, 20, 200, 150);
  ShowWindow(top, SW_SHOW);
  QWidget* widget = platform::window::WidgetForWindow(top);
  ASSERT_NE(widget, nullptr);
  const QRect screen = widget->screen()->availableGeometry();
  struct Place {
    int x, y, width, height;
    QPoint frameAt;  // where the outer frame's top-left corner goes
  };
  const int wide = screen.width() + 400;
  const int tall = screen.height() + 300;
  for (const Place& p : {Place{-30, -40, 200, 150, QPoint(-30, -40)},  // fits: placed as asked
                         Place{-30, -40, wide, 150, screen.topLeft()}, Place{-30, -40, 200, tall, screen.topLeft()},
                         Place{60, 50, wide, tall, QPoint(60, 50)}}) {  // already on screen
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y << " " << p.width << "x" << p.height);
    ASSERT_TRUE(SetWindowPos(top, nullptr, p.x, p.y, p.width, p.height, SWP_NOZORDER));
    EXPECT_EQ(widget->size(), QSize(p.width, p.height));  // the client area stays the program's
    EXPECT_EQ(widget->frameGeometry().topLeft(), p.frameAt);
  }
}

TEST_F(WindowTest, VisibilityFollowsTheParentChain) {
  HWND top = TopLevel();
  HWND child = Child(top, WS_VISIBLE, 0, 0, 10, 10);
  EXPECT_FALSE(IsWindowVisible(child));  // the parent is not shown yet
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(child, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_FALSE(platform::window::WidgetForWindow(child)->isVisible());
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetParent(top), nullptr);
}

}  // namespace
}  // namespace ui_test
