// Invalidation and the paint cycle, the backing store behind window DCs, and presentation.
#include "platform/gdi/gdi.h"
#include "platform/window/qt_bridge.h"
#include "window_test_support.h"

#include <QImage>
#include <QWidget>

namespace ui_test {
namespace {

std::vector<UINT> PaintMessages(HWND hwnd) {
  std::vector<UINT> out;
  for (const Msg& m : Log())
    if (m.hwnd == hwnd && (m.message == WM_ERASEBKGND || m.message == WM_PAINT)) out.push_back(m.message);
  return out;
}

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

COLORREF PixelThroughDc(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return c;
}

TEST_F(WindowTest, InvalidateAndUpdateWindowRunEraseThenPaint) {
  HWND top = TopLevel(WS_OVERLAPPEDWINDOW, 0, 0, 120, 90);
  bool paintRed = true;
  BOOL fErase = -1;
  CurrentHandler() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    if (msg != WM_PAINT) return 0;
    handled = true;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    EXPECT_NE(dc, nullptr);
    fErase = ps.fErase;
    RECT r{10, 10, 20, 20};
    if (paintRed) FillSolidRect(dc, &r, kRed);
    EndPaint(hwnd, &ps);
    return 0;
  };
  ShowWindow(top, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return !MessagesTo(top, WM_PAINT).empty(); }));  // the first paint
  EXPECT_EQ(PixelThroughDc(top, 15, 15), kRed);

  Log().clear();
  ASSERT_TRUE(InvalidateRect(top, nullptr, TRUE));
  ASSERT_TRUE(UpdateWindow(top));
  EXPECT_EQ(PaintMessages(top), (std::vector<UINT>{WM_ERASEBKGND, WM_PAINT}));
  EXPECT_EQ(fErase, FALSE);  // DefWindowProc erased
  ASSERT_TRUE(UpdateWindow(top));  // nothing pending: no second cycle
  EXPECT_EQ(PaintMessages(top).size(), 2u);

  // Without the erase flag the background stays; WM_PAINT alone.
  Log().clear();
  InvalidateRect(top, nullptr, FALSE);
  UpdateWindow(top);
  EXPECT_EQ(PaintMessages(top), std::vector<UINT>{WM_PAINT});

  // The default erase paints the window colour over what was there.
  paintRed = false;
  InvalidateRect(top, nullptr, TRUE);
  UpdateWindow(top);
  EXPECT_EQ(PixelThroughDc(top, 15, 15), GetSysColor(COLOR_WINDOW));

  // From the loop, several invalidations coalesce into one cycle.
  Log().clear();
  RECT part{0, 0, 5, 5};
  InvalidateRect(top, &part, FALSE);
  InvalidateRect(top, nullptr, TRUE);
  ASSERT_TRUE(PumpUntil([&] { return !MessagesTo(top, WM_PAINT).empty(); }));
  platform::ui::PumpMessages(20);
  EXPECT_EQ(PaintMessages(top), (std::vector<UINT>{WM_ERASEBKGND, WM_PAINT}));
}

TEST_F(WindowTest, DrawingThroughGetDcShowsInTheBackingStoreAndOnScreen) {
  HWND top = TopLevel(WS_OVERLAPPEDWINDOW, 0, 0, 100, 80);
  HWND view = Child(top, WS_VISIBLE, 0, 0, 60, 50, WS_EX_CLIENTEDGE);
  ShowWindow(top, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return !MessagesTo(view, WM_PAINT).empty(); }));
  Log().clear();

  HDC dc = GetDC(view);
  ASSERT_NE(dc, nullptr);
  RECT r{0, 0, 8, 6};
  ASSERT_TRUE(FillSolidRect(dc, &r, kBlue));
  EXPECT_EQ(GetPixel(dc, 7, 5), kBlue);
  EXPECT_EQ(GetPixel(dc, 8, 5), RGB(255, 255, 255));
  ReleaseDC(view, dc);

  // The drawing is presented without another paint cycle, inside the client edge.
  QWidget* widget = platform::ui::WidgetForWindow(view);
  ASSERT_NE(widget, nullptr);
  const QImage shown = widget->grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(2, 2)), QColor(0, 0, 255));  // client (0, 0) is at (2, 2)
  EXPECT_EQ(QColor(shown.pixel(2 + 7, 2 + 5)), QColor(0, 0, 255));
  EXPECT_NE(QColor(shown.pixel(0, 0)), QColor(0, 0, 255));   // the sunken edge
  EXPECT_NE(QColor(shown.pixel(2 + 8, 2 + 6)), QColor(0, 0, 255));
  platform::ui::PumpMessages(20);
  EXPECT_TRUE(PaintMessages(view).empty());

  // A bigger window gets a bigger backing store that keeps what was drawn.
  SetWindowPos(view, nullptr, 0, 0, 90, 70, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(PixelThroughDc(view, 3, 3), kBlue);
  EXPECT_EQ(PixelThroughDc(view, 85, 65), RGB(255, 255, 255));
  EXPECT_EQ(PixelThroughDc(view, 86, 66), CLR_INVALID);  // client area is 86 x 66
}

TEST_F(WindowTest, HiddenChildWithoutWidgetHasNoPixelsAndNoPaintCycle) {
  HWND top = TopLevel();
  HWND hidden = Child(top, 0, 0, 0, 30, 30);
  ShowWindow(top, SW_SHOW);
  EXPECT_EQ(platform::ui::WidgetForWindow(hidden), nullptr);
  Log().clear();
  EXPECT_TRUE(InvalidateRect(hidden, nullptr, TRUE));
  EXPECT_TRUE(UpdateWindow(hidden));
  platform::ui::PumpMessages(10);
  EXPECT_TRUE(PaintMessages(hidden).empty());
  EXPECT_EQ(PixelThroughDc(hidden, 0, 0), CLR_INVALID);
  // It still answers messages synchronously.
  CurrentHandler() = [](HWND, UINT msg, WPARAM w, LPARAM, bool& handled) -> LRESULT {
    handled = msg == WM_USER;
    return static_cast<LRESULT>(w * 2);
  };
  EXPECT_EQ(SendMessage(hidden, WM_USER, 21, 0), 42);
  EXPECT_FALSE(InvalidateRect(nullptr, nullptr, TRUE));
}

}  // namespace
}  // namespace ui_test
