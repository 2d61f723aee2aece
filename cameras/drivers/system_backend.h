// The device backends of this machine: /dev and its V4L2 cameras, the built-in test pattern,
// and the camera remembered in the per-user settings.
#pragma once

#include "cameras/drivers/device_backend.h"

#include <memory>
#include <vector>

namespace cameras::v4l2 {
class SettingsStore;
}

namespace cameras::drivers {

// The Device menu's sources: the PipeWire camera nodes of the session (when GStreamer is built
// in and a PipeWire daemon answers), then the network cameras added in `settings`.
std::vector<SourceInfo> ListSources(const v4l2::SettingsStore& settings);

// The program's: V4L2 drivers that keep each camera's settings in the per-user settings and
// show Qt dialogs; the camera used last is remembered there too.
DeviceBackend ProgramBackend();

// --measure's: V4L2 drivers over `settings` and without dialogs; nothing is remembered and the
// remembered camera is not read.
DeviceBackend MeasureBackend(std::shared_ptr<v4l2::SettingsStore> settings);

}  // namespace cameras::drivers
