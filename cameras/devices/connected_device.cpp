// The connected device and the device list the menu shows.
#include "cameras/devices/connected_device.h"

#include "cameras/drivers/driver_order.h"
#include "cameras/pattern/pattern_driver.h"

#include <sys/stat.h>

namespace cameras::devices {

namespace {

// Two paths reach the same device: the same file (a link to it), or two device nodes of the
// same device number (a node made by hand beside the kernel's).
bool SameNode(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

ConnectedDevice ConnectedDriverZero(bool connected) {
  const std::string& device = drivers::DriverZeroDevice();
  if (!connected || device.empty()) return {};
  if (cameras::pattern::IsPatternDevice(device)) return {ConnectedDevice::Kind::kPattern, ""};
  return {ConnectedDevice::Kind::kCamera, device};
}

std::vector<drivers::CaptureDeviceInfo> DevicesWith(ConnectedDevice& connected) {
  std::vector<drivers::CaptureDeviceInfo> devices = drivers::ListCaptureDeviceInfo();
  if (connected.kind != ConnectedDevice::Kind::kCamera) return devices;
  for (const drivers::CaptureDeviceInfo& d : devices) {
    if (SameNode(d.path, connected.path)) {
      connected.path = d.path;
      return devices;
    }
  }
  // A node of another name (made without udev); a camera that went away is not listed.
  if (std::optional<drivers::CaptureDeviceInfo> own = drivers::DescribeCaptureDevice(connected.path)) {
    devices.push_back(std::move(*own));
  }
  return devices;
}

}  // namespace cameras::devices
