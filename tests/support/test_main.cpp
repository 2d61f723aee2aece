// The shared test entry: the toolkit around GoogleTest, with the program's hooks (test_main.h).
#include "tests/support/test_main.h"

#include "platform/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace test_support {

namespace {

MainHooks& Hooks() {
  static MainHooks hooks;
  return hooks;
}

}  // namespace

void SetMainHooks(MainHooks hooks) { Hooks() = std::move(hooks); }

}  // namespace test_support

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const test_support::MainHooks& hooks = test_support::Hooks();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (hooks.beforeToolkit && !hooks.beforeToolkit()) return 2;
  // The toolkit keeps its argv for its whole life: the program's name, nothing else.
  static std::string programName = argc > 0 && argv[0] ? argv[0] : "tests";
  static int toolkitArgc = 1;
  static char* toolkitArgv[] = {programName.data(), nullptr};
  if (!platform::window::InitToolkit(toolkitArgc, toolkitArgv)) return 2;  // it has said why
  if (hooks.afterToolkit && !hooks.afterToolkit()) return 2;
  int result = RUN_ALL_TESTS();
  if (hooks.beforeShutdown) hooks.beforeShutdown();
  platform::window::ShutdownToolkit();
  if (hooks.afterShutdown) result = hooks.afterShutdown(result);
  return result;
}
