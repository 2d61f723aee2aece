// Choosing the display platform the toolkit starts on: Wayland, X11 (also XWayland) or what
// QT_QPA_PLATFORM names, keeping only those that can be reached, so that a desktop without a
// reachable display is one clear error line instead of the toolkit aborting the process.
#pragma once

#include <functional>
#include <string>

namespace platform::window::detail {

// The environment variables the choice reads.
struct DisplayEnvironment {
  std::string qpaPlatform;     // QT_QPA_PLATFORM: the user's choice, possibly a ';' list
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string waylandSocket;   // WAYLAND_SOCKET: a connection handed over by the compositor
  std::string xdgRuntimeDir;   // XDG_RUNTIME_DIR, where Wayland sockets with relative names live
  std::string display;         // DISPLAY
};

// How the choice learns whether a display answers; each sets `why` when it does not.
struct DisplayProbes {
  std::function<bool(const std::string& socketPath, std::string& why)> wayland;
  std::function<bool(std::string& why)> x11;
};

struct PlatformChoice {
  std::string platforms;  // for QT_QPA_PLATFORM, in the order to try; empty: none can start
  std::string error;      // with no platform: one line saying why
};

// Without QT_QPA_PLATFORM: Wayland when WAYLAND_DISPLAY (or WAYLAND_SOCKET) is set and the
// compositor answers, then X11 when DISPLAY is set and the X server answers ("wayland;xcb" when
// both do: the toolkit falls back to X11 when its Wayland plugin cannot start). With
// QT_QPA_PLATFORM: its entries in order, leaving out a wayland or xcb entry whose display does not
// answer; other platforms (offscreen, ...) are kept as they are.
PlatformChoice ChooseDisplayPlatform(const DisplayEnvironment& environment, const DisplayProbes& probes);

// The process's environment, and probes that connect to the real sockets and X server.
DisplayEnvironment CurrentDisplayEnvironment();
DisplayProbes SystemDisplayProbes();

}  // namespace platform::window::detail
