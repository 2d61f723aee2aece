// The toolkit side of windows: widgets of windows, menu bars, client content, modal parents.
#include "platform/base/diagnostics.h"
#include "platform/window/host_widget.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_service.h"

#include <QApplication>
#include <QMenuBar>

#include <algorithm>

using namespace platform::window::detail;
using platform::window::MenuBarHeight;
using platform::window::ToolkitStarted;

namespace platform::window {

// Ties Qt widgets to window handles in both directions and places a menu bar or client content
// inside a window. Lookups go through Find, so a handle without a record yields null. The two
// setters make sure the window has a widget, retire the previous occupant, adopt the new one and
// lay the window out again; when they fail they delete what they were given, so the caller gives
// up ownership either way.
QWidget* WidgetForWindow(HWND hwnd) {
  const WindowRecord* w = Find(hwnd);
  return w ? w->widget : nullptr;
}

HWND WindowForWidget(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    // The host test comes before the top-level test, so a host that is itself a top-level widget
    // still matches.
    if (const auto* host = dynamic_cast<const HostWidget*>(widget)) {
      return Find(host->Handle()) ? host->Handle() : nullptr;
    }
    if (widget->isWindow()) break;  // a dialog or popup of its own is not part of our window
  }
  return nullptr;
}

void SetWindowMenuBar(HWND topLevel, QMenuBar* bar) {
  WindowRecord* w = Find(topLevel);
  if (w && !IsChild(*w)) EnsureWidget(*w);
  if (!w || IsChild(*w) || !w->widget) {
    delete bar;
    platform::base::ReportOnce("menubar", "SetWindowMenuBar: not an on-screen top-level window");
    return;
  }
  if (QMenuBar* old = w->menuBar; old && old != bar) {
    old->hide();
    // Deletion waits for the event loop, so a bar whose own menu action led here is not destroyed
    // while its signal is still running.
    old->deleteLater();
  }
  w->menuBar = bar;
  if (bar) {
    bar->setNativeMenuBar(false);
    bar->setParent(w->widget);
    bar->setFixedHeight(MenuBarHeight());
    bar->show();
  }
  ApplyGeometry(*w);
  ClientSizeMayHaveChanged(topLevel);
  // Looked up afresh, so a window destroyed during the size notification is not reached through
  // the old pointer.
  if ((w = Find(topLevel)) && w->widget) w->widget->update();
}

void SetClientContent(HWND hwnd, QWidget* content) {
  WindowRecord* w = Find(hwnd);
  if (w) EnsureWidget(*w);
  if (!w || !w->widget) {
    delete content;
    platform::base::ReportOnce("content", "SetClientContent: not an on-screen window");
    return;
  }
  if (QWidget* old = w->content; old && old != content) {
    old->hide();
    old->deleteLater();
  }
  w->content = content;
  if (content) {
    content->setParent(w->widget);
    content->show();
  }
  LayoutInside(*w);
}

QWidget* ClientContent(HWND hwnd) {
  const WindowRecord* w = Find(hwnd);
  return w ? w->content.data() : nullptr;
}

QMenuBar* WindowMenuBar(HWND topLevel) {
  const WindowRecord* w = Find(topLevel);
  return w ? w->menuBar.data() : nullptr;
}

int MenuBarHeight() {
  static int height = 0;
  // Zero means not measured yet: a call before the toolkit starts returns 0 without caching it,
  // and the floor of 1 ends further probing.
  if (height == 0 && ToolkitStarted()) {
    QMenuBar probe;
    probe.setNativeMenuBar(false);
    probe.addMenu(QStringLiteral("&File"));
    height = std::max(1, probe.sizeHint().height());
  }
  return height;
}

QWidget* ActiveModalParent() {
  if (!ToolkitStarted()) return nullptr;
  if (QWidget* active = QApplication::activeWindow()) {
    if (HWND hwnd = WindowForWidget(active)) {
      if (QWidget* w = WidgetForWindow(hwnd)) return w->window();
    }
  }
  if (const WindowRecord* w = Find(LastActivated())) {
    if (w->widget && w->widget->isVisible()) return w->widget->window();
  }
  return nullptr;
}

}  // namespace platform::window
