// Starts the toolkit for the scene tests. The platform is the environment's choice: the CTest
// launcher sets the offscreen platform, scripts/test-gl the X platform on a private Xvfb.
#include "platform/window/window_service.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  static int toolkitArgc = 1;
  static char programName[] = "scene_tests";
  static char* toolkitArgv[] = {programName, nullptr};
  if (!platform::ui::InitToolkit(toolkitArgc, toolkitArgv)) return 2;  // it has said why
  const int result = RUN_ALL_TESTS();
  platform::ui::ShutdownToolkit();
  return result;
}
