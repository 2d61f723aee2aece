// Window and client rectangles, positions, sizes, window text and window longs.
#include "platform/window/host_widget.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_service.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <string>

using namespace platform::window::detail;
using platform::window::MenuBarHeight;
using platform::window::ToolkitStarted;

// Answers and changes a window's geometry, text and longs through the record behind its handle; an
// unknown handle yields FALSE, 0 or an empty string. The record's rectangle is in screen
// coordinates for a top-level window and relative to the parent's client area for a child. Setters
// that affect geometry update the record first, then call ApplyGeometry and
// ClientSizeMayHaveChanged, which work from it.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  if (IsDesktop(hwnd)) {
    // Without a toolkit or a screen the empty QRect has width and height 0, so the caller gets an
    // all-zero rectangle and still TRUE.
    const QRect g =
        (ToolkitStarted() && QGuiApplication::primaryScreen()) ? QGuiApplication::primaryScreen()->geometry() : QRect();
    *rect = RECT{0, 0, g.width(), g.height()};
    return TRUE;
  }
  const WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  *rect = FullClient(*w);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  if (IsDesktop(hwnd)) return GetClientRect(hwnd, rect);
  const WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  RECT r = w->rect;
  if (IsChild(*w)) {
    if (const WindowRecord* p = Find(w->parent)) {
      // The origin is already in screen coordinates, so one step is enough however deep the
      // nesting. A child spanning x 10 to 60 in a parent whose client area starts at x 200 is
      // reported as 210 to 260.
      const POINT o = ClientOriginOnScreen(*p);
      r.left += o.x;
      r.right += o.x;
      r.top += o.y;
      r.bottom += o.y;
    }
  }
  *rect = r;
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  RECT r = w->rect;
  // The move comes before the resize because the new right and bottom are measured from the new
  // left and top. Moving (0, 0, 100, 50) to 20, 30 with size 200 x 80 gives (20, 30, 120, 80),
  // then (20, 30, 220, 110).
  if (!(flags & SWP_NOMOVE)) {
    const int width = Width(r);
    const int height = Height(r);
    r = RECT{x, y, x + width, y + height};
    w->placedByToolkit = false;
  }
  if (!(flags & SWP_NOSIZE)) {
    // A negative size becomes 0, so the rectangle never turns inside out.
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  w->rect = r;
  ApplyGeometry(*w);
  if (!(flags & SWP_NOZORDER) && w->widget) w->widget->raise();
  ClientSizeMayHaveChanged(hwnd);
  return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL hasMenu, DWORD exStyle) {
  if (!rect) return FALSE;
  // A temporary record carrying just the two styles lets InsetsOf serve a window that does not
  // exist yet. With insets of 4 all round and a menu bar 20 high, (0, 0, 100, 50) becomes (-4,
  // -24, 104, 54).
  WindowRecord probe;
  probe.style = style;
  probe.exStyle = exStyle;
  Insets in = InsetsOf(probe);
  if (hasMenu && !(style & WS_CHILD)) in.top += MenuBarHeight();
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  w->text = text ? text : "";
  // A child's text lives in the record alone; only a top-level widget has a title to update.
  if (w->widget && !IsChild(*w)) w->widget->setWindowTitle(QString::fromStdString(w->text));
  return TRUE;
}

std::string GetWindowTextString(HWND hwnd) {
  const WindowRecord* w = Find(hwnd);
  return w ? w->text : std::string();
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  const WindowRecord* w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID:
      return static_cast<LONG_PTR>(w->controlId);
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    default:
      // The same 0 answers an unknown index and a stored value of 0, so callers can't tell them
      // apart.
      return 0;
  }
}

// Each supported index returns the value it replaces; 0 can mean either that the old value was 0
// or that nothing was changed.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  WindowRecord* w = Find(hwnd);
  if (!w) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_WNDPROC:
      if (!value) return 0;  // a window always has a procedure
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWLP_ID:
      previous = static_cast<LONG_PTR>(w->controlId);
      w->controlId = static_cast<UINT_PTR>(value);
      return previous;
    case GWLP_USERDATA:
      previous = w->userData;
      w->userData = value;
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      // The extended style is an input to the insets, so the geometry and client size are worked
      // out again after it changes.
      ApplyGeometry(*w);
      ClientSizeMayHaveChanged(hwnd);
      return previous;
    default:
      return 0;  // the style is fixed at creation (ShowWindow changes WS_VISIBLE)
  }
}

DWORD GetWindowStyle(HWND hwnd) {
  const WindowRecord* w = Find(hwnd);
  return w ? w->style : 0;
}
