// After the last window test: windows and a clipboard block that a test left behind on purpose
// must be gone after ShutdownToolkit, without any message reaching them.
#include "platform/gdi/global_memory.h"
#include "platform/window/window_service.h"
#include "tests/support/test_main.h"
#include "window_test_support.h"

#include <cstdio>

namespace {

int CheckWhatShutdownLeft(int result) {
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

[[maybe_unused]] const bool registered = (test_support::SetMainHooks({
                                              .beforeToolkit = {},
                                              .afterToolkit = {},
                                              .beforeShutdown = [] { ui_test::LeftForShutdown().messages = 0; },
                                              .afterShutdown = &CheckWhatShutdownLeft,
                                          }),
                                          true);

}  // namespace
