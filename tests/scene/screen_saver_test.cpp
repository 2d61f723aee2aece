// The scene window holds the desktop's screen saver off while it is the active window: checked
// against a fake org.freedesktop.ScreenSaver service on a private session bus that the test
// starts with dbus-daemon.
#include "platform/window/screen_saver.h"
#include "platform/window/window_service.h"
#include "scene/scene_window.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// A session bus of the test's own: dbus-daemon with a minimal configuration, its address read
// from the pipe it prints it on. Address() is empty when it cannot be started.
class PrivateSessionBus {
 public:
  // Every early return leaves the address empty, which the test takes as its cue to skip. The
  // directory name is stored only once the directory exists, so the destructor removes nothing it
  // did not make.
  PrivateSessionBus() {
    char dir[] = "/tmp/tavrel-bus-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    m_dir = dir;
    const std::string config = m_dir + "/session.conf";
    // The unnamed stream closes at the end of this statement, so the configuration is complete on
    // disk before the daemon is started to read it. The socket goes into the same temporary
    // directory.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << m_dir
                          << "</listen>"
                             "<auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string configArg = "--config-file=" + config;
    // The child inherits the pipe's write end under the same descriptor number, and it stays open
    // across exec, so the number can be handed over as text.
    const std::string printArg = "--print-address=" + std::to_string(out[1]);
    m_pid = ::fork();
    // With --nofork the daemon stays the process whose id is kept here, so the destructor signals
    // the right one. If exec fails, the child exits at once without running the test program's
    // exit handlers.
    if (m_pid == 0) {
      ::close(out[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);  // its notes (a file limit it may not raise) are no test output
      ::execlp("dbus-daemon", "dbus-daemon", "--nofork", configArg.c_str(), printArg.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    char buffer[512];
    std::string line;
    ssize_t n;
    // The address may arrive in pieces, so reading goes on until a newline. The parent has closed
    // its own write end, so a child that exits without printing gives end of file here instead of
    // blocking forever.
    while (line.find('\n') == std::string::npos && (n = ::read(out[0], buffer, sizeof buffer)) > 0) {
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // Without a complete line the address stays empty, even if part of one was read.
    if (const auto end = line.find('\n'); end != std::string::npos) m_address = line.substr(0, end);
  }
  ~PrivateSessionBus() {
    // The id is -1 when fork failed or was never reached, and kill with -1 would signal every
    // process the user may signal. Waiting reaps the child and makes sure it has finished before
    // its directory is cleared.
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    // rmdir takes only an empty directory, so the configuration file has to go first.
    if (!m_dir.empty()) {
      std::remove((m_dir + "/session.conf").c_str());
      ::rmdir(m_dir.c_str());  // the daemon removes its socket
    }
  }
  // A copy would stop the same daemon and remove the same directory a second time.
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  const std::string& Address() const { return m_address; }

 private:
  std::string m_dir;
  std::string m_address;
  pid_t m_pid = -1;
};

// org.freedesktop.ScreenSaver at /org/freedesktop/ScreenSaver: Inhibit answers cookies 101,
// 102, ...; every call is recorded.
class FakeScreenSaver final : public QDBusVirtualObject {
 public:
  struct Call {
    std::string member;
    std::string application;
    // For Inhibit the cookie handed out, for UnInhibit the cookie the caller gave back, so the two
    // can be matched.
    unsigned cookie = 0;
  };
  std::vector<Call> calls;
  unsigned next = 101;

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.ScreenSaver\">"
        "<method name=\"Inhibit\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"u\" direction=\"out\"/></method>"
        "<method name=\"UnInhibit\"><arg type=\"u\" direction=\"in\"/></method></interface>");
  }
  // Returning false makes Qt answer the caller with an error. That covers other interfaces,
  // unknown members and a wrong number of arguments, none of which are recorded.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.ScreenSaver")) return false;
    const QList<QVariant> args = message.arguments();
    if (message.member() == QLatin1String("Inhibit") && args.size() == 2) {
      // The cookie is recorded before the reply advances it: the first call stores 101 and answers
      // 101, and the next one gets 102.
      calls.push_back({"Inhibit", args[0].toString().toStdString(), next});
      connection.send(message.createReply(QVariant::fromValue(next++)));
      return true;
    }
    if (message.member() == QLatin1String("UnInhibit") && args.size() == 1) {
      calls.push_back({"UnInhibit", "", args[0].toUInt()});
      connection.send(message.createReply());
      return true;
    }
    return false;
  }
};

// Pumps the loop until `done` holds or two seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
  // The steady clock keeps the limit unaffected by changes to the system time. A condition that
  // already holds succeeds without pumping at all.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The fake service lives in this same process and is served by the event loop, so a plain
    // sleep would keep the awaited calls from being handled.
    platform::window::PumpMessages(10);
  }
  return true;
}

LRESULT PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND TopLevel(const char* className, const char* title) {
  HWND hwnd =
      CreateWindowEx(0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr, nullptr, nullptr, nullptr);
  if (hwnd != nullptr) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

TEST(SceneScreenSaver, HeldOffWhileTheSceneWindowIsActiveAndReleasedWhenItIsNot) {
  PrivateSessionBus bus;
  if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon could not be started (scripts/install-deps installs it)";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
  // The connection keeps only a pointer to this object, so it must outlive the registration, which
  // ends with the disconnect at the end of the test.
  FakeScreenSaver fake;
  {
    // The fake gets a named connection of its own, apart from the one the code under test uses. Qt
    // keeps it open under that name after this local handle goes out of scope.
    QDBusConnection service =
        QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), QStringLiteral("fake"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake));
    // The name is claimed last, so that whoever finds the service also finds its object in place.
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
  }

  // The scene window's procedure on a window without OpenGL, and a plain window beside it.
  WNDCLASS scene{};
  // Apart from their names the two classes differ only in the window procedure, so a difference in
  // inhibiting must come from how the procedure answers.
  scene.lpfnWndProc = &SceneWindowProc;
  scene.lpszClassName = "SceneSaverTest";
  ASSERT_NE(RegisterClass(&scene), 0);
  WNDCLASS plain{};
  plain.lpfnWndProc = &PlainWindowProc;
  plain.lpszClassName = "PlainSaverTest";
  ASSERT_NE(RegisterClass(&plain), 0);
  HWND other = TopLevel("PlainSaverTest", "other");
  HWND window = TopLevel("SceneSaverTest", "Name of Project");
  ASSERT_TRUE(other && window);
  // Recounts the recorded calls each time it is invoked, which lets it serve as a condition while
  // pumping.
  const auto count = [&](const char* member) {
    int n = 0;
    for (const auto& c : fake.calls) n += c.member == member ? 1 : 0;
    return n;
  };

  // Active: one inhibit, in the program's name.
  SetForegroundWindow(window);
  // Waiting for the cookie, not just for the recorded call, means the reply has come back too, so
  // the release that follows has a cookie to return.
  ASSERT_TRUE(PumpUntil([&] { return platform::window::ScreenSaverCookieForTesting() == 101; }))
      << "no inhibit while the scene window is active (" << fake.calls.size() << " calls)";
  EXPECT_EQ(platform::window::ScreenSaverHolderForTesting(), window);
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].member, "Inhibit");
  EXPECT_FALSE(fake.calls[0].application.empty());

  // Another window active: released, and a window that lets the screen saver start takes none.
  SetForegroundWindow(other);
  ASSERT_TRUE(PumpUntil([&] { return count("UnInhibit") == 1; })) << "not released on deactivation";
  EXPECT_EQ(fake.calls.back().cookie, 101u);
  // The extra pumping gives an unwanted inhibit from the plain window time to arrive; checking at
  // once could pass too early.
  platform::window::PumpMessages(50);
  EXPECT_EQ(count("Inhibit"), 1) << "a window that lets the screen saver start inhibited it";
  EXPECT_EQ(platform::window::ScreenSaverCookieForTesting(), 0u);

  // Active again, then destroyed while active: released.
  SetForegroundWindow(window);
  // Cookie 102 proves that a second Inhibit was made and that the released 101 was not reused.
  ASSERT_TRUE(PumpUntil([&] { return platform::window::ScreenSaverCookieForTesting() == 102; }));
  DestroyWindow(window);
  // The count runs over the whole test: one release from the deactivation above and one from this
  // destruction.
  ASSERT_TRUE(PumpUntil([&] { return count("UnInhibit") == 2; })) << "not released when the window went";
  EXPECT_EQ(fake.calls.back().cookie, 102u);
  EXPECT_EQ(platform::window::ScreenSaverHolderForTesting(), nullptr);

  DestroyWindow(other);
  UnregisterClass("SceneSaverTest", nullptr);
  UnregisterClass("PlainSaverTest", nullptr);
  // Disconnecting by name drops the registration while both the fake and the daemon still exist;
  // the locals are destroyed only afterwards.
  QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
