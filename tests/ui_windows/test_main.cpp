// Starts the toolkit once for all window tests (offscreen unless a platform is named) and ends
// it after the last one. Windows and a clipboard block that a test leaves behind on purpose
// must be gone after ShutdownToolkit, without any message reaching them.
#include "platform/gdi/global_memory.h"
#include "platform/window/window_service.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int toolkitArgc = 1;
  static char programName[] = "ui_windows_tests";
  static char* toolkitArgv[] = {programName, nullptr};
  if (!platform::ui::InitToolkit(toolkitArgc, toolkitArgv)) return 2;
  int result = RUN_ALL_TESTS();

  ui_test::LeftForShutdown().messages = 0;
  platform::ui::ShutdownToolkit();
  for (HWND hwnd : ui_test::LeftForShutdown().windows) {
    if (IsWindow(hwnd)) {
      std::fprintf(stderr, "a window is left after ShutdownToolkit\n");
      result = 1;
    }
  }
  if (ui_test::LeftForShutdown().messages != 0) {
    std::fprintf(stderr, "ShutdownToolkit sent %d messages\n", ui_test::LeftForShutdown().messages);
    result = 1;
  }
  if (ui_test::LeftForShutdown().clipboardBlockLeft &&
      platform::gdi::GlobalBlockCountForTesting() != ui_test::LeftForShutdown().blocksBefore) {
    std::fprintf(stderr, "the clipboard's block was not freed by ShutdownToolkit\n");
    result = 1;
  }
  return result;
}
