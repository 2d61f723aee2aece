// What the network-source tests share: waiting on the clock, grabbing, the served pictures'
// pipelines, and running the program with a HOME of its own.
#pragma once

#include "cameras/gstreamer/gst_capture_driver.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace cameras::gstreamer::testing {

using Clock = std::chrono::steady_clock;

// Asks `done` every 20 ms until it answers true or `limitMs` pass; its last answer.
bool WaitUntil(const std::function<bool()>& done, int limitMs);

// Grabs on the clock (a grab never waits) until a frame comes or `limitMs` pass.
bool GrabWithin(GstCaptureDriver& driver, int limitMs, std::vector<BYTE>* picture = nullptr);

// A live picture of 320 x 240 at `fps`: its top half filled with `fill` (a videobox fill
// name: "blue", "red", "green"), its bottom half white, through the valve "gate".
std::string ServedPicture(int fps, const std::string& fill);

struct Bgr {
  int b, g, r;
};
// The pixel of a bottom-up 32-bit DIB of `width` at picture row `y` (from the top), column `x`.
Bgr PixelAt(const std::vector<BYTE>& dib, int width, int height, int x, int y);

// A folder of the test's own, removed with everything in it.
using TempDir = test_support::TempDir;

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs the program with `args` (shell words), its HOME and settings in `home`, no display,
// at most `limitS` seconds.
ProgramRun RunProgram(const std::string& args, const std::string& home, int limitS = 60);

// Every file under `dir` whose bytes hold `text`.
std::vector<std::string> FilesHolding(const std::string& dir, const std::string& text);

}  // namespace cameras::gstreamer::testing
