// V4L2 cameras as capture drivers.
#pragma once

#include "platform/capture/capture_driver.h"

#include <memory>
#include <string>
#include <vector>

namespace cameras::v4l2 {

// The V4L2 video-capture device nodes of this machine, in a stable order (by node number).
// Metadata-only and output-only nodes are left out.
std::vector<std::string> EnumerateCaptureDevices();

// A driver for the device at `path` (a /dev/videoN or /dev/v4l/by-id/... path). The device is
// not opened until Connect(). Its format, input and control values are remembered in the
// per-user settings, and its dialogs are Qt dialogs.
std::unique_ptr<platform::capture::CaptureDriver> CreateDriver(const std::string& path);

// The device connected last, when it is present, else the first capture device; "" when
// there is none.
std::string PreferredCaptureDevice();

}  // namespace cameras::v4l2
