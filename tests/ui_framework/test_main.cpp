// Starts the toolkit once for all framework tests, with the per-user settings redirected into a
// fresh temporary directory, and ends it after the last test.
#include "tests/ui_framework/framework_fixtures.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fwtest {
std::string g_configDir;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char dirTemplate[] = "/tmp/ui_framework_tests.XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return 2;
  fwtest::g_configDir = dirTemplate;
  setenv("XDG_CONFIG_HOME", dirTemplate, 1);  // before the toolkit reads it
  static int toolkitArgc = 1;
  static char programName[] = "ui_framework_tests";
  static char* toolkitArgv[] = {programName, nullptr};
  if (!platform::ui::InitToolkit(toolkitArgc, toolkitArgv)) return 2;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(fwtest::g_configDir));
  platform::ui::RegisterResources(fwtest::TestResources());
  fwtest::App();  // the one application object
  const int result = RUN_ALL_TESTS();
  fwtest::ResetAll();
  platform::ui::ShutdownToolkit();
  std::error_code ec;
  std::filesystem::remove_all(fwtest::g_configDir, ec);
  return result;
}
