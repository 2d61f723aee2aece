// The host widget: a window's presence on screen. It forwards the toolkit's events to the
// window procedure as window messages and paints the window's client area inside the
// non-client edges.
//
//   paint            -> WM_ERASEBKGND (when an erase is pending), WM_PAINT. A window shown from
//                       shared memory paints as direct_presentation.h says. Otherwise, while they run, the
//                       window's DCs draw straight into the toolkit's backing store, so what the
//                       window procedure draws is copied once, to where the toolkit sends it to
//                       the display. A window whose client area the toolkit does not ask for
//                       (covered by children) paints with its drawing dropped; one asked for in
//                       part paints into a copy of what is shown, of which the asked part is
//                       taken. The toolkit asks for a part it has no picture of, for example
//                       after a resize, and that part is painted as though invalidated. A window
//                       with an image of its own (drawn into outside a paint) paints into it
//                       and the image is drawn.
//   resize / move    -> the window rectangle follows (top-level windows), WM_SIZE on a new
//                       client size
//   close            -> WM_CLOSE (the toolkit's own close is refused; DefWindowProc destroys)
//   key press/release-> the key filter, then WM_KEYDOWN / WM_KEYUP with the virtual key
//   activation       -> WM_ACTIVATE (WA_ACTIVE / WA_INACTIVE), then the screen-saver question
//                       (screen_saver.h)
//   focus in/out     -> WM_SETFOCUS / WM_KILLFOCUS
#include "platform/window/host_widget.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/screen_saver.h"
#include "platform/window/window_internal.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

#include <utility>

namespace platform::window {

namespace {
KeyMessageFilter& Filter() {
  static KeyMessageFilter* filter = new KeyMessageFilter;
  return *filter;
}

struct KeyPair {
  int qt;
  WORD vk;
};

constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},        {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D},
    {Qt::Key_Shift, 0x10},     {Qt::Key_Control, 0x11},    {Qt::Key_Alt, 0x12},    {Qt::Key_Pause, 0x13},
    {Qt::Key_CapsLock, 0x14},  {Qt::Key_Escape, 0x1B},     {Qt::Key_Space, 0x20},  {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},        {Qt::Key_Home, 0x24},   {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},      {Qt::Key_Down, 0x28},   {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, 0x2D},    {Qt::Key_Delete, 0x2E},     {Qt::Key_Meta, 0x5B},   {Qt::Key_Menu, 0x5D},
    {Qt::Key_NumLock, 0x90},   {Qt::Key_ScrollLock, 0x91},
};
}  // namespace

void SetKeyMessageFilter(KeyMessageFilter filter) { Filter() = std::move(filter); }

WPARAM VirtualKeyFromQtKey(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<WPARAM>('A' + (qtKey - Qt::Key_A));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<WPARAM>('0' + (qtKey - Qt::Key_0));
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<WPARAM>(0x70 + (qtKey - Qt::Key_F1));
  for (const KeyPair& k : kKeys) {
    if (k.qt == qtKey) return k.vk;
  }
  return 0;
}

int QtKeyFromVirtualKey(WORD virtualKey) {
  if (virtualKey >= 'A' && virtualKey <= 'Z') return Qt::Key_A + (virtualKey - 'A');
  if (virtualKey >= '0' && virtualKey <= '9') return Qt::Key_0 + (virtualKey - '0');
  if (virtualKey >= 0x70 && virtualKey <= 0x87) return Qt::Key_F1 + (virtualKey - 0x70);
  for (const KeyPair& k : kKeys) {
    if (k.vk == virtualKey) return k.qt;  // the first match: Return for 0x0D
  }
  return 0;
}

}  // namespace platform::window

namespace platform::window::detail {

bool FilterKeyMessage(HWND hwnd, UINT message, WPARAM vk, bool control, bool shift, bool alt, bool autoRepeat) {
  const KeyMessageFilter filter = Filter();  // a copy: the filter may replace itself
  if (!filter) return false;
  return filter(KeyMessage{hwnd, message, vk, control, shift, alt, autoRepeat});
}

HostWidget::HostWidget(HWND hwnd, QWidget* parent) : QWidget(parent), m_hwnd(hwnd) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(0, 0);
}

bool HostWidget::event(QEvent* event) {
  if (m_hwnd && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
    // Toolkit widgets over a window shown from shared memory need the backing store under them.
    if (WindowRecord* w = Find(m_hwnd); w && w->direct) {
      w->direct->Suspend(m_hwnd, !findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
    }
  }
  if (m_hwnd && isWindow()) {
    if (event->type() == QEvent::WindowActivate) {
      NoteActivated(m_hwnd);
      const HWND hwnd = m_hwnd;
      SendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
      if (Find(hwnd)) ScreenSaverWindowActivated(hwnd);
    } else if (event->type() == QEvent::WindowDeactivate) {
      const HWND hwnd = m_hwnd;
      SendMessage(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
      ScreenSaverWindowDeactivated(hwnd);
    }
  }
  return QWidget::event(event);
}

QPaintEngine* HostWidget::paintEngine() const {
  return testAttribute(Qt::WA_PaintOnScreen) ? nullptr : QWidget::paintEngine();
}

void HostWidget::paintEvent(QPaintEvent* event) {
  WindowRecord* w = Find(m_hwnd);
  if (w && w->direct && w->direct->Active()) {
    DirectPresentation::Paint(m_hwnd, event->region());
    return;
  }
  if (!w || testAttribute(Qt::WA_PaintOnScreen)) {
    if (!testAttribute(Qt::WA_PaintOnScreen)) QPainter(this).fillRect(rect(), Qt::white);
    return;
  }
  const Insets in = InsetsOf(*w);
  const SIZE cs = ClientSize(*w);
  const QRect client(in.left, in.top, cs.cx, cs.cy);
  const QRegion asked = event->region() & client;

  QImage part;  // a copy of what is shown, for a paint the toolkit asks for in part
  if (!w->image.isNull()) {
    w->paintSurface = ImageSurface(w->image);
  } else {
    if (!w->paintPending && !asked.isEmpty()) {
      const QRect r = asked.boundingRect().translated(-in.left, -in.top);
      const RECT missing{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
      MarkInvalid(*w, &missing, true);
    }
    w->paintSurface = {};
    if (!asked.isEmpty()) {
      QPoint offset;
      const QPaintDevice* device = sharedPainter() ? nullptr : redirected(&offset);
      const QImage* store =
          device && device->devType() == QInternal::Image ? static_cast<const QImage*>(device) : nullptr;
      const QRect inStore = client.translated(-offset);
      if (store && IsDrawableStoreImage(*store) && asked == QRegion(client)) {
        w->paintSurface = StoreSurface(*store, inStore);
      }
      if (!w->paintSurface) {
        part = QImage(cs.cx, cs.cy, QImage::Format_RGB32);
        part.fill(Qt::white);
        if (store) {
          QPainter copy(&part);
          copy.drawImage(QPoint(0, 0), *store, inStore);
        }
        w->paintSurface = ImageSurface(part);
      }
    }
  }

  w->inWidgetPaint = true;
  ++WidgetPaintDepth();
  if (w->paintPending) RunPaintCycle(m_hwnd);
  --WidgetPaintDepth();
  w = Find(m_hwnd);
  if (!w) return;  // destroyed while painting; the widget goes soon
  w->inWidgetPaint = false;
  w->paintSurface = {};
  QPainter painter(this);
  if (!w->image.isNull()) {
    painter.drawImage(in.left, in.top, w->image);
  } else if (!part.isNull()) {
    painter.drawImage(in.left, in.top, part);
  }
  DrawNonClient(*w, painter);
}

void HostWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_hwnd && isWindow()) TopLevelGeometryFromToolkit(m_hwnd, QRect(pos(), size()));  // pos(): the frame's
}

void HostWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (m_hwnd && isWindow()) TopLevelGeometryFromToolkit(m_hwnd, QRect(pos(), size()));  // pos(): the frame's
}

void HostWidget::closeEvent(QCloseEvent* event) {
  event->ignore();  // the window procedure decides (DefWindowProc destroys the window)
  if (m_hwnd) SendMessage(m_hwnd, WM_CLOSE, 0, 0);
}

void HostWidget::ForwardKey(QKeyEvent* event, UINT message) {
  const WPARAM vk = VirtualKeyFromQtKey(event->key());
  if (!m_hwnd || vk == 0) {
    event->ignore();
    return;
  }
  event->accept();
  const Qt::KeyboardModifiers mods = event->modifiers();
  const HWND hwnd = m_hwnd;
  if (FilterKeyMessage(hwnd, message, vk, (mods & Qt::ControlModifier) != 0, (mods & Qt::ShiftModifier) != 0,
                       (mods & Qt::AltModifier) != 0, event->isAutoRepeat())) {
    return;
  }
  // lParam: repeat count 1; bit 30 the previous key state; bit 31 set for a release.
  LPARAM lParam = 1;
  if (message == WM_KEYUP) {
    lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  } else if (event->isAutoRepeat()) {
    lParam |= LPARAM{1} << 30;
  }
  SendMessage(hwnd, message, vk, lParam);
}

void HostWidget::keyPressEvent(QKeyEvent* event) { ForwardKey(event, WM_KEYDOWN); }
void HostWidget::keyReleaseEvent(QKeyEvent* event) { ForwardKey(event, WM_KEYUP); }

void HostWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (m_hwnd) SendMessage(m_hwnd, WM_SETFOCUS, 0, 0);
}

void HostWidget::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (m_hwnd) SendMessage(m_hwnd, WM_KILLFOCUS, 0, 0);
}

}  // namespace platform::window::detail
