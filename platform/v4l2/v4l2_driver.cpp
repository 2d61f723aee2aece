// Placeholder until the V4L2 driver lands: no devices.
#include "platform/v4l2/v4l2_driver.h"

namespace platform::v4l2 {

std::vector<std::string> EnumerateCaptureDevices() { return {}; }

std::unique_ptr<capture::CaptureDriver> CreateDriver(const std::string&) { return nullptr; }

}  // namespace platform::v4l2
