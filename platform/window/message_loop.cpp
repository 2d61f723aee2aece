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
#include "platform/gdi/shared_pixels.h"
#include "platform/gdi/surface.h"
#include "platform/window/display_platform.h"
#include "platform/window/host_widget.h"
#include "platform/window/shm_display.h"
#include "platform/window/user_settings.h"
#include "platform/window/window_internal.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace platform::window::detail {

namespace {

QApplication* g_app = nullptr;
bool g_ended = false;
bool g_quitPending = false;
int g_quitCode = 0;
std::vector<QEventLoop*> g_runLoops;

// Messages the toolkit gives while it starts. They are held back until it has started (then
// they are passed on as they came): when it cannot start, its last word is a fatal message after
// which it would abort the process; instead the program says so in one line and exits with 1.
struct StartupMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::vector<StartupMessage> g_startupMessages;
QtMessageHandler g_previousHandler = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    g_startupMessages.push_back({type, context.category ? context.category : "", text});
    return;
  }
  std::string line = text.toStdString();
  line = line.substr(0, line.find('\n'));
  const std::string platforms = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
  const char* hint = platforms.find("wayland") != std::string::npos
                         ? " (Qt's Wayland platform plugin is in the qt6-wayland package)"
                         : "";
  platform::base::Report("cannot start the display platform \"" + platforms + "\": " + line + hint);
  std::fflush(stderr);
  std::_Exit(1);
}

void ReplayStartupMessages() {
  for (const StartupMessage& m : g_startupMessages) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.empty() ? nullptr : m.category.c_str());
    if (g_previousHandler) {
      g_previousHandler(m.type, context, m.text);
    } else {
      std::fprintf(stderr, "%s\n", m.text.toLocal8Bit().constData());
    }
  }
  g_startupMessages.clear();
}

QEvent::Type PostedMessageType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class PostedMessage final : public QEvent {
 public:
  PostedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool tick, std::uint64_t serial)
      : QEvent(PostedMessageType()),
        m_hwnd(hwnd),
        m_message(message),
        m_wParam(wParam),
        m_lParam(lParam),
        m_tick(tick),
        m_serial(serial) {}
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

}  // namespace platform::window::detail

using namespace platform::window::detail;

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

namespace platform::window {

bool InitToolkit(int& argc, char** argv) {
  if (g_app) return true;
  if (g_ended) {
    platform::base::Report("the toolkit was shut down and can not be started again");
    return false;
  }
  // Only platforms whose display answers are handed to the toolkit, in the order to try.
  const PlatformChoice platform = ChooseDisplayPlatform(CurrentDisplayEnvironment(), SystemDisplayProbes());
  if (platform.platforms.empty()) {
    platform::base::Report(platform.error);
    return false;
  }
  qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform.platforms));
  {
    const struct passwd* user = ::getpwuid(::geteuid());
    const std::string passwordHome = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
    ApplyUserSettingsPlace(ChooseUserSettingsPlace(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), passwordHome,
                                                   [](const std::string& path) {
                                                     std::error_code ec;
                                                     return std::filesystem::is_directory(path, ec);
                                                   }));
  }
  g_previousHandler = qInstallMessageHandler(StartupMessageHandler);
  g_app = new QApplication(argc, argv);
  qInstallMessageHandler(g_previousHandler);
  ReplayStartupMessages();
  QApplication::setQuitOnLastWindowClosed(false);  // only the quit message ends the loop
  RemoveRunOnlySettingsOnSignals();                // when there is no home directory
  g_dispatcher = new Dispatcher;
  InstallSurfaceProvider();
  return true;
}

bool ToolkitStarted() { return g_app != nullptr; }

void ShutdownToolkit() {
  if (!g_app) return;
  platform::gdi::SetSharedBlitPresenter({});
  platform::gdi::SetSharedPixelsAllocator({});
  DestroyAllWindowsSilently();
  ShmDisplay::Shutdown();  // bitmaps still alive keep their pixels and ask the server nothing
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

}  // namespace platform::window
