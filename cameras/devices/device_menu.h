// The items of the device menu: one radio item per video capture device, then the PipeWire
// camera nodes and the added network cameras, a separator and the test pattern, with the
// connected one checked; then a separator and "Add Network Camera...", and, once a network camera
// was added, the "Remove Network Camera" submenu with one item per added camera. Plain data, built from
// the device descriptions, so that it can be tested without a toolkit or a camera.
#pragma once

#include "cameras/drivers/device_info.h"
#include "cameras/drivers/source_info.h"

#include <string>
#include <vector>

namespace cameras::devices {

// What the capture window is connected to now.
struct ConnectedDevice {
  enum class Kind { kNone, kPattern, kCamera };
  Kind kind = Kind::kNone;
  std::string path;  // kCamera: the path it was connected by (a node or a /dev/v4l/by-id link)
};

struct DeviceMenuItem {
  enum class Kind { kCamera, kSeparator, kPattern, kSource, kAddNetworkCamera, kRemoveNetworkCamera };
  Kind kind = Kind::kCamera;
  std::string text;    // the menu text, '&' doubled so that it shows as itself
  std::string device;  // kCamera: the node to connect; kSource, kRemoveNetworkCamera: its device string
  bool enabled = true;
  bool checked = false;

  bool operator==(const DeviceMenuItem&) const = default;
};

// The menu for `devices` (in their order) while `connected` is connected.
//
// A camera's text is its card name and node, "HD Webcam (/dev/video0)"; cameras of the same
// card name also show their /dev/v4l/by-id name, "HD Webcam (/dev/video0, usb-...-index0)". A
// camera that can not be used is greyed with the reason: "... - busy". The connected camera is
// the one whose node or by-id link is `connected.path`; it is checked and never greyed (its own
// connection makes it look busy). Then a separator and "Test pattern", checked when the
// pattern is connected.
//
// The `sources` follow the cameras in their order, each group after a separator of its own:
// "PipeWire: Integrated Camera (node 42)" and "Network: rtsp://user:***@host/path". A source
// is checked when `connected.path` is its device string (a network camera's also when it is
// that URL with a password in it). The menu ends with a separator and
// "Add Network Camera...".
std::vector<DeviceMenuItem> BuildDeviceMenu(const std::vector<drivers::CaptureDeviceInfo>& devices,
                                            const ConnectedDevice& connected,
                                            const std::vector<drivers::SourceInfo>& sources = {});

// The text of one PipeWire node or network camera.
std::string SourceMenuText(const drivers::SourceInfo& source);

inline constexpr const char* kAddNetworkCameraText = "Add &Network Camera...";
inline constexpr const char* kRemoveNetworkCameraText = "&Remove Network Camera";

// The items of the Remove Network Camera submenu: one per network camera among `sources`, in
// their order, by its URL ("rtsp://user@host/path", never a password); empty when none was added
// (the submenu is then left out).
std::vector<DeviceMenuItem> BuildRemoveNetworkCameraMenu(const std::vector<drivers::SourceInfo>& sources);

// The text for one camera; `sameCard`: another camera has the same card name.
std::string DeviceMenuText(const drivers::CaptureDeviceInfo& device, bool sameCard);

}  // namespace cameras::devices
