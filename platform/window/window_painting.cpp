// Invalidation and painting: InvalidateRect, UpdateWindow, BeginPaint and EndPaint, and the
// choice of showing a window from shared memory.
#include "platform/base/diagnostics.h"
#include "platform/gdi/gdi.h"
#include "platform/window/host_widget.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/shm_display.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_service.h"

#include <cstdlib>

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
  if (w->direct && w->direct->Active()) {
    DirectPresentation::Paint(hwnd, QRegion(w->widget->rect()));
    return TRUE;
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

namespace platform::window {

namespace {

bool Verbose() {
  const char* value = std::getenv("TAVRELTEST_VERBOSE");
  return value != nullptr && value[0] == '1';
}

void InstallSharedPixels(ShmDisplay* display) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  platform::gdi::SetSharedPixelsAllocator([display](std::size_t bytes) { return display->Allocate(bytes); });
  platform::gdi::SetSharedBlitPresenter(&DirectPresentation::Blit);
}

}  // namespace

bool PresentFromSharedMemory(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w || !ToolkitStarted()) return false;
  ShmDisplay* display = ShmDisplay::Get();
  if (!display) {
    if (Verbose()) {
      platform::base::ReportOnce("present",
                                 "the picture goes through the toolkit's backing store: " + ShmDisplay::Reason());
    }
    return false;
  }
  InstallSharedPixels(display);
  w->presentDirect = true;
  if (w->widget) AttachDirectPresentation(*w);
  const bool direct = !w->widget || w->direct;
  if (Verbose()) {
    platform::base::ReportOnce("present", direct ? "the picture is shown from shared memory (MIT-SHM)"
                                                 : "the picture goes through the toolkit's backing store: its "
                                                   "X window is not 24 bits deep");
  }
  return direct;
}

}  // namespace platform::window

namespace platform::window::detail {

void AttachDirectPresentation(WindowRecord& w) {
  if (w.direct || !w.widget) return;
  w.direct = DirectPresentation::Attach(w.widget, ShmDisplay::Get());
}

}  // namespace platform::window::detail
