// `tavreltest --list-devices [--json]`: the capture devices of this machine, as File > Device
// lists them.
#pragma once

#include <cstdio>

namespace cameras::drivers {

// Text: one line per device, its path, card name and /dev/v4l/by-id path ("-" when there is
// none) separated by tabs, and a fourth field saying why for a device that can not be used now.
// JSON: DeviceListJson on one line. Returns the exit status: 0, or 1 (with a line on `err`)
// when the list could not be written.
int RunListDevices(bool json, std::FILE* out, std::FILE* err);

}  // namespace cameras::drivers
