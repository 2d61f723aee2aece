// Finding V4L2 video-capture nodes.
#pragma once

#include <string>
#include <vector>

namespace cameras::v4l2 {

struct DeviceIdentity;

// Every /dev/videoN node, by node number, whatever it is and whether it can be opened. The
// capture devices among them are listed by cameras/drivers/device_info.h.
std::vector<std::string> ListVideoNodes();

// The name of the /dev/v4l/by-id link that points at the same node as `path` (which may
// itself be such a link), or "" when udev made none.
std::string ByIdNameOf(const std::string& path);

// The capture node of the device `identity` names, or "" when it is not there.
std::string FindCaptureNode(const DeviceIdentity& identity);

}  // namespace cameras::v4l2
