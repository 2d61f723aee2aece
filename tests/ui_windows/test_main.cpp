// Starts the toolkit once for all window tests (offscreen unless a platform is named) and ends
// it after the last one.
#include "platform/ui/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int toolkitArgc = 1;
  static char programName[] = "ui_windows_tests";
  static char* toolkitArgv[] = {programName, nullptr};
  if (!platform::ui::InitToolkit(toolkitArgc, toolkitArgv)) return 2;
  const int result = RUN_ALL_TESTS();
  platform::ui::ShutdownToolkit();
  return result;
}
