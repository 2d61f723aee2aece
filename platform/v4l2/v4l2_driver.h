// V4L2 cameras as capture drivers.
#pragma once

#include "platform/capture/capture_driver.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::v4l2 {

// The V4L2 video-capture device nodes of this machine, in a stable order (by node number).
// Metadata-only and output-only nodes are left out.
std::vector<std::string> EnumerateCaptureDevices();

// A driver for the device at `path` (a /dev/videoN or /dev/v4l/by-id/... path). The device is
// not opened until Connect().
std::unique_ptr<capture::CaptureDriver> CreateDriver(const std::string& path);

}  // namespace platform::v4l2
