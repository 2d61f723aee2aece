// Device choice, driver order and the device list.
//
// Driver 0 is the device chosen with --device or TAVRELTEST_DEVICE ("pattern", "pattern:WxHxBITS"
// or a V4L2 device path); without a choice it is the camera used last time when it is present,
// else the first V4L2 capture device. Drivers 1, 2, ...
// are the other V4L2 capture devices in enumeration order. The test pattern is never picked
// implicitly: a machine without a camera has no driver unless the pattern is chosen.
#include "cameras/drivers/driver_order.h"

#include "cameras/pattern/pattern_driver.h"
#include "cameras/v4l2/device_list.h"
#include "cameras/v4l2/v4l2_driver.h"
#include "platform/base/diagnostics.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace cameras::drivers {

using cameras::pattern::IsPatternDevice;
using cameras::pattern::ParsePatternDevice;
using cameras::pattern::PatternDriver;
using cameras::pattern::PatternFormat;
using cameras::pattern::PatternSettings;
using platform::capture::CaptureDriver;

namespace {

std::optional<std::string>& Choice() {
  static std::optional<std::string> choice;
  return choice;
}

std::string& LastDriverZero() {
  static std::string device;
  return device;
}

DriverFactory& Factory() {
  static DriverFactory factory;
  return factory;
}

// Two paths name the same device node (for example a /dev/v4l/by-id link and /dev/videoN).
bool SameDevice(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  return ec ? a == b : same;
}

}  // namespace

void SetDeviceChoice(std::string device) { Choice() = std::move(device); }

const std::string& DeviceChoice() {
  if (!Choice()) {
    const char* env = std::getenv("TAVRELTEST_DEVICE");
    Choice() = env ? std::string(env) : std::string();
  }
  return *Choice();
}

void SetDriverFactoryForTesting(DriverFactory factory) { Factory() = std::move(factory); }

const std::string& DriverZeroDevice() { return LastDriverZero(); }

std::unique_ptr<CaptureDriver> CreateDriver(int index) {
  if (index == 0) LastDriverZero().clear();
  if (Factory()) {
    if (index == 0) LastDriverZero() = DeviceChoice();
    return Factory()(index);
  }
  if (index < 0) return nullptr;

  const std::string& choice = DeviceChoice();
  if (index == 0 && !choice.empty()) {
    if (IsPatternDevice(choice)) {
      std::string why;
      std::optional<PatternFormat> format = ParsePatternDevice(choice, &why);
      if (!format) {
        // Once per distinct text, so retries do not flood standard error.
        const std::string line = "test pattern \"" + choice + "\": " + why + "; using 640x480x24";
        platform::base::ReportOnce(line, line);
        format = PatternFormat{};
      }
      PatternSettings settings;
      settings.format = *format;
      LastDriverZero() = choice;
      return std::make_unique<PatternDriver>(settings);
    }
    std::error_code ec;
    if (!std::filesystem::exists(choice, ec)) {
      const std::string line = "capture device \"" + choice + "\" does not exist";
      platform::base::ReportOnce(line, line);
      return nullptr;
    }
    LastDriverZero() = choice;
    return v4l2::CreateDriver(choice);
  }

  std::vector<std::string> devices = v4l2::EnumerateCaptureDevices();
  if (!choice.empty() && !IsPatternDevice(choice)) {
    // The chosen device is driver 0; the others follow it.
    std::erase_if(devices, [&](const std::string& d) { return SameDevice(d, choice); });
    devices.insert(devices.begin(), choice);
  } else if (!choice.empty()) {
    devices.insert(devices.begin(), choice);  // the pattern is driver 0; cameras follow
  } else if (devices.size() > 1) {
    // No choice: the camera used last time goes first when it is plugged in.
    const std::string preferred = v4l2::PreferredCaptureDevice();
    const auto it =
        std::find_if(devices.begin(), devices.end(), [&](const std::string& d) { return SameDevice(d, preferred); });
    if (it != devices.end()) std::rotate(devices.begin(), it, it + 1);
  }
  if (static_cast<std::size_t>(index) >= devices.size()) return nullptr;
  if (index == 0) LastDriverZero() = devices.front();
  return v4l2::CreateDriver(devices[static_cast<std::size_t>(index)]);
}

std::vector<std::string> ListCaptureDevices() { return v4l2::EnumerateCaptureDevices(); }

}  // namespace cameras::drivers
