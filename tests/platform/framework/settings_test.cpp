// The per-user settings around the recent-file list: a settings file that cannot be parsed,
// a write that really fails, where the settings live without HOME, and how the recent files
// are shown in the File menu.
#include "tests/platform/framework/fifo_guard.h"
#include "tests/platform/framework/framework_fixtures.h"

#include "platform/framework/framework_internal.h"
#include "platform/window/user_settings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace fwtest;
namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { ResetAll(); }
};

// Standard error into a pipe while it lives (a pipe, unlike a file, is not held to RLIMIT_FSIZE).
class StderrToPipe {
 public:
  StderrToPipe() {
    if (::pipe(m_pipe) != 0) return;
    std::fflush(stderr);
    m_saved = ::dup(2);
    ::dup2(m_pipe[1], 2);
  }
  ~StderrToPipe() { Take(); }
  std::string Take() {
    if (m_saved < 0) return m_text;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
    ::close(m_pipe[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_pipe[0], buffer, sizeof buffer)) > 0) m_text.append(buffer, static_cast<std::size_t>(n));
    ::close(m_pipe[0]);
    return m_text;
  }

 private:
  int m_pipe[2] = {-1, -1};
  int m_saved = -1;
  std::string m_text;
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(fs::file_size(path)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// A settings file the toolkit cannot parse leaves its first-error status at FormatError for
// good; a write that worked must not be reported as failed, and one that failed must be.
TEST_F(SettingsTest, OnlyAWriteThatFailedIsReportedAfterAnUnparsableFile) {
  const QString organisation = QStringLiteral("FwTest Broken");
  const std::string file = QSettings(organisation, QStringLiteral("FwTestApp")).fileName().toStdString();
  fs::create_directories(fs::path(file).parent_path());
  // Bytes that are no INI text: the toolkit's write reads the file first and keeps FormatError.
  const std::string garbled = std::string("\xff\xfe\0garbage\n", 11);
  std::ofstream(file, std::ios::binary) << garbled;
  App().SetRegistryKey("FwTest Broken");
  App().LoadStdProfileSettings(4);
  const std::string first = g_configDir + "/first.fw";

  testing::internal::CaptureStderr();
  App().AddToRecentFileList(first.c_str());
  const std::string worked = testing::internal::GetCapturedStderr();
  EXPECT_EQ(worked.find("cannot write the settings file"), std::string::npos) << worked;
  QSettings reread(organisation, QStringLiteral("FwTestApp"));
  EXPECT_EQ(reread.value(QStringLiteral("Recent File List/File1")).toString().toStdString(), first)
      << "the list was written";

  // Now a write that fails: the file is garbled again and no file may grow past one byte.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << garbled;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit tiny = old;
  tiny.rlim_cur = 1;
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  StderrToPipe capture;
  App().AddToRecentFileList((g_configDir + "/second.fw").c_str());
  ::setrlimit(RLIMIT_FSIZE, &old);
  const std::string failed = capture.Take();
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(FileText(file), garbled) << "the write did fail";
  EXPECT_NE(failed.find("cannot write the settings file " + file), std::string::npos) << failed;
  fs::remove(file);
}

// Without XDG_CONFIG_HOME and HOME the settings never go to /.config: the password database's
// home is used, and without one they are kept for this run only (one line on standard error).
TEST_F(SettingsTest, WithoutHomeTheSettingsGoToThePasswordHomeOrStayWithTheRun) {
  const auto isDirectory = [](const std::string& path) {
    return path == "/home/someone" || path == "/root" || path == "/root/";
  };
  struct Case {
    const char* name;
    const char* xdg;
    const char* home;
    std::string passwordHome;
    platform::window::UserSettingsPlace::Kind kind;
    std::string directory;
  };
  using Place = platform::window::UserSettingsPlace;
  const Case cases[] = {
      {"XDG_CONFIG_HOME set", "/xdg", nullptr, "/home/someone", Place::FromEnvironment, ""},
      {"HOME set", nullptr, "/home/other", "/home/someone", Place::FromEnvironment, ""},
      {"both empty", "", "", "/home/someone", Place::PasswordHome, "/home/someone/.config"},
      {"unset, a relative XDG_CONFIG_HOME", "config", nullptr, "/root", Place::PasswordHome, "/root/.config"},
      {"unset, home with a slash", nullptr, nullptr, "/root/", Place::PasswordHome, "/root/.config"},
      {"unset, no password entry", nullptr, nullptr, "", Place::ThisRunOnly, ""},
      {"unset, the root as home", nullptr, nullptr, "/", Place::ThisRunOnly, ""},
      {"unset, a home that does not exist", nullptr, nullptr, "/nonexistent", Place::ThisRunOnly, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Place place = platform::window::ChooseUserSettingsPlace(c.xdg, c.home, c.passwordHome, isDirectory);
    EXPECT_EQ(place.kind, c.kind);
    EXPECT_EQ(place.directory, c.directory);
  }

  // Applied: the toolkit's settings go where the choice says.
  Place home;
  home.kind = Place::PasswordHome;
  home.directory = g_configDir + "/password-home/.config";
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::window::ApplyUserSettingsPlace(home), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(QSettings(QStringLiteral("Org"), QStringLiteral("App")).fileName().toStdString(),
            home.directory + "/Org/App.conf");

  Place none;
  none.kind = Place::ThisRunOnly;
  const bool inputOpen = ::fcntl(0, F_GETFD) != -1;  // standard input is not the settings' to close
  struct sigaction termBefore {};
  ::sigaction(SIGTERM, nullptr, &termBefore);
  testing::internal::CaptureStderr();
  const std::string runOnly = platform::window::ApplyUserSettingsPlace(none);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("kept for this run only"), std::string::npos) << said;
  ASSERT_FALSE(runOnly.empty());
  EXPECT_TRUE(fs::is_directory(runOnly));
  {
    QSettings settings(QStringLiteral("Org"), QStringLiteral("App"));
    EXPECT_EQ(settings.fileName().toStdString(), runOnly + "/Org/App.conf");
    settings.setValue(QStringLiteral("key"), 1);
    settings.sync();
    EXPECT_EQ(settings.status(), QSettings::NoError);
  }
  platform::window::ReleaseUserSettingsPlace();
  EXPECT_FALSE(fs::exists(runOnly)) << "the run's settings outlived it";
  EXPECT_EQ(::fcntl(0, F_GETFD) != -1, inputOpen) << "standard input was closed";
  struct sigaction termAfter {};
  ::sigaction(SIGTERM, nullptr, &termAfter);
  EXPECT_EQ(termAfter.sa_handler, termBefore.sa_handler) << "SIGTERM does what it did before";

  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(g_configDir));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(g_configDir));
}

// SIGTERM or SIGINT while the settings are kept in memory for the run: the folder that holds
// them goes, and the program still ends by that signal, as it would have without it. Each in a
// child process of its own (which tells the folder it made in a file named by its parent's id).
TEST_F(SettingsTest, ASignalRemovesTheRunOnlySettingsAndStillEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto noteOf = [](pid_t parent, int signal) {
    return fs::path(testing::TempDir()) /
           ("tavreltest-run-only-" + std::to_string(parent) + "-" + std::to_string(signal));
  };
  // The children first, then the checks: a child runs the test again up to its own case.
  std::vector<int> sent;
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;  // ignored: stays so
    fs::remove(noteOf(::getpid(), signal));
    EXPECT_EXIT(
        {
          platform::window::UserSettingsPlace none;
          none.kind = platform::window::UserSettingsPlace::ThisRunOnly;
          const std::string dir = platform::window::ApplyUserSettingsPlace(none);
          std::ofstream(noteOf(::getppid(), signal)) << dir;
          std::raise(signal);
          // The toolkit's loop acts on it; a child still here after this has outlived it.
          for (int i = 0; i < 300; ++i) {
            QCoreApplication::processEvents();
            ::usleep(10000);
          }
          std::_Exit(0);
        },
        testing::KilledBySignal(signal), "")
        << "signal " << signal;
    sent.push_back(signal);
  }
  // A second one before the loop acted on the first (the program is busy) ends it at once.
  const int busy = SIGTERM + 1000;  // the note of this case
  fs::remove(noteOf(::getpid(), busy));
  EXPECT_EXIT(
      {
        platform::window::UserSettingsPlace none;
        none.kind = platform::window::UserSettingsPlace::ThisRunOnly;
        std::ofstream(noteOf(::getppid(), busy)) << platform::window::ApplyUserSettingsPlace(none);
        std::raise(SIGTERM);
        std::raise(SIGTERM);
        ::sleep(3);  // no event loop runs
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "")
      << "a second signal";
  if (fs::exists(noteOf(::getpid(), busy))) {
    const std::string left = FileText(noteOf(::getpid(), busy).string());
    if (left.rfind("/dev/shm/tavreltest-settings-", 0) == 0) fs::remove_all(left);
    fs::remove(noteOf(::getpid(), busy));
  }
  EXPECT_FALSE(sent.empty());
  for (const int signal : sent) {
    SCOPED_TRACE(signal);
    const fs::path note = noteOf(::getpid(), signal);
    ASSERT_TRUE(fs::exists(note));
    const std::string dir = FileText(note.string());
    fs::remove(note);
    EXPECT_EQ(dir.rfind("/dev/shm/tavreltest-settings-", 0), 0u) << dir;
    EXPECT_FALSE(fs::exists(dir)) << "the run's settings outlived the signal";
    if (fs::exists(dir)) fs::remove_all(dir);
  }
}

// A settings file that is a FIFO, a socket or a device is refused before any settings object
// opens it (opening a FIFO waits for a writer for good): one line names it, and the settings
// are kept in memory for the run, where the recent-file list is read and written as usual.
TEST_F(SettingsTest, ASettingsFileThatIsNoFileIsRefusedBeforeItIsOpened) {
  const std::string systemDir = g_configDir + "/system";
  fs::create_directories(systemDir);
  enum Where { kAppFile, kOrganisationFile, kSystemAppFile, kSystemOrganisationFile, kLockFile };
  enum What { kFifo, kSocket, kDevice };
  const struct {
    const char* name;
    Where where;
    What what;
    const char* said;
  } cases[] = {
      {"the application's file a FIFO", kAppFile, kFifo, "is a FIFO, not a file"},
      {"the organisation's file a FIFO", kOrganisationFile, kFifo, "is a FIFO, not a file"},
      {"the system's file a FIFO", kSystemAppFile, kFifo, "is a FIFO, not a file"},
      {"the system's organisation file a FIFO", kSystemOrganisationFile, kFifo, "is a FIFO, not a file"},
      {"the lock file a FIFO", kLockFile, kFifo, "is a FIFO, not a file"},
      {"a socket", kAppFile, kSocket, "is a socket, not a file"},
      {"a link to a device", kAppFile, kDevice, "is a device, not a file"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QString::fromStdString(systemDir));
    const std::string organisation = "FwTest Fifo " + std::to_string(++n);
    const std::string appDir = g_configDir + "/" + organisation;
    fs::create_directories(appDir);
    fs::create_directories(systemDir + "/" + organisation);
    const std::string path = c.where == kAppFile                  ? appDir + "/FwTestApp.conf"
                             : c.where == kOrganisationFile       ? g_configDir + "/" + organisation + ".conf"
                             : c.where == kSystemAppFile          ? systemDir + "/" + organisation + "/FwTestApp.conf"
                             : c.where == kSystemOrganisationFile ? systemDir + "/" + organisation + ".conf"
                                                                  : appDir + "/FwTestApp.conf.lock";
    int socketFd = -1;
    switch (c.what) {
      case kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case kSocket: {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        break;
      }
      case kDevice:
        fs::create_symlink("/dev/zero", path);  // reading it would never end
        break;
    }
    const std::string first = g_configDir + "/first.fw";
    std::string said;
    bool blocked = false;
    {
      FifoGuard guard(path);
      StderrToPipe capture;
      App().SetRegistryKey(organisation.c_str());
      App().LoadStdProfileSettings(4);
      App().AddToRecentFileList(first.c_str());
      said = capture.Take();
      blocked = guard.Released();
    }
    EXPECT_FALSE(blocked) << "the program waited in open()";
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("tavreltest: the settings file " + path + " " + c.said), std::string::npos) << said;
    EXPECT_NE(said.find("kept for this run only"), std::string::npos) << said;
    const QString file = QSettings(QString::fromStdString(organisation), QStringLiteral("FwTestApp")).fileName();
    EXPECT_TRUE(file.startsWith(QStringLiteral("/dev/shm/tavreltest-settings-"))) << file.toStdString();
    EXPECT_EQ(App().RecentFiles(), std::vector<std::string>{first});
    EXPECT_EQ(QSettings(QString::fromStdString(organisation), QStringLiteral("FwTestApp"))
                  .value(QStringLiteral("Recent File List/File1"))
                  .toString()
                  .toStdString(),
              first)
        << "the list was kept in memory";
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << "what was there is left alone";
    const std::string memory = fs::path(file.toStdString()).parent_path().parent_path().string();
    platform::window::ReleaseUserSettingsPlace();
    EXPECT_FALSE(fs::exists(memory));
    if (socketFd >= 0) ::close(socketFd);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(g_configDir));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(g_configDir));
  }

  // Regular files, or none, are read as ever.
  QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QString::fromStdString(systemDir));
  testing::internal::CaptureStderr();
  App().SetRegistryKey("FwTest Plain");
  App().LoadStdProfileSettings(4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(QSettings(QStringLiteral("FwTest Plain"), QStringLiteral("FwTestApp")).fileName().toStdString(),
            g_configDir + "/FwTest Plain/FwTestApp.conf");
  QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QLibraryInfo::path(QLibraryInfo::SettingsPath));
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QLibraryInfo::path(QLibraryInfo::SettingsPath));
}

// The File menu shows each recent file with '&' doubled, control characters replaced and long
// paths shortened in the middle, the name whole; the stored list is what it was.
TEST_F(SettingsTest, RecentFileEntriesAreShownSafelyAndShortInTheMiddle) {
  const std::string longDir(3000 - 20, 'd');
  struct Case {
    const char* name;
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {"short, unchanged", "/home/me/a.bmp", "/home/me/a.bmp"},
      {"ampersand", "/home/me/R&D.bmp", "/home/me/R&&D.bmp"},
      {"tab and newline", "/home/me/a\tb\nc.bmp",
       "/home/me/a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c.bmp"},
      {"exactly 60", std::string("/").append(53, 'x') + "/a.bmp", std::string("/").append(53, 'x') + "/a.bmp"},
      {"long, cut at a directory", "/home/me/pictures/2026/december/holiday/with/many/levels/of/folders/shot.bmp",
       "/home/me/pictures/2026/december/holiday/with/\xE2\x80\xA6/shot.bmp"},
      {"3000 characters", "/" + longDir + "/name.bmp", std::string("/").append(48, 'd') + "/\xE2\x80\xA6/name.bmp"},
      {"a name longer than the width", std::string("/home/").append(80, 'n') + ".bmp",
       std::string("\xE2\x80\xA6/").append(80, 'n') + ".bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = platform::framework::detail::RecentFileMenuText(c.path, 60);
    EXPECT_EQ(shown, c.shown);
    const QString text = QString::fromStdString(shown).replace(QStringLiteral("&&"), QStringLiteral("&"));
    if (c.path.size() > 60 && text.size() > 60) {
      EXPECT_TRUE(text.startsWith(QChar(0x2026))) << "only a long name may pass the width";
    } else {
      EXPECT_LE(text.size(), 60);
    }
  }
}

}  // namespace
