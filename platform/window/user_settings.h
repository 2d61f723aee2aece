// Where the per-user settings (QSettings, the recent-file list, the drivers' memory) live.
//
// The toolkit puts them under $XDG_CONFIG_HOME, else $HOME/.config. With neither set it would
// use /.config at the root of the file system; instead the home directory comes from the
// password database, and when there is none (or it does not exist) the settings are kept for
// this run only, in a private directory in memory (/dev/shm, else the temporary directory) that
// goes when the toolkit shuts down, or when SIGTERM or SIGINT ends the program; one line on
// standard error says so.
//
// The settings files are looked at before any settings object opens them: one that is a FIFO,
// a socket or a device (opening a FIFO waits for a writer for good) is refused, with one line
// on standard error, and the settings are kept for this run only in the same way.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

// The files a settings object for (organisation, application) reads, in the toolkit's order:
// the user's file of the application, the user's file of the organisation, then the system's
// two; and the lock file the toolkit takes beside the first when it writes.
std::vector<std::string> UserSettingsFiles(const std::string& organisation, const std::string& application);

// Looks at those files before any settings object opens them. When one is a FIFO, a socket or
// a device, says so in one line and keeps the settings for this run only (as without a home
// directory); answers false then. Called when the organisation's name is set, before the
// settings are first read.
bool CheckUserSettingsFiles(const std::string& organisation, const std::string& application);

// While the settings are kept for this run only: SIGTERM and SIGINT remove their directory
// before they end the program, as a normal exit does. The handler only writes to a pipe; the
// toolkit's loop does the removal, then the signal is raised again with its default action,
// so the program ends as the signal says. A second signal before that ends it at once.
// Called by the toolkit once it runs; undone by ReleaseUserSettingsPlace.
void RemoveRunOnlySettingsOnSignals();

}  // namespace platform::window
