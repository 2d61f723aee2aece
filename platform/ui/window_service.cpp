// Windows: classes, creation and destruction, geometry, painting, focus and message dispatch.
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
#include "platform/ui/qt_bridge.h"
#include "platform/ui/screen_saver.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/window_service.h"

#include <QApplication>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <set>

namespace platform::ui::detail {

namespace {

// Calls that accept the desktop compare against this value before they look for a record.
constexpr std::uintptr_t kDesktopHandle = 0x10;
const auto kModuleHandle = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000));
// A counter and not a flag, because ApplyGeometry calls itself for children and the outer call
// must still count as running when an inner one returns.
int g_applyingGeometry = 0;  // > 0 while the service itself moves widgets
// ActiveModalParent falls back on this when the toolkit's active window is not one of ours.
// FreeTree clears it, so it does not outlast its window.
HWND g_lastActivated = nullptr;
std::string* g_failNextCreation = nullptr;  // FailNextWindowCreationForTesting's class name

HWND MakeHandle(std::uintptr_t value) { return reinterpret_cast<HWND>(value); }
std::uintptr_t HandleValue(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

bool IsChild(const WindowRecord& w) { return (w.style & WS_CHILD) != 0; }
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

RECT FullClient(const WindowRecord& w) {
  const SIZE cs = ClientSize(w);
  return RECT{0, 0, cs.cx, cs.cy};
}

// An empty rectangle counts as nothing, so the cleared RECT{} joined with a new area gives just
// that area. Two real ones give their bounding box: {0,0,10,10} and {20,5,30,15} become
// {0,0,30,15}.
RECT Union(const RECT& a, const RECT& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  if (b.right <= b.left || b.bottom <= b.top) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Adds to what is already waiting; a null rect means the whole client area. A request to erase
// stays in force even if a later call does not ask for it. The caller still has to call update()
// on the widget to get a paint event.
void MarkInvalid(WindowRecord& w, const RECT* rect, bool erase) {
  w.paintPending = true;
  if (erase) w.erasePending = true;
  w.invalid = Union(w.invalid, rect ? *rect : FullClient(w));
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
  if (w.widget) {
    w.widget->Detach();
    w.widget->hide();
    w.widget->deleteLater();
  }
  w.widget = nullptr;
  w.menuBar = nullptr;
  w.backing = QImage();
}

// First pass of the destruction. The mark is set before the message goes out, so a handler that
// destroys the same window again gets FALSE from DestroyWindow and WM_DESTROY is not repeated.
void SendDestroyTree(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w || w->destroying) return;
  w->destroying = true;
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  w = Find(hwnd);
  if (!w) return;
  // Walks a copy, because a child's handler may create or destroy siblings and so change the real
  // list.
  const std::vector<HWND> children = w->children;
  for (HWND child : children) SendDestroyTree(child);
}

// Second pass. It too walks a copy of the children, since each freed child takes itself out of
// this window's list through DetachFromParent. The record is looked up again after WM_NCDESTROY
// because the handler may have led to its removal.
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

// A child's rect counts from its parent's client area, but Qt places a child widget from the
// corner of the parent widget, which includes the insets. Under a parent with a 2-pixel edge, a
// child at (10,10) is placed at (12,12).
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

// Lends the graphics code the pixels of the backing image without copying them. The pointer holds
// until the backing is replaced, as on a resize, or the window is freed. A window without a
// backing gives an empty surface.
platform::gdi::Surface SurfaceOf(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w || w->backing.isNull()) return {};
  platform::gdi::Surface s;
  s.bits = w->backing.bits();
  s.width = w->backing.width();
  s.height = w->backing.height();
  s.stride = static_cast<int>(w->backing.bytesPerLine());
  s.bitsPerPixel = 32;
  return s;
}

// Drawing outside a paint cycle has to ask for its own screen update. While paintDepth is above
// zero this is left to the code that ends the painting, so that half-finished content is not
// requested for display.
void WindowDrawn(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (w && w->paintDepth == 0) Present(*w);
}

}  // namespace

State& S() {
  // Deliberately never destroyed: windows may be looked up from static destructors of the
  // program's objects. ShutdownToolkit empties it.
  static State* state = new State;
  return *state;
}

// The pointer stays good until the window is freed; creating other windows does not move the
// record. Sending a message can run code that frees it, so look the handle up again after each
// send.
WindowRecord* Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& windows = S().windows;
  auto it = windows.find(HandleValue(hwnd));
  return it == windows.end() ? nullptr : it->second.get();
}

HWND DesktopHandle() { return MakeHandle(kDesktopHandle); }
bool IsDesktop(HWND hwnd) { return HandleValue(hwnd) == kDesktopHandle; }

// The one source for the non-client sizes; DrawNonClient must paint the same widths. A child with
// both WS_BORDER and WS_EX_CLIENTEDGE gets 1 + 2 = 3 pixels on each side.
Insets InsetsOf(const WindowRecord& w) {
  Insets in;
  int edge = 0;
  if (IsChild(w) && (w.style & WS_BORDER)) edge += 1;
  if (w.exStyle & WS_EX_CLIENTEDGE) edge += 2;
  in.left = in.top = in.right = in.bottom = edge;
  if (!IsChild(w) && w.menuBar) in.top += MenuBarHeight();
  return in;
}

// Clamped at zero, so a window smaller than its own edges has an empty client area and not a
// negative one. With 3-pixel insets, 100 by 50 leaves 94 by 44.
SIZE ClientSize(const WindowRecord& w) {
  const Insets in = InsetsOf(w);
  return SIZE{std::max(0, Width(w.rect) - in.left - in.right), std::max(0, Height(w.rect) - in.top - in.bottom)};
}

// Climbs through the parents until it reaches a top-level window, whose rect is already in screen
// coordinates. With a top-level window at (100,100) and a 20-pixel menu bar, a plain child at
// (10,20) starts at (110,140).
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

// May leave the window without a widget: when the toolkit is not started, or when the parent is
// missing or cannot get one itself. Callers therefore test w.widget afterwards.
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
  const SIZE cs = ClientSize(w);
  // The graphics code draws into this image and not into the widget, so it has the size of the
  // client area, without edges or menu bar.
  w.backing = QImage(cs.cx, cs.cy, QImage::Format_RGB32);
  w.backing.fill(Qt::white);
  ApplyGeometry(w);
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

// Moves the widgets to match the records and sends no window messages. Children are included
// because their widget positions depend on this window's insets. Callers that may have changed the
// client size follow with ClientSizeMayHaveChanged, which reports it.
void ApplyGeometry(WindowRecord& w) {
  if (!w.widget) return;
  ++g_applyingGeometry;
  w.widget->setGeometry(WidgetGeometry(w));
  LayoutInside(w);
  for (HWND child : w.children) {
    if (WindowRecord* c = Find(child)) ApplyGeometry(*c);
  }
  --g_applyingGeometry;
}

// Works in widget coordinates: the menu bar spans the full width at the top, and the content
// widget is fitted to the client area inside the insets.
void LayoutInside(WindowRecord& w) {
  if (QMenuBar* bar = w.menuBar) bar->setGeometry(0, 0, std::max(0, Width(w.rect)), MenuBarHeight());
  if (QWidget* content = w.content) {
    const Insets in = InsetsOf(w);
    const SIZE cs = ClientSize(w);
    content->setGeometry(in.left, in.top, cs.cx, cs.cy);
  }
}

// Brings the backing to the current client size, then sends WM_SIZE if that size differs from the
// last one sent. A plain move therefore sends nothing. Callers must treat hwnd as possibly
// destroyed afterwards.
void ClientSizeMayHaveChanged(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w) return;
  const SIZE cs = ClientSize(*w);
  if (w->widget && (w->backing.width() != cs.cx || w->backing.height() != cs.cy)) {
    // The old picture is kept at the top left and new area starts white, so there is something to
    // show until the window repaints.
    QImage resized(cs.cx, cs.cy, QImage::Format_RGB32);
    resized.fill(Qt::white);
    if (!w->backing.isNull() && !resized.isNull()) {
      QPainter p(&resized);
      p.drawImage(0, 0, w->backing);
    }
    w->backing = resized;
  }
  if (cs.cx == w->lastSizeSent.cx && cs.cy == w->lastSizeSent.cy) return;
  // Stored before the send: a handler that sets the same size again then ends at the comparison
  // above and does not recurse.
  w->lastSizeSent = cs;
  // Both sizes share one LPARAM with 16 bits each: 640 by 480 travels as 0x01E00280, and a width
  // of 70000 is cut to 65535 instead of wrapping round.
  SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
              MAKELPARAM(static_cast<WORD>(std::min<LONG>(cs.cx, 0xFFFF)), static_cast<WORD>(std::min<LONG>(cs.cy, 0xFFFF))));
  w = Find(hwnd);
  if (w && w->widget) {
    MarkInvalid(*w, nullptr, true);
    w->widget->update();
  }
}

// Takes over a move or resize that the toolkit reports for a top-level window. Reports that arrive
// while ApplyGeometry runs are echoes of our own change and are dropped. The widget is already in
// place, so only its inside is laid out again.
void TopLevelGeometryFromToolkit(HWND hwnd, const QRect& geometry) {
  if (g_applyingGeometry > 0) return;
  WindowRecord* w = Find(hwnd);
  if (!w || IsChild(*w)) return;
  // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
  // itself. Hence x + width: 100 and 640 give 740, where QRect::right() would give 739.
  const RECT r{geometry.x(), geometry.y(), geometry.x() + geometry.width(), geometry.y() + geometry.height()};
  if (r.left == w->rect.left && r.top == w->rect.top && r.right == w->rect.right && r.bottom == w->rect.bottom) return;
  w->rect = r;
  LayoutInside(*w);
  ClientSizeMayHaveChanged(hwnd);
}

// Runs one erase and paint round through the window procedure, drawing into the backing. The depth
// check keeps a handler that calls UpdateWindow from starting a second round inside the first.
void RunPaintCycle(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w || !w->widget || w->paintDepth > 0) return;
  ++w->paintDepth;
  // The waiting area moves to paintRect for BeginPaint and is cleared before a handler runs.
  // Whatever a handler invalidates while painting is thus kept for the next round. With nothing
  // waiting, the whole client area is painted.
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
    // A zero answer means that nobody erased the background; BeginPaint then passes that on as
    // fErase TRUE, so the painter knows it has to do so.
    w->eraseDone = erased != 0;
  } else {
    w->eraseDone = true;
  }
  SendMessage(hwnd, WM_PAINT, 0, 0);
  w = Find(hwnd);
  if (w) --w->paintDepth;
}

void Present(WindowRecord& w) {
  // Calling update() from inside a Qt paint event schedules another paint event, which would
  // repeat without end; inWidgetPaint holds that back.
  if (w.widget && !w.inWidgetPaint) w.widget->update();
}

void NoteActivated(HWND hwnd) { g_lastActivated = hwnd; }

void DrawNonClient(const WindowRecord& w, QPainter& painter) {
  int x = 0;
  int y = (!IsChild(w) && w.menuBar) ? MenuBarHeight() : 0;
  int width = Width(w.rect);
  int height = Height(w.rect) - y;
  // Paints a ring one pixel wide and then steps inward, so the order of the calls runs from the
  // outside in. The bottom and right lines come last and own the two corners they share with the
  // top and left lines.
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

// The key decides what counts as a repeat, not the message. CreateWindowEx puts the class name
// into its key, so each unknown class is reported once.
void LogOnce(const std::string& key, const std::string& message) {
  static std::set<std::string>* seen = new std::set<std::string>;
  if (seen->insert(key).second) std::fprintf(stderr, "tavreltest: %s\n", message.c_str());
}

// Joins the graphics service to the windows: it gets a window's pixels through SurfaceOf and
// reports finished drawing through WindowDrawn.
void InstallSurfaceProvider() {
  platform::gdi::SetWindowSurfaceProvider(&SurfaceOf);
  platform::gdi::SetWindowDrawnNotifier(&WindowDrawn);
}

// Sends neither WM_DESTROY nor WM_NCDESTROY, unlike DestroyWindow. The window classes go as well,
// so they must be registered again before new windows can be made. The handle counter is left
// alone, which keeps old handles invalid.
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

}  // namespace platform::ui::detail

using namespace platform::ui::detail;
using platform::ui::MenuBarHeight;
using platform::ui::ToolkitStarted;

// ---------------------------------------------------------------------------------------------
// Classes, module, icons

ATOM RegisterClass(const WNDCLASS* wc) {
  // Returns 0 for a missing name or procedure and for a name that is already registered; the first
  // registration stays in force.
  if (!wc || !wc->lpszClassName || !wc->lpszClassName[0] || !wc->lpfnWndProc) return 0;
  auto& classes = S().classes;
  const std::string name = wc->lpszClassName;
  if (classes.count(name)) return 0;
  ClassRecord rec;
  rec.name = name;
  rec.wc = *wc;
  rec.wc.lpszClassName = nullptr;  // the record keeps its own copy of the name
  rec.wc.lpszMenuName = nullptr;
  rec.atom = S().nextAtom++;
  const ATOM atom = rec.atom;
  classes.emplace(name, std::move(rec));
  return atom;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
  if (!className) return FALSE;
  auto& classes = S().classes;
  auto it = classes.find(className);
  if (it == classes.end()) return FALSE;
  for (const auto& [value, w] : S().windows) {
    if (w->className == it->first) return FALSE;  // windows of the class still exist
  }
  classes.erase(it);
  return TRUE;
}

// There is one module with a fixed handle, returned for a null name. Asking for a module by name
// gives null.
HMODULE GetModuleHandle(LPCSTR moduleName) { return moduleName ? nullptr : kModuleHandle; }

HICON LoadIcon(HINSTANCE, UINT_PTR id) {
  // Nothing is loaded: the handle just carries the id, so id 5 gives 0x20005. Cursors count from
  // 0x30000, which keeps the two kinds apart for ids below 0x10000. Id 0 gives null.
  return id ? reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x20000) + id) : nullptr;
}

HCURSOR LoadCursor(HINSTANCE, UINT_PTR id) {
  return id ? reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(0x30000) + id) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // The record is registered before WM_CREATE is sent, so the handler can already use its handle.
  // From then on the handler may destroy the window, and the code goes by the handle instead of
  // the record.
  auto& state = S();
  auto cls = className ? state.classes.find(className) : state.classes.end();
  if (cls == state.classes.end()) {
    LogOnce(std::string("class:") + (className ? className : ""),
            std::string("CreateWindowEx: no window class named \"") + (className ? className : "") + "\"");
    return nullptr;
  }
  // Used up by the first creation of the named class; creations of other classes leave it waiting.
  if (g_failNextCreation != nullptr && *g_failNextCreation == cls->first) {
    delete g_failNextCreation;
    g_failNextCreation = nullptr;
    return nullptr;
  }
  const bool child = (style & WS_CHILD) != 0;
  WindowRecord* parentRecord = Find(parent);
  if (child && !parentRecord) {
    LogOnce("child-without-parent", "CreateWindowEx: a child window needs a valid parent window");
    return nullptr;
  }
  // CW_USEDEFAULT in x also overrides y, and in width also overrides height: a width of
  // CW_USEDEFAULT with a height of 100 gives 640 by 480.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  auto record = std::make_unique<WindowRecord>();
  WindowRecord& w = *record;
  w.handle = MakeHandle(state.nextHandle);
  state.nextHandle += 0x10;
  w.className = cls->first;
  w.proc = cls->second.wc.lpfnWndProc;
  w.background = cls->second.wc.hbrBackground;
  w.style = style & ~WS_VISIBLE;  // shown at the end of the creation
  w.exStyle = exStyle;
  w.text = windowName ? windowName : "";
  w.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  if (child) {
    w.parent = parent;
    // For a child the menu argument carries the control id, not a menu.
    w.controlId = reinterpret_cast<UINT_PTR>(menu);
  } else if (parentRecord) {
    w.owner = parent;
  }
  const HWND hwnd = w.handle;
  // The map takes over the owning pointer but the record itself stays where it is, so w remains a
  // valid reference.
  state.windows.emplace(HandleValue(hwnd), std::move(record));
  if (child) parentRecord->children.push_back(hwnd);
  if (!child) {
    if (ToolkitStarted()) {
      EnsureWidget(w);
    } else {
      LogOnce("offscreen-windows", "CreateWindowEx: the toolkit is not started; windows stay off screen");
    }
  }

  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  // The handler sees the style as the caller gave it, WS_VISIBLE included, although the record
  // does not carry that bit yet.
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  const LRESULT created = SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  if (!Find(hwnd)) return nullptr;  // destroyed while being created
  // A refused creation goes through the normal destruction, so the procedure still gets WM_DESTROY
  // and WM_NCDESTROY and can release what it had set up.
  if (created == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // Reports the size after WM_CREATE has succeeded and before the window is shown. This handler
  // may destroy the window too, hence the second lookup.
  ClientSizeMayHaveChanged(hwnd);
  if (!Find(hwnd)) return nullptr;
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return Find(hwnd) ? hwnd : nullptr;
}

// Returns FALSE for an unknown handle and for a window whose destruction is under way. Both passes
// are needed: the first tells the whole tree while it still exists, the second takes it apart.
BOOL DestroyWindow(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w || w->destroying) return FALSE;
  if (w->widget) w->widget->hide();
  ScreenSaverWindowGone(hwnd);
  SendDestroyTree(hwnd);
  FreeTree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return (IsDesktop(hwnd) || Find(hwnd)) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hwnd) {
  if (IsDesktop(hwnd)) return TRUE;
  const WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  // A window counts as visible when it and its ancestors up to the top-level window carry
  // WS_VISIBLE. A shown child of a hidden parent gives FALSE.
  for (; w; w = Find(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!IsChild(*w)) break;
  }
  return TRUE;
}

HWND GetParent(HWND hwnd) {
  const WindowRecord* w = Find(hwnd);
  if (!w) return nullptr;
  // A top-level window answers with its owner, or null once that owner has been destroyed.
  return IsChild(*w) ? w->parent : (Find(w->owner) ? w->owner : nullptr);
}

// Returns whether the window was visible before, not whether the call worked. Commands other than
// SW_HIDE all just show the window.
BOOL ShowWindow(HWND hwnd, int command) {
  WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  if (command == SW_HIDE) {
    w->style &= ~WS_VISIBLE;
    if (w->widget) w->widget->hide();
    return wasVisible;
  }
  // Stays set even if no widget can be made, so the style bit records the request and not what is
  // on screen.
  w->style |= WS_VISIBLE;
  EnsureWidget(*w);
  if (!w->widget) return wasVisible;
  // isHidden() is about the widget's own state, so one that is merely inside a hidden parent is
  // not marked for repainting again.
  if (!wasVisible || w->widget->isHidden()) {
    MarkInvalid(*w, nullptr, true);
    w->widget->show();
  }
  return wasVisible;
}

// ---------------------------------------------------------------------------------------------
// Geometry

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  if (IsDesktop(hwnd)) {
    // The desktop has the size of the primary screen, or zero size while the toolkit is not
    // started or there is no screen.
    const QRect g = (ToolkitStarted() && QGuiApplication::primaryScreen()) ? QGuiApplication::primaryScreen()->geometry() : QRect();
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
  // Children are stored relative to the parent's client area. With that area starting at (100,120)
  // on screen, {10,10,60,40} is returned as {110,130,160,160}.
  if (IsChild(*w)) {
    if (const WindowRecord* p = Find(w->parent)) {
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

// The move is applied first with the old size, then the size is counted from the new corner. From
// {10,10,110,60}, x 20, y 30, cx 50, cy 40 give {20,30,70,70}; with SWP_NOSIZE the result is
// {20,30,120,80}. Unless SWP_NOZORDER is given, the widget is raised to the top.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE)) {
    const int width = Width(r);
    const int height = Height(r);
    r = RECT{x, y, x + width, y + height};
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  w->rect = r;
  // The widgets are moved before WM_SIZE goes out, so its handler finds them in place. The record
  // is not used after that call, as the handler may have destroyed it.
  ApplyGeometry(*w);
  if (!(flags & SWP_NOZORDER) && w->widget) w->widget->raise();
  ClientSizeMayHaveChanged(hwnd);
  return TRUE;
}

// Grows a wanted client rectangle to the window rectangle, the reverse of ClientSize. The probe
// record has no menu bar, so its height is added by hand: with a 25-pixel bar, {0,0,640,480}
// becomes {0,-25,640,480}.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL hasMenu, DWORD exStyle) {
  if (!rect) return FALSE;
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
  // A child's text is kept in the record alone; a top-level window also shows it as its title.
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
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID: return static_cast<LONG_PTR>(w->controlId);
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: return 0;
  }
}

// Returns the previous value. A 0 can mean failure, but also that the previous value was 0.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  WindowRecord* w = Find(hwnd);
  if (!w) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_WNDPROC:
      if (!value) return 0;  // a window always has a procedure
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      // Takes effect with the next SendMessage. The returned procedure is what a subclass passes
      // to CallWindowProc for messages it does not handle.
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
      // WS_EX_CLIENTEDGE changes the insets while the window rectangle stays the same. Adding it
      // takes 4 pixels off the client width and height, so the child widgets shift and WM_SIZE
      // follows.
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

// ---------------------------------------------------------------------------------------------
// Painting

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  if (!w->widget) return TRUE;  // nothing on screen to repaint
  // Several calls before the next paint event add up to one bounding area and are painted in one
  // round.
  MarkInvalid(*w, rect, erase != FALSE);
  w->widget->update();
  return TRUE;
}

// Paints at once instead of waiting for the event loop, but just when something is pending and the
// widget is visible. Otherwise the pending area is kept.
BOOL UpdateWindow(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  if (w->paintPending && w->widget && w->widget->isVisible()) {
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
  // RunPaintCycle has already raised the depth to 1, so inside a cycle this makes it 2. A depth of
  // 1 here means that the program called BeginPaint on its own.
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
  // The DC is given back before the record is looked up, so it is released even if the window was
  // destroyed during painting.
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

// ---------------------------------------------------------------------------------------------
// Focus and activation

HWND GetFocus() {
  if (!ToolkitStarted()) return nullptr;
  // The focus may be on a widget inside a window's content; the search upward turns it into the
  // window that holds it.
  return platform::ui::WindowForWidget(QApplication::focusWidget());
}

// Returns the window that had the focus before. A window without a widget cannot take the focus
// and gives null, with the focus left as it was.
HWND SetFocus(HWND hwnd) {
  const HWND previous = GetFocus();
  if (!hwnd) {
    if (ToolkitStarted() && QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
    return previous;
  }
  WindowRecord* w = Find(hwnd);
  if (!w || !w->widget) return nullptr;
  QWidget* top = w->widget->window();
  // Qt delivers keyboard focus within the active window, so the top-level window is activated
  // before the focus is set.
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

// ---------------------------------------------------------------------------------------------
// Messages

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The procedure runs directly inside this call, without a queue. An unknown or already freed
  // handle gives 0, which a caller cannot tell from a procedure that answered 0.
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
      if (!w || !dc) return 0;
      // Fills the whole client area, not just the invalid part, with the class brush or else the
      // system window colour. The answer 1 tells RunPaintCycle that the erasing is done.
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
      // Draws nothing, but the pair still validates the pending area when WM_PAINT was sent
      // outside a paint cycle.
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SYSCOMMAND:
      if (wParam == 0xF060) SendMessage(hwnd, WM_CLOSE, 0, 0);  // SC_CLOSE
      // Reaching this point means that no procedure on the way kept the request back. A window
      // that wants to stop the screen saver has to handle the message itself and not pass it on.
      if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) ScreenSaverCommandReachedDefault();  // allowed
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Toolkit side

namespace platform::ui {

QWidget* WidgetForWindow(HWND hwnd) {
  const WindowRecord* w = Find(hwnd);
  return w ? w->widget : nullptr;
}

HWND WindowForWidget(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    if (const auto* host = dynamic_cast<const HostWidget*>(widget)) {
      // ReleaseWidget deletes the widget later from the event loop, so a host widget can outlive
      // its record; the lookup keeps a dead handle from being returned.
      return Find(host->Handle()) ? host->Handle() : nullptr;
    }
    if (widget->isWindow()) break;  // a dialog or popup of its own is not part of our window
  }
  return nullptr;
}

// Takes ownership of the bar, and deletes it when the window cannot carry one. A null bar removes
// the present one.
void SetWindowMenuBar(HWND topLevel, QMenuBar* bar) {
  WindowRecord* w = Find(topLevel);
  if (w && !IsChild(*w)) EnsureWidget(*w);
  if (!w || IsChild(*w) || !w->widget) {
    delete bar;
    LogOnce("menubar", "SetWindowMenuBar: not an on-screen top-level window");
    return;
  }
  if (QMenuBar* old = w->menuBar; old && old != bar) {
    old->hide();
    // Deleted later from the event loop, because this call may come from one of the old bar's own
    // actions.
    old->deleteLater();
  }
  w->menuBar = bar;
  if (bar) {
    // A native bar could sit outside the widget, whereas InsetsOf reserves room for it at the top
    // of the window. The fixed height below matches that reserved room.
    bar->setNativeMenuBar(false);
    bar->setParent(w->widget);
    bar->setFixedHeight(MenuBarHeight());
    bar->show();
  }
  // The top inset counts from the moment menuBar is set. The children move down first, then the
  // smaller client height is reported with WM_SIZE.
  ApplyGeometry(*w);
  ClientSizeMayHaveChanged(topLevel);
  if ((w = Find(topLevel)) && w->widget) w->widget->update();
}

// Takes ownership of the content in the same way as SetWindowMenuBar does with its bar. The client
// size does not change, so a new layout is enough and no WM_SIZE is sent.
void SetClientContent(HWND hwnd, QWidget* content) {
  WindowRecord* w = Find(hwnd);
  if (w) EnsureWidget(*w);
  if (!w || !w->widget) {
    delete content;
    LogOnce("content", "SetClientContent: not an on-screen window");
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

// A new call replaces a request that is still waiting, and null cancels it.
void FailNextWindowCreationForTesting(LPCSTR className) {
  delete g_failNextCreation;
  g_failNextCreation = className ? new std::string(className) : nullptr;
}

QWidget* ClientContent(HWND hwnd) {
  const WindowRecord* w = Find(hwnd);
  return w ? w->content.data() : nullptr;
}

QMenuBar* WindowMenuBar(HWND topLevel) {
  const WindowRecord* w = Find(topLevel);
  return w ? w->menuBar.data() : nullptr;
}

// Measured once on a throwaway bar and then kept, so insets stay the same for the whole run.
// Before the toolkit starts the answer is 0 and is not kept; the minimum of 1 makes sure that a
// real measurement is.
int MenuBarHeight() {
  static int height = 0;
  if (height == 0 && ToolkitStarted()) {
    QMenuBar probe;
    probe.setNativeMenuBar(false);
    probe.addMenu(QStringLiteral("&File"));
    height = std::max(1, probe.sizeHint().height());
  }
  return height;
}

// Prefers the toolkit's active window if it belongs to one of ours. A foreign dialog leads to the
// last activated window, provided it is still visible, and otherwise the result is null.
QWidget* ActiveModalParent() {
  if (!ToolkitStarted()) return nullptr;
  if (QWidget* active = QApplication::activeWindow()) {
    if (HWND hwnd = WindowForWidget(active)) {
      if (QWidget* w = WidgetForWindow(hwnd)) return w->window();
    }
  }
  if (const WindowRecord* w = Find(g_lastActivated)) {
    if (w->widget && w->widget->isVisible()) return w->widget->window();
  }
  return nullptr;
}

}  // namespace platform::ui
