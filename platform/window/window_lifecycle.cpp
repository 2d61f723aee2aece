// Window creation and destruction, visibility and parents.
#include "platform/base/diagnostics.h"
#include "platform/window/host_widget.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/screen_saver.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_service.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {
// Builds a window record from a registered class, shows or hides it, and takes its tree down
// again. The record is registered before WM_CREATE goes out, so the window procedure can already
// use its handle. A procedure may destroy its own window while handling a message, so creation
// looks the handle up again after each step that can send one. The two variables here let tests
// force failures.
std::string* g_failNextCreation = nullptr;  // FailNextWindowCreationForTesting's class name
bool g_failingCalls[2] = {false, false};    // by platform::window::FailingCall
}  // namespace

bool platform::window::detail::CallFailsForTesting(platform::window::FailingCall call) {
  return g_failingCalls[static_cast<int>(call)];
}

using namespace platform::window::detail;
using platform::window::MenuBarHeight;
using platform::window::ToolkitStarted;

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  auto& state = S();
  auto cls = className ? state.classes.find(className) : state.classes.end();
  if (cls == state.classes.end()) {
    platform::base::ReportOnce(
        std::string("class:") + (className ? className : ""),
        std::string("CreateWindowEx: no window class named \"") + (className ? className : "") + "\"");
    return nullptr;
  }
  // One-shot: only a creation of the named class uses it up, and it fails before a handle is taken
  // or a message sent.
  if (g_failNextCreation != nullptr && *g_failNextCreation == cls->first) {
    delete g_failNextCreation;
    g_failNextCreation = nullptr;
    return nullptr;
  }
  const bool child = (style & WS_CHILD) != 0;
  WindowRecord* parentRecord = Find(parent);
  if (child && !parentRecord) {
    platform::base::ReportOnce("child-without-parent", "CreateWindowEx: a child window needs a valid parent window");
    return nullptr;
  }
  // Decided before the next line turns CW_USEDEFAULT into 0. A child given it simply lands at 0,0
  // of its parent's client area.
  const bool defaultPlace = x == CW_USEDEFAULT && !child;
  if (x == CW_USEDEFAULT) x = y = 0;
  // A default width overrides the height too: CW_USEDEFAULT by 100 becomes 640 by 480.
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
  // With the bit held back, ShowWindow below finds the window hidden and so invalidates it;
  // WM_CREATE still sees the requested style in cs.
  w.style = style & ~WS_VISIBLE;  // shown at the end of the creation
  w.exStyle = exStyle;
  w.text = windowName ? windowName : "";
  w.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  w.placedByToolkit = defaultPlace;
  if (child) {
    w.parent = parent;
    w.controlId = reinterpret_cast<UINT_PTR>(menu);
  } else if (parentRecord) {
    w.owner = parent;
  }
  const HWND hwnd = w.handle;
  // Moving the unique_ptr leaves the record where it is, so w stays valid.
  state.windows.emplace(HandleValue(hwnd), std::move(record));
  if (child) parentRecord->children.push_back(hwnd);
  if (!child) {
    if (ToolkitStarted()) {
      EnsureWidget(w);
    } else {
      platform::base::ReportOnce("offscreen-windows",
                                 "CreateWindowEx: the toolkit is not started; windows stay off screen");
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
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  const LRESULT created = SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  if (!Find(hwnd)) return nullptr;  // destroyed while being created
  if (created == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // lastSizeSent starts at -1,-1, so even an empty client area gets a WM_SIZE here, unless
  // WM_CREATE already led to one of this size.
  ClientSizeMayHaveChanged(hwnd);
  if (!Find(hwnd)) return nullptr;
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return Find(hwnd) ? hwnd : nullptr;
}

// A second call from inside WM_DESTROY finds destroying set and returns FALSE, so teardown runs
// once. Owned windows are not in children and outlive their owner.
BOOL DestroyWindow(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (!w || w->destroying || CallFailsForTesting(platform::window::FailingCall::DestroyWindow)) return FALSE;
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
  for (; w; w = Find(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!IsChild(*w)) break;
  }
  return TRUE;
}

// The owner is looked up because it may be gone already; the answer is then null, not a stale
// handle.
HWND GetParent(HWND hwnd) {
  const WindowRecord* w = Find(hwnd);
  if (!w) return nullptr;
  return IsChild(*w) ? w->parent : (Find(w->owner) ? w->owner : nullptr);
}

// Returns the earlier visibility, not success. Without a toolkit the style bit is still recorded.
BOOL ShowWindow(HWND hwnd, int command) {
  WindowRecord* w = Find(hwnd);
  if (!w) return FALSE;
  const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  if (command == SW_HIDE) {
    w->style &= ~WS_VISIBLE;
    if (w->widget) w->widget->hide();
    return wasVisible;
  }
  w->style |= WS_VISIBLE;
  EnsureWidget(*w);
  if (!w->widget) return wasVisible;
  // The style can already say visible while a newly made widget is still hidden, so both are
  // checked.
  if (!wasVisible || w->widget->isHidden()) {
    MarkInvalid(*w, nullptr, true);
    w->widget->show();
  }
  return wasVisible;
}

namespace platform::window {

void FailNextWindowCreationForTesting(LPCSTR className) {
  delete g_failNextCreation;
  g_failNextCreation = className ? new std::string(className) : nullptr;
}

void SetFailingCallForTesting(FailingCall call, bool failing) { g_failingCalls[static_cast<int>(call)] = failing; }

// Leaves a pending FailNextWindowCreationForTesting request in place.
void ClearFailingCallsForTesting() {
  for (bool& failing : g_failingCalls) failing = false;
}

}  // namespace platform::window
