#include "platform/capture/tool_window.h"

#include "platform/window/qt_bridge.h"
#include "platform/window/window_service.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform::capture {

namespace {

// The gap between the main window and a window beside it.
constexpr int kGap = 12;

// How far a top-level window's frame reaches beyond its client area (none before the window
// system has framed it).
QMargins FrameMargins(const QWidget& w) {
  const QRect f = w.frameGeometry();
  const QRect g = w.geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

}  // namespace

void PlaceBesideOwner(QWidget& window, QWidget* owner, bool beside) {
  QScreen* screen = nullptr;
  if (owner != nullptr) screen = QGuiApplication::screenAt(owner->frameGeometry().center());
  if (screen == nullptr && owner != nullptr) screen = owner->screen();
  if (screen == nullptr) screen = window.screen();
  if (screen == nullptr) return;
  const QRect avail = screen->availableGeometry();
  QMargins margins = FrameMargins(window);
  if (margins.isNull() && owner != nullptr) margins = FrameMargins(*owner);  // not framed yet: as the main window
  const int tallest = std::max(1, avail.height() - margins.top() - margins.bottom());
  if (window.maximumHeight() != tallest) window.setMaximumHeight(tallest);
  if (window.height() > tallest) window.resize(window.width(), tallest);
  const QSize frame = window.size().grownBy(margins);
  QPoint at = window.frameGeometry().topLeft();
  if (beside && owner != nullptr) {
    const QRect ownerFrame = owner->frameGeometry();
    if (ownerFrame.right() + 1 + kGap + frame.width() <= avail.right() + 1) {
      at = {ownerFrame.right() + 1 + kGap, ownerFrame.top()};
    } else if (ownerFrame.left() - kGap - frame.width() >= avail.left()) {
      at = {ownerFrame.left() - kGap - frame.width(), ownerFrame.top()};
    } else {
      at = {avail.right() + 1 - frame.width(), ownerFrame.top()};
    }
  }
  at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width())));
  at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height())));
  if (at != window.frameGeometry().topLeft()) window.move(at);
}

QWidget* TopLevelWidgetOf(HWND hwnd) {
  HWND top = hwnd;
  while (HWND parent = GetParent(top)) top = parent;
  QWidget* widget = platform::window::WidgetForWindow(top);
  return widget ? widget->window() : nullptr;
}

bool RaiseIfOpen(QWidget* window) {
  if (window == nullptr) return false;
  window->raise();
  window->activateWindow();
  return true;
}

QLabel* NewHeading(QWidget* parent) {
  auto* heading = new QLabel(parent);
  heading->setObjectName(QStringLiteral("heading"));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  return heading;
}

}  // namespace platform::capture
