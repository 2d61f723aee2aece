// Keyboard focus and window activation.
#include "platform/window/host_widget.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_service.h"

#include <QApplication>

using namespace platform::window::detail;
using platform::window::MenuBarHeight;
using platform::window::ToolkitStarted;

// Maps the focus and activation calls onto Qt's focus widget and active window. No focus state is
// kept here: GetFocus asks Qt each time, and SetFocus uses it to return the previous holder.
HWND GetFocus() {
  if (!ToolkitStarted()) return nullptr;
  return platform::window::WindowForWidget(QApplication::focusWidget());
}

HWND SetFocus(HWND hwnd) {
  const HWND previous = GetFocus();
  if (!hwnd) {
    if (ToolkitStarted() && QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
    return previous;
  }
  WindowRecord* w = Find(hwnd);
  // A child never shown has no widget to take the focus, so the focus stays where it is.
  if (!w || !w->widget) return nullptr;
  QWidget* top = w->widget->window();
  // Qt gives real keyboard focus only inside the active window; in an inactive one setFocus is
  // merely remembered. Activation therefore comes first.
  if (!top->isActiveWindow()) {
    top->activateWindow();
    QApplication::setActiveWindow(top);
  }
  w->widget->setFocus(Qt::OtherFocusReason);
  return previous;
}

BOOL SetForegroundWindow(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w || !w->widget) return FALSE;
  QWidget* top = w->widget->window();
  top->raise();
  top->activateWindow();
  QApplication::setActiveWindow(top);
  return TRUE;
}

HWND GetDesktopWindow() { return DesktopHandle(); }
