// The host widget: a window's presence on screen, turning toolkit events into window messages.
#pragma once

#include "platform/base/win_types.h"

#include <QWidget>

namespace platform::window::detail {

// The host widget: turns toolkit events into window messages and paints the client area into
// the toolkit's backing store.
class HostWidget final : public QWidget {
 public:
  HostWidget(HWND hwnd, QWidget* parent);
  HWND Handle() const { return m_hwnd; }
  void Detach() { m_hwnd = nullptr; }  // the window is gone; events are no longer forwarded

  // Null while the window paints on screen (shown from shared memory): the toolkit then keeps
  // no backing store for it.
  QPaintEngine* paintEngine() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ForwardKey(QKeyEvent* event, UINT message);
  HWND m_hwnd;
};

}  // namespace platform::window::detail
