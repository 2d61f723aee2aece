// The one entry of the toolkit test programs, and the hooks a program can give it.
//
// main() (test_main.cpp) reads GoogleTest's options, starts the toolkit (offscreen unless the
// environment names a platform, as scripts/test-gl does), runs every test and ends the toolkit.
// A test program that needs more around that registers its hooks from a static initializer:
//
//   const bool registered = (test_support::SetMainHooks({...}), true);
#pragma once

#include <functional>

namespace test_support {

struct MainHooks {
  std::function<bool()> beforeToolkit;           // false: the program exits with status 2
  std::function<bool()> afterToolkit;            // false: the program exits with status 2
  std::function<void()> beforeShutdown;          // after the tests, while the toolkit still runs
  std::function<int(int result)> afterShutdown;  // may turn the result into a failure
};

void SetMainHooks(MainHooks hooks);

}  // namespace test_support
