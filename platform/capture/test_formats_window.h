// The Test Formats window: a modeless window beside the main window that measures every mode
// of the connected capture device (each pixel format x frame size x frame interval it lists;
// ranges sampled, and said so) with the sweep of cameras/sweep, the same one
// `tavreltest --test-formats` runs.
//
// Above the table: the seconds per mode and the thresholds of the verdict, editable. The table
// lists the modes, each with a check box (all checked); Start measures the checked ones one
// after the other on the capture window's own driver, so that the main window's live picture
// shows the mode under test. While it runs a progress bar, the mode under test and the time
// left show, and Cancel ends it after the mode under test. Each mode's row fills in as it is
// judged; the table sorts by any column, and failed rows stand out. Double-clicking a row
// (while nothing runs) switches the camera to that mode. However a run ends (done, cancelled,
// the window closed), the camera is put back in the format it had. Save Report... writes the
// last run as JSON, CSV or HTML, by the file name's extension (.json, .csv, .html or .htm; a
// name without one gets .json), through a temporary file renamed over the target.
//
// The device's own modes are read when the window opens and again when another device is
// connected; a run in progress then ends with that device reported as gone.
#pragma once

#include "platform/base/win_types.h"

#include <functional>
#include <string>

namespace platform::capture {

struct TestFormatsContext {
  // The connected device as the device choice names it: a V4L2 node, or "pattern...".
  std::string device;
  // Called after the window changed the driver's format (a mode under test, a double-click,
  // the format put back): the program reads the format again and fits its windows.
  std::function<void()> formatChanged;
};

// Opens the window beside `owner`'s top-level window, or raises it (with `context` for the
// device connected now) when it is open already.
void ShowTestFormatsWindow(HWND owner, TestFormatsContext context);
// Another device was connected (`context` names it): a run in progress ends and the modes are
// read anew.
void TestFormatsDeviceSwitched(TestFormatsContext context);
// Closes it when open: a run in progress is cancelled and the camera put back first.
void CloseTestFormatsWindow();
bool IsTestFormatsWindowOpen();

}  // namespace platform::capture
