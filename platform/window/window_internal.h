// The window service's own records and helpers, shared by its source files. Not for use outside
// platform/window.
#pragma once

#include "platform/base/win_types.h"
#include "platform/gdi/surface.h"
#include "platform/window/direct_presentation.h"
#include "platform/window/window_service.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QMenuBar;
class QTimer;

namespace platform::window::detail {

class HostWidget;

struct TimerRecord {
  UINT_PTR id = 0;
  TIMERPROC proc = nullptr;
  std::unique_ptr<QTimer> timer;
  std::uint64_t serial = 0;  // identifies this SetTimer call, so stale ticks are dropped
  bool tickPending = false;  // a WM_TIMER is queued and not yet delivered (ticks coalesce)
};

struct Insets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct WindowRecord {
  HWND handle = nullptr;
  std::string className;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  HWND parent = nullptr;  // the parent of a child window
  HWND owner = nullptr;   // the owner of a top-level window made with a parent handle
  std::vector<HWND> children;
  UINT_PTR controlId = 0;
  LONG_PTR userData = 0;
  HBRUSH background = nullptr;   // the class background brush
  RECT rect{};                   // children: parent's client coordinates; top-level: screen coordinates, placed
                                 // where the outer frame's top-left corner is (a window manager's title bar
                                 // included); the window manager's frame adds to the size, outside the rectangle
  bool placedByToolkit = false;  // made at the default position: the window manager places it
                                 // until the program moves it
  std::map<UINT_PTR, TimerRecord> timers;
  bool destroying = false;

  // Painting.
  bool paintPending = false;            // invalidated and not yet painted
  bool erasePending = false;            // the next paint cycle sends WM_ERASEBKGND first
  RECT invalid{};                       // bounding rectangle of what was invalidated (client coordinates)
  bool eraseDone = true;                // what the last WM_ERASEBKGND answered (PAINTSTRUCT::fErase)
  int paintDepth = 0;                   // > 0 while a paint cycle or BeginPaint .. EndPaint runs
  RECT paintRect{};                     // what the running paint cycle repaints (BeginPaint's rcPaint)
  bool inWidgetPaint = false;           // the host widget's paintEvent (or a paint with nowhere to draw) runs
  platform::gdi::Surface paintSurface;  // what the window's DCs draw into while inWidgetPaint
  SIZE lastSizeSent{-1, -1};            // the client size of the last WM_SIZE

  // On-screen presence.
  HostWidget* widget = nullptr;  // owned by the service (deleted through deleteLater)
  QPointer<QMenuBar> menuBar;
  QPointer<QWidget> content;  // a toolkit widget covering the client area (SetClientContent)
  // The window's own image of its client area (Format_RGB32). A window gets one only once
  // something draws into it outside a paint, because that drawing must survive until the toolkit
  // shows it; every other window paints straight into the toolkit's backing store and keeps no
  // pixels of its own.
  QImage image;
  // Shown from shared memory (PresentFromSharedMemory): asked for, and in place once the window
  // has a host widget whose X window takes the puts.
  bool presentDirect = false;
  std::unique_ptr<DirectPresentation> direct;
};

// The whole service state (user-interface thread only).
struct ClassRecord {
  std::string name;
  WNDCLASS wc{};
  ATOM atom = 0;
};

struct State {
  std::map<std::uintptr_t, std::unique_ptr<WindowRecord>> windows;
  std::uintptr_t nextHandle = 0x10000;
  std::map<std::string, ClassRecord> classes;
  ATOM nextAtom = 0xC000;
  std::uint64_t nextTimerSerial = 1;
  UINT_PTR nextThreadTimerId = 0x7F00;
  std::map<UINT_PTR, TimerRecord> threadTimers;  // SetTimer(nullptr, ...)
};

State& S();
WindowRecord* Find(HWND hwnd);
HWND DesktopHandle();
bool IsDesktop(HWND hwnd);

inline HWND MakeHandle(std::uintptr_t value) { return reinterpret_cast<HWND>(value); }
inline std::uintptr_t HandleValue(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }
inline bool IsChild(const WindowRecord& w) { return (w.style & WS_CHILD) != 0; }
inline int Width(const RECT& r) { return r.right - r.left; }
inline int Height(const RECT& r) { return r.bottom - r.top; }

// Geometry helpers.
Insets InsetsOf(const WindowRecord& w);
SIZE ClientSize(const WindowRecord& w);
POINT ClientOriginOnScreen(const WindowRecord& w);
inline RECT FullClient(const WindowRecord& w) {
  const SIZE cs = ClientSize(w);
  return RECT{0, 0, cs.cx, cs.cy};
}

// Host widget plumbing (window_records.cpp).
void EnsureWidget(WindowRecord& w);        // makes the host widget (hidden) if there is none
void ApplyGeometry(WindowRecord& w);       // the widget follows the record's rect
void LayoutInside(WindowRecord& w);        // the menu bar and the client content follow
void ClientSizeMayHaveChanged(HWND hwnd);  // own image resized, WM_SIZE, repaint
// `geometry`: the outer frame's top-left corner on the screen and the window's own size.
void TopLevelGeometryFromToolkit(HWND hwnd, const QRect& geometry);
void RunPaintCycle(HWND hwnd);  // WM_ERASEBKGND (when pending) and WM_PAINT
void DrawNonClient(const WindowRecord& w, class QPainter& painter);
void Present(WindowRecord& w);       // shows the window's own image again (no messages)
void PaintWithoutTarget(HWND hwnd);  // a paint cycle whose drawing is dropped
int& WidgetPaintDepth();             // > 0 while any host widget's paintEvent runs
// The part of the toolkit's backing store that shows a window's client area now (for reading),
// or an empty surface when the client area is not wholly inside it.
platform::gdi::Surface ShownClientSurface(const WindowRecord& w);
platform::gdi::Surface ImageSurface(const QImage& image);  // a Format_RGB32 image's pixels
// Whether a DC may draw into a backing-store image as it is (32 bits a pixel, one device pixel
// to a pixel).
bool IsDrawableStoreImage(const QImage& image);
// The pixels of `image` inside `rect`, or an empty surface unless `rect` lies wholly inside it.
platform::gdi::Surface StoreSurface(const QImage& image, const QRect& rect);
void NoteActivated(HWND hwnd);                                    // remembers the last activated top-level window
HWND LastActivated();                                             // the last activated window, or null
void MarkInvalid(WindowRecord& w, const RECT* rect, bool erase);  // adds to the invalid region

// Destruction (window_records.cpp): WM_DESTROY down the tree, then WM_NCDESTROY and freeing
// bottom-up.
void SendDestroyTree(HWND hwnd);
void FreeTree(HWND hwnd);

// Toolkit start and end (window_records.cpp).
void InstallSurfaceProvider();
void AttachDirectPresentation(WindowRecord& w);  // for a window that asked, once it has a widget
void DestroyAllWindowsSilently();

// Timers (timers.cpp).
void KillAllTimers(WindowRecord& w);
void DeliverTimerTick(HWND hwnd, UINT_PTR id, std::uint64_t serial);
void KillAllThreadTimers();

// Posted messages and the message loop (message_loop.cpp).
void PostToLoop(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostTimerTick(HWND hwnd, UINT_PTR id, std::uint64_t serial);

// Keyboard (host_widget.cpp).
bool FilterKeyMessage(HWND hwnd, UINT message, WPARAM vk, bool control, bool shift, bool alt, bool autoRepeat);

// Clipboard (clipboard.cpp): frees the block it holds.
void ReleaseClipboardData();

// Whether a test has set the call failing (SetFailingCallForTesting, window_lifecycle.cpp).
bool CallFailsForTesting(platform::window::FailingCall call);

}  // namespace platform::window::detail
