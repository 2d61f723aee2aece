// The connected device and the device list the menu shows.
#include "platform/devices/connected_device.h"

#include "platform/drivers/driver_order.h"
#include "platform/pattern/pattern_driver.h"

#include <filesystem>
#include <system_error>

namespace platform::devices {

// Reports what driver zero is connected to, a pattern or a camera path, and extends the enumerated
// capture devices so that a connected camera has an entry even when enumeration missed it.
ConnectedDevice ConnectedDriverZero(bool connected) {
  const std::string& device = drivers::DriverZeroDevice();
  if (!connected || device.empty()) return {};
  if (capture::IsPatternDevice(device)) return {ConnectedDevice::Kind::kPattern, ""};
  return {ConnectedDevice::Kind::kCamera, device};
}

std::vector<drivers::CaptureDeviceInfo> DevicesWith(ConnectedDevice& connected) {
  std::vector<drivers::CaptureDeviceInfo> devices = drivers::ListCaptureDeviceInfo();
  if (connected.kind != ConnectedDevice::Kind::kCamera) return devices;
  for (const drivers::CaptureDeviceInfo& d : devices) {
    std::error_code ec;
    // Two spellings of one device match too, such as a symbolic link to a listed /dev/video0; with
    // ec, a path that cannot be examined counts as different instead of throwing.
    if (d.path == connected.path || std::filesystem::equivalent(d.path, connected.path, ec)) {
      // The caller's path takes the list's spelling, so a plain string comparison finds the entry
      // afterwards.
      connected.path = d.path;
      return devices;
    }
  }
  if (std::optional<drivers::CaptureDeviceInfo> own = drivers::DescribeCaptureDevice(connected.path)) {
    devices.push_back(std::move(*own));
  } else {
    // With no description to be had, the entry carries just the path, marked usable because the
    // device is already connected.
    drivers::CaptureDeviceInfo unknown;
    unknown.path = connected.path;
    unknown.usable = true;
    devices.push_back(std::move(unknown));
  }
  return devices;
}

}  // namespace platform::devices
