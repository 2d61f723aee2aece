// The choice of the per-user settings' place and pointing QSettings there.
#include "platform/window/user_settings.h"
#include "platform/base/diagnostics.h"

#include <QSettings>
#include <QString>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Both formats are set because QSettings keeps a separate path for each. Objects that already
// exist keep their old path, so this has to run before the first QSettings is made.
void PointSettingsAt(const std::string& directory) {
  const QString path = QString::fromStdString(directory);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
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
  // A directory left from an earlier call goes first, since its name is about to be overwritten.
  ReleaseUserSettingsPlace();
  std::error_code ec;
  const std::string base = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                               ? std::string("/dev/shm")
                               : std::filesystem::temp_directory_path(ec).string();
  std::string pattern = (base.empty() ? std::string("/tmp") : base) + "/tavreltest-settings-XXXXXX";
  // mkdtemp replaces the X's in the string's own buffer, so the pattern then holds the real name.
  // On failure the variable stays empty.
  if (::mkdtemp(pattern.data()) != nullptr) g_runOnlyDirectory = pattern;
  platform::base::Report(
      "no home directory (HOME is not set and the password database has none): the settings are kept for this "
      "run only");
  // Even when no directory could be made, nothing is written at the root of the file system:
  // nobody can make directories in /proc, so the writes fail (and are reported once).
  PointSettingsAt(g_runOnlyDirectory.empty() ? std::string("/proc/tavreltest-no-settings") : g_runOnlyDirectory);
  return g_runOnlyDirectory;
}

void ReleaseUserSettingsPlace() {
  if (g_runOnlyDirectory.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_runOnlyDirectory, ec);
  g_runOnlyDirectory.clear();
}

}  // namespace platform::window
