// What driver 0 is connected to, and the device list with that device in it: the two facts the
// device menu is built from, both read from the device choice.
#pragma once

#include "cameras/devices/device_menu.h"
#include "cameras/drivers/device_choice.h"
#include "cameras/drivers/device_info.h"

#include <vector>

namespace cameras::devices {

// What the device choice's driver 0 is connected to.
ConnectedDevice ConnectedDriverZero(const drivers::DeviceChoice& devices);

// The choice's device list, read anew, with the connected camera among them: when it was
// connected through another path to a listed node (a /dev/v4l/by-id link, a node of the same
// device number), `connected.path` becomes that node; a connected camera that is not listed at
// all (a node of another name) is added at the end while it is there. A camera that went away
// is not listed, connected or not.
std::vector<drivers::CaptureDeviceInfo> DevicesWith(const drivers::DeviceChoice& devices, ConnectedDevice& connected);

}  // namespace cameras::devices
