// Sending messages and the default window procedure.
#include "platform/gdi/gdi.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/screen_saver.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_service.h"

using namespace platform::window::detail;
using platform::window::MenuBarHeight;
using platform::window::ToolkitStarted;

// Calls window procedures directly and supplies the default answers. Nothing is queued here, so a
// handler has finished, and may have destroyed the window, when SendMessage returns.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const WindowRecord* w = Find(hwnd);
  if (!w || !w->proc) return 0;
  const WNDPROC proc = w->proc;  // the record may be gone when the procedure returns
  return proc(hwnd, message, wParam, lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      const WindowRecord* w = Find(hwnd);
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Answering 0 makes the paint cycle report fErase as TRUE from BeginPaint, leaving the
      // erasing to the painter.
      if (!w || !dc) return 0;
      const RECT client = FullClient(*w);
      if (w->background) {
        FillRect(dc, &client, w->background);
      } else {
        FillSolidRect(dc, &client, GetSysColor(COLOR_WINDOW));
      }
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Outside a paint cycle, this empty pair is what clears paintPending and the invalid
      // rectangle.
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SYSCOMMAND:
      // Sent through the window's own procedure, which can refuse to close by not passing WM_CLOSE
      // on to the default.
      if (wParam == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
      if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) ScreenSaverCommandReachedDefault();  // allowed
      return 0;
    default:
      return 0;
  }
}
