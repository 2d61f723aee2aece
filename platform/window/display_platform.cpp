// The display platform's choice and the probes that ask the Wayland compositor and the X server.
#include "platform/window/display_platform.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::window::detail {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// "wayland", "wayland-egl", "xcb:option=..." -> "wayland", "wayland", "xcb"
std::string Family(const std::string& entry) {
  const std::string name = entry.substr(0, entry.find(':'));
  if (name.rfind("wayland", 0) == 0) return "wayland";
  return name;
}

// The socket a Wayland client connects to, as libwayland-client finds it: WAYLAND_DISPLAY
// (default "wayland-0") under XDG_RUNTIME_DIR, or WAYLAND_DISPLAY itself when it is absolute.
// Empty with `why` set when it cannot be found.
std::string WaylandSocketPath(const DisplayEnvironment& e, std::string& why) {
  const std::string name = e.waylandDisplay.empty() ? "wayland-0" : e.waylandDisplay;
  if (name.front() == '/') return name;
  if (e.xdgRuntimeDir.empty()) {
    why = "cannot connect to the Wayland display \"" + name + "\": XDG_RUNTIME_DIR is not set";
    return {};
  }
  return e.xdgRuntimeDir + "/" + name;
}

// Whether the Wayland entry can start; sets `why` when not.
bool WaylandAnswers(const DisplayEnvironment& e, const DisplayProbes& probes, std::string& why) {
  if (!e.waylandSocket.empty()) return true;  // the compositor handed a connection over
  const std::string path = WaylandSocketPath(e, why);
  return !path.empty() && probes.wayland(path, why);
}

bool XAnswers(const DisplayEnvironment& e, const DisplayProbes& probes, std::string& why) {
  if (e.display.empty()) {
    why = "DISPLAY is not set";
    return false;
  }
  return probes.x11(why);
}

void Add(std::string& reasons, const std::string& why) {
  if (why.empty()) return;
  if (!reasons.empty()) reasons += "; ";
  reasons += why;
}

}  // namespace

PlatformChoice ChooseDisplayPlatform(const DisplayEnvironment& e, const DisplayProbes& probes) {
  PlatformChoice choice;
  std::string reasons;
  if (e.qpaPlatform.empty()) {
    const bool waylandWanted = !e.waylandDisplay.empty() || !e.waylandSocket.empty();
    std::string why;
    if (waylandWanted && WaylandAnswers(e, probes, why)) choice.platforms = "wayland";
    Add(reasons, why);
    why.clear();
    if (!e.display.empty() && XAnswers(e, probes, why)) {
      choice.platforms += choice.platforms.empty() ? "xcb" : ";xcb";
    }
    Add(reasons, why);
    if (!waylandWanted && e.display.empty()) {
      reasons =
          "neither WAYLAND_DISPLAY nor DISPLAY is set (run it in a desktop session, under Xvfb, or "
          "with QT_QPA_PLATFORM=offscreen)";
    }
  } else {
    for (const std::string& entry : Split(e.qpaPlatform)) {
      const std::string family = Family(entry);
      std::string why;
      const bool ok = family == "wayland" ? WaylandAnswers(e, probes, why)
                      : family == "xcb"   ? XAnswers(e, probes, why)
                                          : true;
      if (ok) {
        choice.platforms += (choice.platforms.empty() ? "" : ";") + entry;
      } else {
        Add(reasons, why);
      }
    }
    if (choice.platforms.empty() && reasons.empty()) reasons = "QT_QPA_PLATFORM names no platform";
  }
  if (choice.platforms.empty()) choice.error = "cannot open a display: " + reasons;
  return choice;
}

DisplayEnvironment CurrentDisplayEnvironment() {
  return {Env("QT_QPA_PLATFORM"), Env("WAYLAND_DISPLAY"), Env("WAYLAND_SOCKET"), Env("XDG_RUNTIME_DIR"),
          Env("DISPLAY")};
}

DisplayProbes SystemDisplayProbes() {
  DisplayProbes probes;
  // A compositor answers when its socket accepts a connection (closed again at once).
  probes.wayland = [](const std::string& path, std::string& why) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
      why = "the Wayland socket path " + path + " is too long";
      return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      why = std::string("cannot make a socket: ") + std::strerror(errno);
      return false;
    }
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!ok) why = "cannot connect to the Wayland display at " + path + ": " + std::strerror(errno);
    close(fd);
    return ok;
  };
  // The X platform plugin aborts the process when it cannot reach the display. Ask the X
  // connection library first (the same library the plugin itself uses, loaded only for this
  // question).
  probes.x11 = [](std::string& why) {
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return true;  // no X library: let the toolkit report what it finds
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connectX = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool reachable = true;
    if (connectX && hasError && disconnect) {
      void* connection = connectX(nullptr, nullptr);
      if (hasError(connection) != 0) {
        reachable = false;
        why = "cannot connect to the X display \"" + Env("DISPLAY") + "\"";
      }
      disconnect(connection);  // also frees a connection that failed
    }
    dlclose(xcb);
    return reachable;
  };
  return probes;
}

}  // namespace platform::window::detail
