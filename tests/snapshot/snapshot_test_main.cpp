// Starts the toolkit (offscreen unless the environment chose a platform): the clipboard and
// text drawing need it.
#include "platform/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int toolkitArgc = 1;
  static char programName[] = "snapshot_tests";
  static char* toolkitArgv[] = {programName, nullptr};
  if (!platform::ui::InitToolkit(toolkitArgc, toolkitArgv)) return 2;
  return RUN_ALL_TESTS();
}
