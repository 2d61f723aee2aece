// V4L2 cameras as capture drivers.
#pragma once

#include "platform/capture/capture_driver.h"

#include <memory>
#include <string>

namespace cameras::v4l2 {

// A driver for the device at `path` (a /dev/videoN or /dev/v4l/by-id/... path). The device is
// not opened until Connect(). Its format, input and control values are remembered in the
// per-user settings, and its dialogs are Qt dialogs.
std::unique_ptr<platform::capture::CaptureDriver> CreateDriver(const std::string& path);

}  // namespace cameras::v4l2
