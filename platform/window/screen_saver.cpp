// The screen-saver hold over the freedesktop ScreenSaver D-Bus interface.
#include "platform/window/screen_saver.h"
#include "platform/base/diagnostics.h"

#include "platform/window/window_internal.h"
#include "platform/window/window_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QString>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace platform::window::detail {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
constexpr const char* kConnectionName = "tavreltest-screensaver";
constexpr int kCallTimeoutMs = 5000;

bool g_defaultReached = false;
HWND g_holder = nullptr;  // the window the hold is for
bool g_wanted = false;    // an inhibit is wanted now
bool g_asking = false;    // an Inhibit call is on its way
unsigned g_cookie = 0;    // the service's cookie for the inhibit held, 0: none

// The session bus, or a disconnected connection when there is none to be found. Never lets
// the bus library start a bus of its own (its X11 autolaunch).
QDBusConnection Bus() {
  QDBusConnection bus(QString::fromLatin1(kConnectionName));
  if (bus.isConnected()) return bus;
  QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnectionName));
  std::string address;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && env[0] != '\0') {
    address = env;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) address = "unix:path=" + socket;
  }
  if (address.empty()) return bus;  // not connected: nothing is asked
  return QDBusConnection::connectToBus(QString::fromStdString(address), QString::fromLatin1(kConnectionName));
}

void SendUnInhibit(unsigned cookie) {
  QDBusConnection bus = Bus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("UnInhibit"));
  call << cookie;
  bus.send(call);  // no answer needed
}

void AskInhibit() {
  if (g_asking || g_cookie != 0) return;
  QDBusConnection bus = Bus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("Inhibit"));
  const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("TavrelTest")
                                                                    : QCoreApplication::applicationName();
  call << app << QStringLiteral("A window that keeps the screen saver off is active");
  g_asking = true;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    g_asking = false;
    const QDBusPendingReply<unsigned> reply = *w;
    if (reply.isError()) {
      platform::base::ReportOnce("screensaver-inhibit",
                                 "cannot keep the screen saver off: " + reply.error().message().toStdString());
      return;
    }
    const unsigned cookie = reply.value();
    if (g_wanted) {
      g_cookie = cookie;
    } else {
      SendUnInhibit(cookie);  // the window went inactive while the answer was on its way
    }
  });
}

void Release() {
  g_wanted = false;
  g_holder = nullptr;
  if (g_cookie != 0) {
    SendUnInhibit(g_cookie);
    g_cookie = 0;
  }
}

// Asks the window whether it lets the screen saver and the monitor's power-down start.
bool RefusesScreenSaver(HWND hwnd) {
  bool refuses = false;
  for (const WPARAM command : {SC_SCREENSAVE, SC_MONITORPOWER}) {
    g_defaultReached = false;
    SendMessage(hwnd, WM_SYSCOMMAND, command, command == SC_MONITORPOWER ? 2 : 0);  // 2: power off
    if (!g_defaultReached) refuses = true;
    if (!IsWindow(hwnd)) return false;
  }
  return refuses;
}

}  // namespace

void ScreenSaverCommandReachedDefault() { g_defaultReached = true; }

void ScreenSaverWindowActivated(HWND hwnd) {
  if (!RefusesScreenSaver(hwnd)) {
    if (g_holder != nullptr && g_holder != hwnd) Release();
    return;
  }
  g_holder = hwnd;
  g_wanted = true;
  AskInhibit();
}

void ScreenSaverWindowDeactivated(HWND hwnd) {
  if (hwnd == g_holder) Release();
}

void ScreenSaverWindowGone(HWND hwnd) {
  if (hwnd == g_holder) Release();
}

}  // namespace platform::window::detail

namespace platform::window {
unsigned ScreenSaverCookieForTesting() { return detail::g_cookie; }
HWND ScreenSaverHolderForTesting() { return detail::g_holder; }
}  // namespace platform::window
