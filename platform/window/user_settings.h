// Where the per-user settings (QSettings, the recent-file list, the drivers' memory) live.
//
// The toolkit puts them under $XDG_CONFIG_HOME, else $HOME/.config. With neither set it would
// use /.config at the root of the file system; instead the home directory comes from the
// password database, and when there is none (or it does not exist) the settings are kept for
// this run only, in a private directory in memory (/dev/shm, else the temporary directory) that
// goes when the toolkit shuts down; one line on standard error says so.
#pragma once

#include <functional>
#include <string>

namespace platform::window {

struct UserSettingsPlace {
  enum Kind {
    FromEnvironment,  // the toolkit's own choice from XDG_CONFIG_HOME or HOME
    PasswordHome,     // <home from the password database>/.config
    ThisRunOnly       // nowhere lasting
  } kind = FromEnvironment;
  std::string directory;  // for PasswordHome: the configuration directory
};

// The choice, from the environment's values (null or empty: unset) and the password
// database's home directory of the user ("" when there is none). `isDirectory` says whether a
// path names an existing directory.
UserSettingsPlace ChooseUserSettingsPlace(const char* xdgConfigHome, const char* home, const std::string& passwordHome,
                                          const std::function<bool(const std::string&)>& isDirectory);

// Makes the choice for this process and points the toolkit's settings there (the toolkit
// calls it at start, before any settings are read). Returns the directory in use for
// ThisRunOnly ("" otherwise).
std::string ApplyUserSettingsPlace(const UserSettingsPlace& place);

// Removes the directory of a ThisRunOnly choice (at toolkit shutdown).
void ReleaseUserSettingsPlace();

}  // namespace platform::window
