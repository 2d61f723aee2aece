// The capture sources that are no device node: PipeWire camera nodes and the network cameras
// the user added in File > Device > Add Network Camera. The device menu lists them after the
// cameras; choosing one connects its device string through the GStreamer driver.
#pragma once

#include <string>

namespace cameras::drivers {

struct SourceInfo {
  enum class Kind { kPipeWire, kNetwork };
  Kind kind = Kind::kPipeWire;
  std::string device;  // the device string to connect: "pipewire:SERIAL", or the URL without its password
  std::string name;    // kPipeWire: the node's description; kNetwork: the URL, any password masked

  bool operator==(const SourceInfo&) const = default;
};

}  // namespace cameras::drivers
