// Around all framework tests: the per-user settings go to a fresh temporary directory, the test
// resources are registered and the one application object exists; the directory is removed at
// the end.
#include "tests/platform/framework/framework_fixtures.h"
#include "tests/support/test_main.h"

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fwtest {
std::string g_configDir;
}

namespace {

bool RedirectSettings() {
  char dirTemplate[] = "/tmp/test_platform_framework.XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return false;
  fwtest::g_configDir = dirTemplate;
  setenv("XDG_CONFIG_HOME", dirTemplate, 1);  // before the toolkit reads it
  return true;
}

bool SetUpFramework() {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(fwtest::g_configDir));
  platform::framework::RegisterResources(fwtest::TestResources());
  fwtest::App();  // the one application object
  return true;
}

int RemoveSettings(int result) {
  std::error_code ec;
  std::filesystem::remove_all(fwtest::g_configDir, ec);
  return result;
}

[[maybe_unused]] const bool registered = (test_support::SetMainHooks({
                                              .beforeToolkit = &RedirectSettings,
                                              .afterToolkit = &SetUpFramework,
                                              .beforeShutdown = [] { fwtest::ResetAll(); },
                                              .afterShutdown = &RemoveSettings,
                                          }),
                                          true);

}  // namespace
