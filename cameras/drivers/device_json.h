// The program's JSON for devices: the identity of one capture device, as --measure --json,
// --list-devices --json and other reports give it, so that every report names a device alike.
#pragma once

#include "cameras/drivers/device_info.h"

#include <QJsonObject>
#include <QJsonValue>

#include <string>
#include <vector>

namespace cameras::drivers {

// The version of the JSON documents the program writes ("schema" in each); raised when a field
// changes its meaning or goes away.
inline constexpr int kJsonSchema = 1;

// "name" (as shown to people, "HD Webcam C270 (/dev/video0)"), "path", "card", "driver",
// "bus", "by_id" (the /dev/v4l/by-id path) and "serial"; a fact the device does not have is
// null.
QJsonObject DeviceIdentityJson(const CaptureDeviceInfo& device);

// The built-in test pattern's identity, for the device string that chose it ("pattern:...").
CaptureDeviceInfo PatternIdentity(const std::string& device);

// `text`, or null when it is empty.
QJsonValue TextOrNull(const std::string& text);

// {"schema":..., "devices":[identity with "usable" and "why_not", ...]}
QJsonObject DeviceListJson(const std::vector<CaptureDeviceInfo>& devices);

}  // namespace cameras::drivers
