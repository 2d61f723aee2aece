// The toolkit's lifetime, posted messages and the message loop.
//
// Posted messages (PostMessage, timer ticks) are toolkit events sent to one dispatcher object;
// every event loop delivers them, including the nested loops of modal windows.
//
// The quit message. PostQuitMessage ends the innermost running RunMessageLoop with the exit
// code. When it is called inside a modal loop (a message box, a dialog, the file dialog) that
// loop is left alone and runs until its window is closed; then control returns to the message
// loop, which ends at once. Called when no message loop runs, the quit is remembered and the
// next RunMessageLoop returns the code straight away.
#include "platform/base/diagnostics.h"
#include "platform/gdi/surface.h"
#include "platform/window/host_widget.h"
#include "platform/window/user_settings.h"
#include "platform/window/window_internal.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace platform::ui::detail {

namespace {

QApplication* g_app = nullptr;
bool g_ended = false;
bool g_quitPending = false;
int g_quitCode = 0;
std::vector<QEventLoop*> g_runLoops;

// The X platform plugin aborts the process when it cannot reach the display. Ask the X
// connection library first (the same library the plugin itself uses, loaded only for this
// question), so that an unreachable display is a clear error instead.
bool XDisplayReachable(std::string& why) {
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return true;  // no X library: let the toolkit report what it finds
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool reachable = true;
  if (connect && hasError && disconnect) {
    void* connection = connect(nullptr, nullptr);
    if (hasError(connection) != 0) {
      reachable = false;
      why = std::string("cannot connect to the X display \"") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + "\"";
    }
    disconnect(connection);  // also frees a connection that failed
  }
  dlclose(xcb);
  return reachable;
}

QEvent::Type PostedMessageType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class PostedMessage final : public QEvent {
 public:
  PostedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool tick, std::uint64_t serial)
      : QEvent(PostedMessageType()), m_hwnd(hwnd), m_message(message), m_wParam(wParam), m_lParam(lParam),
        m_tick(tick), m_serial(serial) {}
  void Deliver() const {
    if (m_tick) {
      DeliverTimerTick(m_hwnd, static_cast<UINT_PTR>(m_wParam), m_serial);
    } else if (m_hwnd) {
      SendMessage(m_hwnd, m_message, m_wParam, m_lParam);  // nothing when the window is gone
    } else if (m_message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m_wParam));
    }
  }

 private:
  HWND m_hwnd;
  UINT m_message;
  WPARAM m_wParam;
  LPARAM m_lParam;
  bool m_tick;
  std::uint64_t m_serial;
};

class Dispatcher final : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == PostedMessageType()) {
      static_cast<PostedMessage*>(event)->Deliver();
      return true;
    }
    return QObject::event(event);
  }
};

Dispatcher* g_dispatcher = nullptr;

bool Empty(const char* value) { return value == nullptr || value[0] == '\0'; }

}  // namespace

void PostToLoop(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!g_dispatcher) return;
  QCoreApplication::postEvent(g_dispatcher, new PostedMessage(hwnd, message, wParam, lParam, false, 0));
}

void PostTimerTick(HWND hwnd, UINT_PTR id, std::uint64_t serial) {
  if (!g_dispatcher) return;
  // Below ordinary posted messages, as WM_TIMER comes after other queued messages.
  QCoreApplication::postEvent(g_dispatcher, new PostedMessage(hwnd, WM_TIMER, id, 0, true, serial),
                              Qt::LowEventPriority);
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!g_dispatcher) return FALSE;
  if (hwnd && !Find(hwnd)) return FALSE;
  PostToLoop(hwnd, message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  if (!g_runLoops.empty()) {
    g_runLoops.back()->exit(exitCode);
    return;
  }
  g_quitPending = true;
  g_quitCode = exitCode;
}

namespace platform::ui {

bool InitToolkit(int& argc, char** argv) {
  if (g_app) return true;
  if (g_ended) {
    platform::base::Report("the toolkit was shut down and can not be started again");
    return false;
  }
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  const std::string name = platformName ? platformName : "";
  const bool xcb = name.empty() || name == "xcb" || name.rfind("xcb:", 0) == 0;
  if (xcb && Empty(std::getenv("DISPLAY")) && Empty(std::getenv("WAYLAND_DISPLAY"))) {
    platform::base::Report(
        "cannot open a display: DISPLAY is not set (run it in an X session, under "
        "Xvfb, or with QT_QPA_PLATFORM=offscreen)");
    return false;
  }
  if (xcb && !Empty(std::getenv("DISPLAY"))) {
    std::string why;
    if (!XDisplayReachable(why)) {
      platform::base::Report("cannot open a display: " + why);
      return false;
    }
  }
  {
    const struct passwd* user = ::getpwuid(::geteuid());
    const std::string passwordHome = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
    ApplyUserSettingsPlace(ChooseUserSettingsPlace(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), passwordHome,
                                                   [](const std::string& path) {
                                                     std::error_code ec;
                                                     return std::filesystem::is_directory(path, ec);
                                                   }));
  }
  g_app = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // only the quit message ends the loop
  g_dispatcher = new Dispatcher;
  InstallSurfaceProvider();
  return true;
}

bool ToolkitStarted() { return g_app != nullptr; }

void ShutdownToolkit() {
  if (!g_app) return;
  DestroyAllWindowsSilently();
  KillAllThreadTimers();
  ReleaseClipboardData();
  platform::gdi::SetWindowSurfaceProvider({});
  platform::gdi::SetWindowDrawnNotifier({});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete g_dispatcher;
  g_dispatcher = nullptr;
  delete g_app;
  g_app = nullptr;
  g_ended = true;
  ReleaseUserSettingsPlace();
}

int RunMessageLoop() {
  if (!g_app) {
    platform::base::ReportOnce("loop-without-toolkit", "RunMessageLoop: the toolkit is not started");
    return -1;
  }
  if (g_quitPending) {
    g_quitPending = false;
    return g_quitCode;
  }
  QEventLoop loop;
  g_runLoops.push_back(&loop);
  const int code = loop.exec();
  g_runLoops.pop_back();
  return code;
}

void PumpMessages(int ms) {
  if (!g_app) return;
  QEventLoop loop;
  QTimer done;
  done.setSingleShot(true);
  done.setTimerType(Qt::PreciseTimer);
  QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
  done.start(ms > 0 ? ms : 0);
  loop.exec();
}

}  // namespace platform::ui
