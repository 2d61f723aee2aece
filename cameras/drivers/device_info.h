// What the program tells about each video capture device: its node, the card name, the stable
// /dev/v4l/by-id name, and whether it can be used now (and why not). The device menu and the
// device listing of the command line both take their facts from here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cameras::drivers {

struct CaptureDeviceInfo {
  std::string path;          // the node as given, usually /dev/videoN
  std::string card;          // the card name the driver reports; the kernel's node name when the
                             // node can not be opened
  std::string byIdName;      // the /dev/v4l/by-id link naming the node; "" when udev made none
  bool usable = false;       // it opens and no other program streams from it
  std::string whyNot;        // when not usable: "busy", "no permission" or the open error
  std::string driver = {};   // the kernel driver's name ("uvcvideo"); "" when unknown
  std::string busInfo = {};  // where the device sits ("usb-0000:00:14.0-1"); "" when unknown
  std::string serial = {};   // the device's serial number, when it reports one (USB devices)

  bool operator==(const CaptureDeviceInfo&) const = default;
};

// How the program names a device to people: "HD Webcam C270 (/dev/video0)", or the path alone
// when the card name is unknown.
std::string DeviceDisplayName(const CaptureDeviceInfo& device);

// Describes the node at `path` (opening it briefly); nothing when it does not exist or is not a
// video capture device. A node that can not be opened counts as a capture device when the
// kernel registered it first for its device (where drivers put the capture node).
std::optional<CaptureDeviceInfo> DescribeCaptureDevice(const std::string& path);

// Every video capture device of this machine by node number; /dev is read anew on each call.
std::vector<CaptureDeviceInfo> ListCaptureDeviceInfo();

}  // namespace cameras::drivers
