// The window service's records: the state, handle lookup, non-client insets, host widgets and
// their geometry, the paint cycle and the destruction of window trees.
//
// Each window is a WindowRecord behind a never-reused HWND. Top-level windows get a host widget
// (a top-level QWidget) at creation; a child window gets a host widget (a child of its parent's
// host widget) only once it is shown, so a hidden child such as the capture window exists only
// as a record: it keeps its rectangle and answers SendMessage, and draws nowhere.
//
// Geometry. The record's rect is the window rectangle: children in their parent's client
// coordinates, top-level windows in screen coordinates. The client area is the window rectangle
// less the non-client insets: WS_BORDER on a child gives 1 pixel on each side, WS_EX_CLIENTEDGE
// 2 pixels (a sunken edge painted by the host widget), and a top-level window's menu bar is its
// top inset. A top-level window's caption and frame belong to the window manager and lie outside
// the window rectangle, so WS_OVERLAPPEDWINDOW adds no insets (AdjustWindowRectEx agrees).
//
// Destruction order. DestroyWindow hides the window, then sends WM_DESTROY to the window and
// afterwards to its children, depth first (while a window handles WM_DESTROY all its children
// still exist). Then it frees the tree bottom-up: each child, and finally the window itself,
// gets WM_NCDESTROY right before its timers are killed, its host widget is released and its
// handle stops being valid.
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/window/host_widget.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/screen_saver.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_service.h"

#include <QApplication>
#include <QBackingStore>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

namespace platform::window::detail {

namespace {

constexpr std::uintptr_t kDesktopHandle = 0x10;
int g_applyingGeometry = 0;  // > 0 while the service itself moves widgets
HWND g_lastActivated = nullptr;

RECT Union(const RECT& a, const RECT& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  if (b.right <= b.left || b.bottom <= b.top) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

void DetachFromParent(WindowRecord& w) {
  if (WindowRecord* p = Find(w.parent)) {
    auto& c = p->children;
    c.erase(std::remove(c.begin(), c.end(), w.handle), c.end());
  }
}

// Lets go of the host widget: it stops forwarding events at once and is deleted from the event
// loop, so that a window may be destroyed from inside one of its own widget's event handlers.
void ReleaseWidget(WindowRecord& w) {
  w.direct.reset();
  if (w.widget) {
    w.widget->Detach();
    w.widget->hide();
    w.widget->deleteLater();
  }
  w.widget = nullptr;
  w.menuBar = nullptr;
  w.image = QImage();
}

QRect WidgetGeometry(const WindowRecord& w) {
  QRect r(w.rect.left, w.rect.top, std::max(0, Width(w.rect)), std::max(0, Height(w.rect)));
  if (IsChild(w)) {
    if (const WindowRecord* p = Find(w.parent)) {
      const Insets in = InsetsOf(*p);
      r.translate(in.left, in.top);
    }
  }
  return r;
}

// During a paint a window's DCs draw where the paint put them (normally the toolkit's backing
// store). Outside a paint they read what the screen shows; the first drawing outside a paint
// gives the window its own image, starting as what is shown, which it keeps from then on.
platform::gdi::Surface SurfaceOf(HWND hwnd, platform::gdi::SurfaceUse use) {
  WindowRecord* w = Find(hwnd);
  if (!w || !w->widget) return {};
  if (w->direct && w->direct->Active() && (!w->inWidgetPaint || w->direct->Painting())) {
    return w->direct->ClientSurface(hwnd, use);
  }
  if (w->inWidgetPaint) return w->paintSurface;
  if (w->image.isNull()) {
    const platform::gdi::Surface shown = ShownClientSurface(*w);
    if (use == platform::gdi::SurfaceUse::Read) return shown;
    const SIZE cs = ClientSize(*w);
    w->image = QImage(cs.cx, cs.cy, QImage::Format_RGB32);
    if (w->image.isNull()) return {};
    if (shown) {
      for (int y = 0; y < cs.cy; ++y) {
        std::memcpy(w->image.scanLine(y), shown.bits + static_cast<std::ptrdiff_t>(y) * shown.stride,
                    static_cast<std::size_t>(cs.cx) * 4);
      }
    } else {
      w->image.fill(Qt::white);
    }
  }
  return ImageSurface(w->image);
}

void WindowDrawn(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (w && w->paintDepth == 0) {
    if (w->direct && w->direct->Active()) {
      w->direct->DrawnOutsidePaint();
    } else {
      Present(*w);
    }
  }
}

QPoint FramePositionOnScreen(const WindowRecord& w) {
  QPoint at(w.rect.left, w.rect.top);
  // A window larger than the screen keeps its size (its client area is the program's to choose),
  // but its title bar and menu stay on the screen: its frame starts no further up or left than
  // the screen's free area.
  const QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return at;
  const QRect free = screen->availableGeometry();
  QSize outer(Width(w.rect), Height(w.rect));
  if (w.widget) outer += w.widget->frameGeometry().size() - w.widget->geometry().size();  // the frame's edges
  if (outer.width() > free.width() || outer.height() > free.height()) {
    at.setX(std::max(at.x(), free.left()));
    at.setY(std::max(at.y(), free.top()));
  }
  return at;
}

}  // namespace

void MarkInvalid(WindowRecord& w, const RECT* rect, bool erase) {
  w.paintPending = true;
  if (erase) w.erasePending = true;
  w.invalid = Union(w.invalid, rect ? *rect : FullClient(w));
}

void SendDestroyTree(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w || w->destroying) return;
  w->destroying = true;
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  w = Find(hwnd);
  if (!w) return;
  const std::vector<HWND> children = w->children;
  for (HWND child : children) SendDestroyTree(child);
}

void FreeTree(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w) return;
  const std::vector<HWND> children = w->children;
  for (HWND child : children) FreeTree(child);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  w = Find(hwnd);
  if (!w) return;
  KillAllTimers(*w);
  DetachFromParent(*w);
  ReleaseWidget(*w);
  if (g_lastActivated == hwnd) g_lastActivated = nullptr;
  S().windows.erase(HandleValue(hwnd));
}

State& S() {
  // Deliberately never destroyed: windows may be looked up from static destructors of the
  // program's objects. ShutdownToolkit empties it.
  static State* state = new State;
  return *state;
}

WindowRecord* Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& windows = S().windows;
  auto it = windows.find(HandleValue(hwnd));
  return it == windows.end() ? nullptr : it->second.get();
}

HWND DesktopHandle() { return MakeHandle(kDesktopHandle); }
bool IsDesktop(HWND hwnd) { return HandleValue(hwnd) == kDesktopHandle; }

Insets InsetsOf(const WindowRecord& w) {
  Insets in;
  int edge = 0;
  if (IsChild(w) && (w.style & WS_BORDER)) edge += 1;
  if (w.exStyle & WS_EX_CLIENTEDGE) edge += 2;
  in.left = in.top = in.right = in.bottom = edge;
  if (!IsChild(w) && w.menuBar) in.top += MenuBarHeight();
  return in;
}

SIZE ClientSize(const WindowRecord& w) {
  const Insets in = InsetsOf(w);
  return SIZE{std::max(0, Width(w.rect) - in.left - in.right), std::max(0, Height(w.rect) - in.top - in.bottom)};
}

POINT ClientOriginOnScreen(const WindowRecord& w) {
  const Insets in = InsetsOf(w);
  POINT origin{w.rect.left + in.left, w.rect.top + in.top};
  if (IsChild(w)) {
    if (const WindowRecord* p = Find(w.parent)) {
      const POINT po = ClientOriginOnScreen(*p);
      origin.x += po.x;
      origin.y += po.y;
    }
  }
  return origin;
}

void EnsureWidget(WindowRecord& w) {
  if (w.widget || !ToolkitStarted()) return;
  QWidget* parentWidget = nullptr;
  if (IsChild(w)) {
    WindowRecord* p = Find(w.parent);
    if (!p) return;
    EnsureWidget(*p);
    parentWidget = p->widget;
    if (!parentWidget) return;
  }
  auto* widget = new HostWidget(w.handle, parentWidget);
  w.widget = widget;
  if (!parentWidget) widget->setWindowTitle(QString::fromStdString(w.text));
  widget->hide();  // shown by ShowWindow only
  ApplyGeometry(w);
  if (w.presentDirect) AttachDirectPresentation(w);
  // Children that were shown before this window had a widget appear with it.
  const std::vector<HWND> children = w.children;
  for (HWND child : children) {
    WindowRecord* c = Find(child);
    if (c && (c->style & WS_VISIBLE)) {
      EnsureWidget(*c);
      if (c->widget) c->widget->show();
    }
  }
}

void ApplyGeometry(WindowRecord& w) {
  if (!w.widget) return;
  ++g_applyingGeometry;
  if (IsChild(w)) {
    w.widget->setGeometry(WidgetGeometry(w));
  } else {
    // A top-level window's position is that of its outer frame: the toolkit's move() places the
    // frame (a window manager's title bar included), and the size is the window's own.
    w.widget->resize(std::max(0, Width(w.rect)), std::max(0, Height(w.rect)));
    if (!w.placedByToolkit) w.widget->move(FramePositionOnScreen(w));
  }
  LayoutInside(w);
  for (HWND child : w.children) {
    if (WindowRecord* c = Find(child)) ApplyGeometry(*c);
  }
  --g_applyingGeometry;
}

void LayoutInside(WindowRecord& w) {
  if (QMenuBar* bar = w.menuBar) bar->setGeometry(0, 0, std::max(0, Width(w.rect)), MenuBarHeight());
  if (QWidget* content = w.content) {
    const Insets in = InsetsOf(w);
    const SIZE cs = ClientSize(w);
    content->setGeometry(in.left, in.top, cs.cx, cs.cy);
  }
}

void ClientSizeMayHaveChanged(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w) return;
  const SIZE cs = ClientSize(*w);
  if (w->widget && !w->image.isNull() && (w->image.width() != cs.cx || w->image.height() != cs.cy)) {
    QImage resized(cs.cx, cs.cy, QImage::Format_RGB32);
    resized.fill(Qt::white);
    if (!resized.isNull()) {
      QPainter p(&resized);
      p.drawImage(0, 0, w->image);
    }
    w->image = resized;
  }
  if (cs.cx == w->lastSizeSent.cx && cs.cy == w->lastSizeSent.cy) return;
  w->lastSizeSent = cs;
  SendMessage(
      hwnd, WM_SIZE, SIZE_RESTORED,
      MAKELPARAM(static_cast<WORD>(std::min<LONG>(cs.cx, 0xFFFF)), static_cast<WORD>(std::min<LONG>(cs.cy, 0xFFFF))));
  w = Find(hwnd);
  if (w && w->widget) {
    MarkInvalid(*w, nullptr, true);
    w->widget->update();
  }
}

void TopLevelGeometryFromToolkit(HWND hwnd, const QRect& geometry) {
  if (g_applyingGeometry > 0) return;
  WindowRecord* w = Find(hwnd);
  if (!w || IsChild(*w)) return;
  const RECT r{geometry.x(), geometry.y(), geometry.x() + geometry.width(), geometry.y() + geometry.height()};
  if (r.left == w->rect.left && r.top == w->rect.top && r.right == w->rect.right && r.bottom == w->rect.bottom) return;
  w->rect = r;
  LayoutInside(*w);
  ClientSizeMayHaveChanged(hwnd);
}

std::function<void(HWND)>& PaintObserver() {
  static std::function<void(HWND)> observer;
  return observer;
}

void RunPaintCycle(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w || !w->widget || w->paintDepth > 0) return;
  ++w->paintDepth;
  w->paintRect = w->invalid.right > w->invalid.left ? w->invalid : FullClient(*w);
  w->invalid = RECT{};
  w->paintPending = false;
  if (w->erasePending) {
    w->erasePending = false;
    HDC dc = GetDC(hwnd);
    const LRESULT erased = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    if (dc) ReleaseDC(hwnd, dc);
    w = Find(hwnd);
    if (!w) return;
    w->eraseDone = erased != 0;
  } else {
    w->eraseDone = true;
  }
  SendMessage(hwnd, WM_PAINT, 0, 0);
  if (PaintObserver()) PaintObserver()(hwnd);
  w = Find(hwnd);
  if (w) --w->paintDepth;
}

void Present(WindowRecord& w) {
  if (w.widget && !w.inWidgetPaint && !w.image.isNull()) w.widget->update();
}

void PaintWithoutTarget(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w) return;
  w->inWidgetPaint = true;
  w->paintSurface = {};
  RunPaintCycle(hwnd);
  if ((w = Find(hwnd))) w->inWidgetPaint = false;
}

int& WidgetPaintDepth() {
  static int depth = 0;
  return depth;
}

platform::gdi::Surface ImageSurface(const QImage& image) {
  platform::gdi::Surface s;
  if (image.isNull()) return s;
  // constBits: never detach; the pixels written are the image's own.
  s.bits = const_cast<BYTE*>(image.constBits());
  s.width = image.width();
  s.height = image.height();
  s.stride = static_cast<int>(image.bytesPerLine());
  s.bitsPerPixel = 32;
  return s;
}

platform::gdi::Surface ShownClientSurface(const WindowRecord& w) {
  if (!w.widget || !w.widget->isVisible()) return {};
  QBackingStore* store = w.widget->backingStore();
  QPaintDevice* device = store ? store->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return {};
  const auto* image = static_cast<const QImage*>(device);
  if (!IsDrawableStoreImage(*image)) return {};
  const Insets in = InsetsOf(w);
  const SIZE cs = ClientSize(w);
  const QPoint origin = w.widget->mapTo(w.widget->window(), QPoint(in.left, in.top));
  return StoreSurface(*image, QRect(origin, QSize(cs.cx, cs.cy)));
}

void NoteActivated(HWND hwnd) { g_lastActivated = hwnd; }

void DrawNonClient(const WindowRecord& w, QPainter& painter) {
  int x = 0;
  int y = (!IsChild(w) && w.menuBar) ? MenuBarHeight() : 0;
  int width = Width(w.rect);
  int height = Height(w.rect) - y;
  auto frame = [&](const QColor& topLeft, const QColor& bottomRight) {
    if (width <= 0 || height <= 0) return;
    painter.setPen(Qt::NoPen);
    painter.fillRect(x, y, width, 1, topLeft);
    painter.fillRect(x, y, 1, height, topLeft);
    painter.fillRect(x, y + height - 1, width, 1, bottomRight);
    painter.fillRect(x + width - 1, y, 1, height, bottomRight);
    ++x;
    ++y;
    width -= 2;
    height -= 2;
  };
  if (IsChild(w) && (w.style & WS_BORDER)) frame(Qt::black, Qt::black);
  if (w.exStyle & WS_EX_CLIENTEDGE) {
    frame(QColor(160, 160, 160), QColor(255, 255, 255));  // outer: shadow above, light below
    frame(QColor(105, 105, 105), QColor(227, 227, 227));  // inner: dark shadow, light face
  }
}

bool IsDrawableStoreImage(const QImage& image) {
  const QImage::Format f = image.format();
  const bool format =
      f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
  return format && image.devicePixelRatio() == 1.0;
}

platform::gdi::Surface StoreSurface(const QImage& image, const QRect& rect) {
  if (rect.isEmpty() || !image.rect().contains(rect)) return {};
  platform::gdi::Surface s = ImageSurface(image);
  s.bits += static_cast<std::ptrdiff_t>(rect.y()) * s.stride + static_cast<std::ptrdiff_t>(rect.x()) * 4;
  s.width = rect.width();
  s.height = rect.height();
  return s;
}

void InstallSurfaceProvider() {
  platform::gdi::SetWindowSurfaceProvider(&SurfaceOf);
  platform::gdi::SetWindowDrawnNotifier(&WindowDrawn);
}

void DestroyAllWindowsSilently() {
  auto& windows = S().windows;
  // First silence every widget, then delete the top-level ones (children go with their parent),
  // so that nothing reaches a window procedure while the widgets are torn down.
  std::vector<HostWidget*> topLevels;
  for (auto& [value, w] : windows) {
    KillAllTimers(*w);
    if (w->widget) {
      w->widget->Detach();
      if (!w->widget->parentWidget()) topLevels.push_back(w->widget);
      w->widget = nullptr;
    }
  }
  for (HostWidget* widget : topLevels) delete widget;
  for (auto& [value, w] : windows) ScreenSaverWindowGone(w->handle);
  windows.clear();
  S().classes.clear();
  g_lastActivated = nullptr;
}

HWND LastActivated() { return g_lastActivated; }

}  // namespace platform::window::detail

namespace platform::window {

std::size_t WindowImageBytesForTesting(HWND hwnd) {
  const detail::WindowRecord* w = detail::Find(hwnd);
  return w ? static_cast<std::size_t>(w->image.sizeInBytes()) : 0;
}

}  // namespace platform::window

namespace platform::window {

void SetPaintObserver(std::function<void(HWND)> observer) { detail::PaintObserver() = std::move(observer); }

}  // namespace platform::window
