// The PipeWire node listing of a build without libpipewire: no node is listed.
#include "cameras/gstreamer/pipewire_nodes.h"

namespace cameras::gstreamer {

std::vector<PipeWireNode> ListPipeWireCameras(std::string* why) {
  if (why) *why = "this build of the program was made without libpipewire (libpipewire-0.3-dev)";
  return {};
}

std::string PipeWireDevice(const PipeWireNode& node) { return "pipewire:" + node.serial; }

}  // namespace cameras::gstreamer
