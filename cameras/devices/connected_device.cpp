// The connected device and the device list the menu shows.
#include "cameras/devices/connected_device.h"

#include "cameras/pattern/pattern_driver.h"

namespace cameras::devices {

ConnectedDevice ConnectedDriverZero(const drivers::DeviceChoice& devices) {
  const std::string device = devices.ConnectedDevice();
  if (device.empty()) return {};
  if (cameras::pattern::IsPatternDevice(device)) return {ConnectedDevice::Kind::kPattern, ""};
  return {ConnectedDevice::Kind::kCamera, device};
}

std::vector<drivers::CaptureDeviceInfo> DevicesWith(const drivers::DeviceChoice& devices, ConnectedDevice& connected) {
  std::vector<drivers::CaptureDeviceInfo> list = devices.Devices();
  if (connected.kind != ConnectedDevice::Kind::kCamera) return list;
  for (const drivers::CaptureDeviceInfo& d : list) {
    if (devices.SameDevice(d.path, connected.path)) {
      connected.path = d.path;
      return list;
    }
  }
  // A node of another name (made without udev); a camera that went away is not listed.
  if (std::optional<drivers::CaptureDeviceInfo> own = devices.Describe(connected.path)) list.push_back(std::move(*own));
  return list;
}

}  // namespace cameras::devices
