// Toolkit side of the window service, for the rest of platform/ only (never included by the
// program's own folders, which see window_service.h alone).
//
// Every window made with CreateWindowEx is a record behind its HWND. A window that is on screen
// (a top-level window, or a child once it has been shown) has a host widget: a plain QWidget that
// turns toolkit events into window messages and paints the window's client area into the
// toolkit's backing store.
// A hidden child that was never shown has no widget at all.
//
// All of this runs on the user-interface thread.
#pragma once

#include "platform/base/win_types.h"
#include "platform/window/window_service.h"

#include <cstddef>
#include <functional>

class QMenuBar;
class QWidget;

namespace platform::window {

// The host widget of a window, or null for an unknown handle or a window with no widget (a
// child that has never been shown). The widget belongs to the window service: do not delete it
// and do not keep the pointer across DestroyWindow. For a top-level window this is the
// top-level QWidget (its geometry is the window rectangle); the client area is the part inside
// the non-client insets (edges and the menu bar).
QWidget* WidgetForWindow(HWND hwnd);

// The window whose host widget is `widget` or the nearest ancestor of it that is a host widget
// within the same toolkit window (so the menu bar or a QWidget placed inside a window answer that
// window, while a dialog or popup menu parented to it answers null); null if none. GetFocus()
// is WindowForWidget(QApplication::focusWidget()).
HWND WindowForWidget(const QWidget* widget);

// Puts a menu bar above the client area of a top-level window. The window takes ownership
// (the bar is re-parented to the host widget and deleted with it); a bar set earlier is deleted.
// Null removes the menu bar. The bar's height becomes the window's top non-client inset:
// GetClientRect, the client area's backing store and the children's positions exclude it, and
// GetWindowRect includes it. Sends WM_SIZE when the client size changes as a result.
// AdjustWindowRectEx(..., hasMenu = TRUE, ...) adds MenuBarHeight().
void SetWindowMenuBar(HWND topLevel, QMenuBar* bar);
QMenuBar* WindowMenuBar(HWND topLevel);  // null when none
int MenuBarHeight();                     // the height a one-line menu bar takes

// Puts a toolkit widget over the whole client area of a window (for example the container of
// an OpenGL window). The window takes ownership (re-parented to the host widget, deleted with
// it; a widget set earlier is deleted); null removes it. The widget follows the client area as
// the window is resized and its menu bar or edges change. It draws over the backing store and
// takes the toolkit's input events in its area; the window procedure keeps getting WM_SIZE,
// WM_CLOSE, WM_ACTIVATE and the key messages of the host widget.
void SetClientContent(HWND hwnd, QWidget* content);
QWidget* ClientContent(HWND hwnd);  // null when none

// The widget a modal toolkit dialog (file dialog, the framework's dialogs) should be parented
// to: the active top-level window's widget if it is one of ours, else the most recently
// activated of our visible top-level windows, else null.
QWidget* ActiveModalParent();

// Key messages from host widgets pass through this filter before they reach the window
// procedure, as a message loop's accelerator translation would. Return true to consume the
// message (it is then not sent to the window). `virtualKey` is the VK_* / 'A'..'Z' / '0'..'9'
// code also carried in WM_KEYDOWN's wParam.
struct KeyMessage {
  HWND hwnd;     // the window with the keyboard focus
  UINT message;  // WM_KEYDOWN or WM_KEYUP
  WPARAM virtualKey;
  bool control;
  bool shift;
  bool alt;
  bool autoRepeat;
};
using KeyMessageFilter = std::function<bool(const KeyMessage&)>;
void SetKeyMessageFilter(KeyMessageFilter filter);  // empty: no filter

// The bytes of the window's own image of its client area, for tests: 0 while the window paints
// straight into the toolkit's backing store (it keeps an image only once something draws into
// it outside a paint).
std::size_t WindowImageBytesForTesting(HWND hwnd);

// Key code conversions between virtual keys and Qt::Key values (0 when there is no equivalent).
WPARAM VirtualKeyFromQtKey(int qtKey);
int QtKeyFromVirtualKey(WORD virtualKey);

}  // namespace platform::window
