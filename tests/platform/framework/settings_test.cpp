// The per-user settings around the recent-file list: a settings file that cannot be parsed,
// a write that really fails, where the settings live without HOME, and how the recent files
// are shown in the File menu.
#include "tests/platform/framework/framework_fixtures.h"

#include "platform/framework/framework_internal.h"
#include "platform/window/user_settings.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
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

  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(g_configDir));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(g_configDir));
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
      {"exactly 60", "/" + std::string(53, 'x') + "/a.bmp", "/" + std::string(53, 'x') + "/a.bmp"},
      {"long, cut at a directory", "/home/me/pictures/2026/december/holiday/with/many/levels/of/folders/shot.bmp",
       "/home/me/pictures/2026/december/holiday/with/\xE2\x80\xA6/shot.bmp"},
      {"3000 characters", "/" + longDir + "/name.bmp", "/" + std::string(48, 'd') + "/\xE2\x80\xA6/name.bmp"},
      {"a name longer than the width", "/home/" + std::string(80, 'n') + ".bmp",
       "\xE2\x80\xA6/" + std::string(80, 'n') + ".bmp"},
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
