// Invalidation and the paint cycle, the backing store behind window DCs, and presentation.
#include "platform/gdi/gdi.h"
#include "platform/window/qt_bridge.h"
#include "window_test_support.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <cstdint>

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
  EXPECT_EQ(fErase, FALSE);        // DefWindowProc erased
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
  platform::window::PumpMessages(20);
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
  QWidget* widget = platform::window::WidgetForWindow(view);
  ASSERT_NE(widget, nullptr);
  const QImage shown = widget->grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(2, 2)), QColor(0, 0, 255));  // client (0, 0) is at (2, 2)
  EXPECT_EQ(QColor(shown.pixel(2 + 7, 2 + 5)), QColor(0, 0, 255));
  EXPECT_NE(QColor(shown.pixel(0, 0)), QColor(0, 0, 255));  // the sunken edge
  EXPECT_NE(QColor(shown.pixel(2 + 8, 2 + 6)), QColor(0, 0, 255));
  platform::window::PumpMessages(20);
  EXPECT_TRUE(PaintMessages(view).empty());

  // A bigger window gets a bigger backing store that keeps what was drawn.
  SetWindowPos(view, nullptr, 0, 0, 90, 70, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(PixelThroughDc(view, 3, 3), kBlue);
  EXPECT_EQ(PixelThroughDc(view, 85, 65), RGB(255, 255, 255));
  EXPECT_EQ(PixelThroughDc(view, 86, 66), CLR_INVALID);  // client area is 86 x 66
}

// What the toolkit will send to the display for client point (x, y) of a window whose client
// area lies `edge` pixels inside its widget: the pixel of the top-level backing store under it.
QColor ShownPixel(HWND hwnd, int edge, int x, int y) {
  QWidget* widget = platform::window::WidgetForWindow(hwnd);
  if (!widget || !widget->backingStore()) return {};
  const QPaintDevice* device = widget->backingStore()->paintDevice();
  if (!device || device->devType() != QInternal::Image) return {};
  const auto* image = static_cast<const QImage*>(device);
  const QPoint at = widget->mapTo(widget->window(), QPoint(edge + x, edge + y));
  if (!image->rect().contains(at)) return {};
  return QColor(image->pixel(at));
}

TEST_F(WindowTest, PaintBitBltReachesTheScreenAndCoveredWindowsKeepNoImage) {
  // Both have edges, so that the view's client area lies 4 pixels into the toolkit window.
  HWND top = TopLevel(WS_OVERLAPPEDWINDOW, 0, 0, 160, 120, WS_EX_CLIENTEDGE);
  RECT client{};
  GetClientRect(top, &client);
  // The view covers the whole client area of the top-level window, as the program's view does.
  HWND view = Child(top, WS_VISIBLE, 0, 0, client.right, client.bottom, WS_EX_CLIENTEDGE);

  // A 2 x 2 picture of four colours in a memory bitmap, shown by BitBlt during WM_PAINT.
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = -2;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const std::uint32_t pixels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00808080};  // 0x00RRGGBB words
  HBITMAP bitmap = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, pixels, &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  int viewPaints = 0;
  CurrentHandler() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    if (msg != WM_PAINT || hwnd != view) return 0;
    handled = true;
    ++viewPaints;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    EXPECT_TRUE(BitBlt(dc, 30, 20, 2, 2, memory, 0, 0, SRCCOPY));
    EndPaint(hwnd, &ps);
    return 0;
  };
  ShowWindow(top, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return viewPaints > 0; }));
  platform::window::PumpMessages(20);

  const struct {
    int x, y;
    QColor color;
  } cases[] = {{30, 20, QColor(255, 0, 0)},     {31, 20, QColor(0, 255, 0)},     {30, 21, QColor(0, 0, 255)},
               {31, 21, QColor(128, 128, 128)}, {29, 20, QColor(255, 255, 255)}, {32, 22, QColor(255, 255, 255)}};
  for (const auto& c : cases) {
    EXPECT_EQ(ShownPixel(view, 2, c.x, c.y), c.color) << "at " << c.x << ", " << c.y;
    EXPECT_EQ(PixelThroughDc(view, c.x, c.y), RGB(c.color.red(), c.color.green(), c.color.blue()));
  }

  // A later invalidation paints again into what is shown.
  const int before = viewPaints;
  RECT r{30, 20, 32, 22};
  InvalidateRect(view, &r, TRUE);
  UpdateWindow(view);
  EXPECT_EQ(viewPaints, before + 1);
  EXPECT_EQ(ShownPixel(view, 2, 31, 21), QColor(128, 128, 128));

  // Neither window keeps pixels of its own: the view painted straight into the toolkit's
  // backing store, and the top-level window's client area is all covered by the view.
  InvalidateRect(top, nullptr, TRUE);
  UpdateWindow(top);
  platform::window::PumpMessages(20);
  EXPECT_EQ(platform::window::WindowImageBytesForTesting(view), 0u);
  EXPECT_EQ(platform::window::WindowImageBytesForTesting(top), 0u);
  EXPECT_EQ(ShownPixel(view, 2, 30, 20), QColor(255, 0, 0));  // the covered window's erase went nowhere

  // Drawing outside a paint gives a window an image of its own, starting as what was shown.
  HDC dc = GetDC(view);
  SetPixel(dc, 5, 5, RGB(0, 0, 255));
  ReleaseDC(view, dc);
  EXPECT_GT(platform::window::WindowImageBytesForTesting(view), 0u);
  EXPECT_EQ(PixelThroughDc(view, 30, 20), RGB(255, 0, 0));
  EXPECT_EQ(PixelThroughDc(view, 5, 5), RGB(0, 0, 255));

  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

TEST_F(WindowTest, APartlyCoveredWindowPaintsAroundItsChild) {
  HWND top = TopLevel(WS_OVERLAPPEDWINDOW, 0, 0, 120, 80);
  HWND child = Child(top, WS_VISIBLE, 0, 0, 50, 40);
  CurrentHandler() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
    if (msg != WM_PAINT) return 0;
    handled = true;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT all{0, 0, 200, 200};
    FillSolidRect(dc, &all, hwnd == top ? kRed : kBlue);  // the whole client area, whatever is asked
    EndPaint(hwnd, &ps);
    return 0;
  };
  ShowWindow(top, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return !MessagesTo(child, WM_PAINT).empty() && !MessagesTo(top, WM_PAINT).empty(); }));
  platform::window::PumpMessages(20);
  EXPECT_EQ(ShownPixel(child, 0, 10, 10), QColor(0, 0, 255));
  EXPECT_EQ(ShownPixel(top, 0, 80, 60), QColor(255, 0, 0));

  // The top-level window alone paints again: what it draws where the child lies is not shown.
  Log().clear();
  InvalidateRect(top, nullptr, TRUE);
  UpdateWindow(top);
  EXPECT_EQ(MessagesTo(top, WM_PAINT).size(), 1u);
  EXPECT_TRUE(MessagesTo(child, WM_PAINT).empty());
  EXPECT_EQ(ShownPixel(child, 0, 10, 10), QColor(0, 0, 255));
  EXPECT_EQ(ShownPixel(child, 0, 49, 39), QColor(0, 0, 255));
  EXPECT_EQ(ShownPixel(top, 0, 50, 10), QColor(255, 0, 0));
  EXPECT_EQ(ShownPixel(top, 0, 10, 40), QColor(255, 0, 0));
  EXPECT_EQ(platform::window::WindowImageBytesForTesting(top), 0u);
}

TEST_F(WindowTest, HiddenChildWithoutWidgetHasNoPixelsAndNoPaintCycle) {
  HWND top = TopLevel();
  HWND hidden = Child(top, 0, 0, 0, 30, 30);
  ShowWindow(top, SW_SHOW);
  EXPECT_EQ(platform::window::WidgetForWindow(hidden), nullptr);
  Log().clear();
  EXPECT_TRUE(InvalidateRect(hidden, nullptr, TRUE));
  EXPECT_TRUE(UpdateWindow(hidden));
  platform::window::PumpMessages(10);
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
