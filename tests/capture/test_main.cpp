// Test entry: starts the toolkit on the offscreen platform before the tests run.
#include "platform/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int toolkitArgc = 1;
  static char* toolkitArgv[] = {argv[0], nullptr};
  if (!platform::ui::InitToolkit(toolkitArgc, toolkitArgv)) return 1;
  const int result = RUN_ALL_TESTS();
  platform::ui::ShutdownToolkit();
  return result;
}
