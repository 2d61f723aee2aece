// Holding the desktop's screen saver off while a window that refuses it is the active window.
//
// A window refuses the screen saver the way the desktop this program comes from asks it: the
// system sends the active window WM_SYSCOMMAND with SC_SCREENSAVE (and SC_MONITORPOWER) before
// it starts the saver or powers the monitor down, and a window procedure that answers without
// passing them to DefWindowProc keeps the saver off. Here nothing announces the saver's start,
// so the question is asked when a top-level window becomes active: a window that swallows
// either command gets an inhibit for as long as it stays active. It is released when the window
// is deactivated or destroyed.
//
// The inhibit is the freedesktop ScreenSaver interface on the session bus
// (org.freedesktop.ScreenSaver, Inhibit and UnInhibit), asked asynchronously so that a slow or
// missing service never holds up the user interface. Without a session bus (no
// DBUS_SESSION_BUS_ADDRESS and no $XDG_RUNTIME_DIR/bus) nothing is asked.
#pragma once

#include "platform/base/win_types.h"

namespace platform::window::detail {

// From the host widget on activation changes, and from DestroyWindow.
void ScreenSaverWindowActivated(HWND hwnd);
void ScreenSaverWindowDeactivated(HWND hwnd);
void ScreenSaverWindowGone(HWND hwnd);
// From DefWindowProc: a screen-saver or monitor-power command reached default processing.
void ScreenSaverCommandReachedDefault();

}  // namespace platform::window::detail

namespace platform::window {
// For tests: the cookie of the inhibit held now (0: none), and the window it is held for.
unsigned ScreenSaverCookieForTesting();
HWND ScreenSaverHolderForTesting();
}  // namespace platform::window
