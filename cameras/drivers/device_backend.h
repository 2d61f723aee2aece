// What a device choice needs from the machine: the device list, a description of one node,
// a driver for a device, and the camera remembered for the next start. The program's is made
// in system_backend.h; tests give fakes.
#pragma once

#include "cameras/drivers/device_info.h"
#include "cameras/drivers/source_info.h"
#include "platform/capture/capture_driver.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cameras::drivers {

struct DeviceBackend {
  // Every video capture device of this machine, by node number, read anew.
  std::function<std::vector<CaptureDeviceInfo>()> listDevices;
  // The sources that are no device node (PipeWire camera nodes, the network cameras the user
  // added), read anew; empty: none.
  std::function<std::vector<SourceInfo>()> listSources;
  // The node at a path, whatever its name; nothing when it is no capture device (or gone).
  std::function<std::optional<CaptureDeviceInfo>(const std::string& path)> describeDevice;
  // A driver, not yet connected, for a device string ("pattern", "pattern:WxHxBITS[@FPS]" or
  // a camera's path); null when there is none (a path that does not exist).
  std::function<std::unique_ptr<platform::capture::CaptureDriver>(const std::string& device)> makeDriver;
  // The camera remembered for the next start ("" none), and remembering one. Either may be
  // empty: nothing is remembered.
  std::function<std::string()> rememberedCamera;
  std::function<void(const std::string& path)> rememberCamera;
  // Two paths that name the same device node (a /dev/v4l/by-id link and /dev/videoN); empty:
  // equal strings only.
  std::function<bool(const std::string& a, const std::string& b)> sameDevice;
};

}  // namespace cameras::drivers
