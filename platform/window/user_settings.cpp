// The choice of the per-user settings' place and pointing QSettings there.
#include "platform/window/user_settings.h"
#include "platform/base/diagnostics.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QSocketNotifier>
#include <QString>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform::window {

namespace {

// Settles where QSettings keeps the per-user files. ChooseUserSettingsPlace only decides, from the
// values it is given; ApplyUserSettingsPlace carries the decision out by redirecting QSettings,
// and for ThisRunOnly it also creates a directory and records it in this variable.
// ReleaseUserSettingsPlace deletes whatever is recorded here, so an empty string means there is
// nothing to clean up. InitToolkit runs choose and apply before it creates the QApplication.
std::string g_runOnlyDirectory;

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

void PointSettingsAt(const std::string& directory, bool systemToo = false) {
  const QString path = QString::fromStdString(directory);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
  if (systemToo) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, path);
  }
}

// Makes the private directory in memory, points the settings there and says why in one line.
// `systemToo`: the system's settings files are not read either (one of them was refused).
void KeepSettingsForThisRunOnly(const std::string& why, bool systemToo) {
  ReleaseUserSettingsPlace();
  std::error_code ec;
  const std::string base = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                               ? std::string("/dev/shm")
                               : std::filesystem::temp_directory_path(ec).string();
  std::string pattern = (base.empty() ? std::string("/tmp") : base) + "/tavreltest-settings-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) g_runOnlyDirectory = pattern;
  platform::base::Report(why + ": the settings are kept for this run only");
  // Even when no directory could be made, nothing is written at the root of the file system:
  // nobody can make directories in /proc, so the writes fail (and are reported once).
  PointSettingsAt(g_runOnlyDirectory.empty() ? std::string("/proc/tavreltest-no-settings") : g_runOnlyDirectory,
                  systemToo);
  if (QCoreApplication::instance() != nullptr) RemoveRunOnlySettingsOnSignals();
}

// What a path names when that is not something the settings may be read from: "a FIFO",
// "a socket", "a device"; "" for a regular file, a directory or nothing.
std::string Unreadable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  return {};
}

// SIGTERM and SIGINT while the settings are kept in memory.
constexpr int kSignals[] = {SIGTERM, SIGINT};
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signalSeen = 0;
struct sigaction g_previousActions[std::size(kSignals)];
bool g_signalCaught[std::size(kSignals)] = {};  // false for one that was ignored on entry
bool g_signalsHandled = false;
QPointer<QSocketNotifier> g_signalNotifier;

void OnTerminationSignal(int signal) {
  if (g_signalSeen != 0) {
    // A second one: the first has not been acted on, so end now, as the signal would have.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  g_signalSeen = signal;
  const int saved = errno;
  const unsigned char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

void RestoreSignals() {
  if (!g_signalsHandled) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (g_signalCaught[i]) ::sigaction(kSignals[i], &g_previousActions[i], nullptr);
    g_signalCaught[i] = false;
  }
  g_signalsHandled = false;
  if (g_signalNotifier) {
    g_signalNotifier->setEnabled(false);
    g_signalNotifier->deleteLater();
  }
  for (int& fd : g_signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

UserSettingsPlace ChooseUserSettingsPlace(const char* xdgConfigHome, const char* home, const std::string& passwordHome,
                                          const std::function<bool(const std::string&)>& isDirectory) {
  UserSettingsPlace place;
  // A relative XDG_CONFIG_HOME does not count: "conf" with HOME unset goes on to the password
  // database.
  if ((Set(xdgConfigHome) && xdgConfigHome[0] == '/') || Set(home)) return place;  // the toolkit's own choice
  if (!passwordHome.empty() && passwordHome[0] == '/' && passwordHome != "/" && isDirectory(passwordHome)) {
    place.kind = UserSettingsPlace::PasswordHome;
    // "/home/u" and "/home/u/" both give "/home/u/.config".
    place.directory = passwordHome + (passwordHome.back() == '/' ? ".config" : "/.config");
    return place;
  }
  place.kind = UserSettingsPlace::ThisRunOnly;
  return place;
}

std::string ApplyUserSettingsPlace(const UserSettingsPlace& place) {
  switch (place.kind) {
    case UserSettingsPlace::FromEnvironment:
      return {};
    case UserSettingsPlace::PasswordHome:
      PointSettingsAt(place.directory);
      return {};
    case UserSettingsPlace::ThisRunOnly:
      break;
  }
  KeepSettingsForThisRunOnly("no home directory (HOME is not set and the password database has none)", false);
  return g_runOnlyDirectory;
}

void ReleaseUserSettingsPlace() {
  // The signals first: once the directory is gone, they end the program as they did before.
  RestoreSignals();
  if (!g_runOnlyDirectory.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_runOnlyDirectory, ec);
    g_runOnlyDirectory.clear();
  }
  // A signal that came just before the toolkit's loop could act on it still ends the program.
  if (const int signal = g_signalSeen; signal != 0) {
    g_signalSeen = 0;
    std::raise(signal);
  }
}

std::vector<std::string> UserSettingsFiles(const std::string& organisation, const std::string& application) {
  // The toolkit's own folders for the user's and the system's settings, read from settings
  // objects of a name no program uses: one made for the real names would open their files.
  const auto folder = [](QSettings::Scope scope) {
    const QSettings probe(QSettings::NativeFormat, scope, QStringLiteral(".tavreltest-path-probe"),
                          QStringLiteral("probe"));
    return QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath().toStdString();
  };
  const std::string user = folder(QSettings::UserScope);
  const std::string system = folder(QSettings::SystemScope);
  const std::string file = user + "/" + organisation + "/" + application + ".conf";
  return {file, user + "/" + organisation + ".conf", system + "/" + organisation + "/" + application + ".conf",
          system + "/" + organisation + ".conf", file + ".lock"};
}

bool CheckUserSettingsFiles(const std::string& organisation, const std::string& application) {
  if (organisation.empty()) return true;
  const std::vector<std::string> files = UserSettingsFiles(organisation, application);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string what = Unreadable(files[i]);
    if (what.empty()) continue;
    KeepSettingsForThisRunOnly("the settings file " + files[i] + " is " + what + ", not a file", i >= 2 && i <= 3);
    return false;
  }
  return true;
}

void RemoveRunOnlySettingsOnSignals() {
  if (g_signalsHandled || g_runOnlyDirectory.empty() || QCoreApplication::instance() == nullptr) return;
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_signalSeen = 0;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    // A signal ignored on entry (a program started in the background by a shell ignores
    // SIGINT) stays ignored, as the signal would not have ended the program.
    if (::sigaction(kSignals[i], nullptr, &g_previousActions[i]) != 0 || g_previousActions[i].sa_handler == SIG_IGN)
      continue;
    g_signalCaught[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
  g_signalsHandled = true;
  g_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(g_signalNotifier.data(), &QSocketNotifier::activated, [] {
    const int signal = g_signalSeen;
    // The default action again, then the directory goes and the signal is raised again.
    RestoreSignals();
    std::error_code ec;
    if (!g_runOnlyDirectory.empty()) std::filesystem::remove_all(g_runOnlyDirectory, ec);
    g_runOnlyDirectory.clear();
    g_signalSeen = 0;
    std::raise(signal != 0 ? signal : SIGTERM);
  });
}

}  // namespace platform::window
