// Invalidation and painting: InvalidateRect, UpdateWindow, BeginPaint and EndPaint.
#include "platform/gdi/gdi.h"
#include "platform/window/host_widget.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_service.h"

using namespace platform::window::detail;
using platform::window::MenuBarHeight;
using platform::window::ToolkitStarted;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  if (!w->widget) return TRUE;  // nothing on screen to repaint
  MarkInvalid(*w, rect, erase != FALSE);
  w->widget->update();
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  if (!w->paintPending || !w->widget || !w->widget->isVisible()) return TRUE;
  // The toolkit paints the window now, straight into what it shows, unless a paint of its own is
  // already running or the window is not yet exposed.
  if (WidgetPaintDepth() == 0) {
    w->widget->repaint();
    w = Find(hwnd);
    if (!w || !w->paintPending) return TRUE;
  }
  if (w->image.isNull()) {
    // Nowhere to draw yet: the messages go out now, and the toolkit asks for the picture again
    // when it shows the window.
    PaintWithoutTarget(hwnd);
  } else {
    RunPaintCycle(hwnd);
    if ((w = Find(hwnd))) Present(*w);
  }
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  WindowRecord* w = Find(hwnd);
  if (!w || !ps) return nullptr;
  ps->hdc = GetDC(hwnd);
  if (!ps->hdc) return nullptr;
  ++w->paintDepth;
  ps->fErase = w->eraseDone ? FALSE : TRUE;
  ps->rcPaint = w->paintRect.right > w->paintRect.left ? w->paintRect : FullClient(*w);
  if (w->paintDepth == 1) {  // BeginPaint outside a paint cycle validates what was pending
    ps->rcPaint = w->invalid.right > w->invalid.left ? w->invalid : ps->rcPaint;
    w->paintPending = false;
    w->invalid = RECT{};
  }
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return FALSE;
  ReleaseDC(hwnd, ps->hdc);
  WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  if (w->paintDepth > 0) --w->paintDepth;
  if (w->paintDepth == 0) {
    w->paintRect = RECT{};
    Present(*w);
  }
  return TRUE;
}
