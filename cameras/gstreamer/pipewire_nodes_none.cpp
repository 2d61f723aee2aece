// The PipeWire node listing of a build without libpipewire: no node is listed.
#include "cameras/gstreamer/pipewire_nodes.h"

#include <utility>

namespace cameras::gstreamer {

// The non-empty reason is what tells this empty list from a daemon that answered but has no
// cameras, which leaves `why` as "".
std::vector<PipeWireNode> ListPipeWireCameras(std::string* why) {
  if (why) *why = "this build of the program was made without libpipewire (libpipewire-0.3-dev)";
  return {};
}

std::vector<NodeControl> ReadPipeWireControls(const std::string& /*serial*/, std::string* why) {
  if (why) *why = "this build of the program was made without libpipewire (libpipewire-0.3-dev)";
  return {};
}

std::string SetPipeWireControls(const std::string& /*serial*/, const std::vector<ControlValue>& /*values*/) {
  return "this build of the program was made without libpipewire (libpipewire-0.3-dev)";
}

// The header only declares Loop, and the unique_ptr member needs the complete type to destroy it,
// so this empty definition has to stand before the constructor and destructor.
struct PipeWireNodeWatch::Loop {};

PipeWireNodeWatch::PipeWireNodeWatch(std::unique_ptr<Loop> loop) : m_loop(std::move(loop)) {}
PipeWireNodeWatch::~PipeWireNodeWatch() = default;

std::unique_ptr<PipeWireNodeWatch> PipeWireNodeWatch::Start(std::string* why) {
  if (why) *why = "this build of the program was made without libpipewire (libpipewire-0.3-dev)";
  return nullptr;
}

// Start returns null and the constructor is private, so these two exist to satisfy the linker.
int PipeWireNodeWatch::Fd() const { return -1; }
std::vector<PipeWireNodeEvent> PipeWireNodeWatch::ReadEvents() { return {}; }

std::string PipeWireDevice(const PipeWireNode& node) { return "pipewire:" + node.serial; }

}  // namespace cameras::gstreamer
