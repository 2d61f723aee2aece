// The PipeWire camera nodes of the session: every node of media class Video/Source that the
// PipeWire daemon of this user (found as PipeWire clients find it: $PIPEWIRE_REMOTE, else
// pipewire-0 in $PIPEWIRE_RUNTIME_DIR or $XDG_RUNTIME_DIR) announces.
//
// They are read with libpipewire itself, on a connection of their own: the registry's nodes,
// then one round trip to know the list is whole. GStreamer's PipeWire device provider would
// need no other library, but it shares the plugin's one connection with the pipewiresrc and
// pipewiresink elements of the same process, and a listing made while a node streams there
// can lock both up (seen with PipeWire 0.3.65): the Device menu is read while a PipeWire
// camera streams, so the listing keeps out of that connection. A daemon that does not answer
// within kAnswerMs is taken as absent, so that a stuck daemon cannot freeze the Device menu.
#pragma once

#include "cameras/gstreamer/gst_dialog_models.h"

#include <memory>
#include <string>
#include <vector>

namespace cameras::gstreamer {

struct PipeWireNode {
  std::string serial;       // object.serial: what "pipewire:SERIAL" and pipewiresrc's target take
  std::string description;  // node.description ("Integrated Camera"); node.name when it has none
  std::string name;         // node.name

  bool operator==(const PipeWireNode&) const = default;
};

inline constexpr int kAnswerMs = 2'000;

// The camera nodes now, by serial. Empty when no daemon answers, when GStreamer or its
// PipeWire plugin is missing (`why` then says which; "" when a daemon answered).
std::vector<PipeWireNode> ListPipeWireCameras(std::string* why = nullptr);

// The device string of a node: "pipewire:SERIAL".
std::string PipeWireDevice(const PipeWireNode& node);

// The controls camera node `serial` exposes: its PropInfo parameters that describe a boolean,
// a number or a choice, with the values its Props parameter has now. The node is bound on a
// connection of its own, so that a pipewiresrc of this process streaming it is not waited on;
// a daemon or node that does not answer within kAnswerMs is given up. Empty when the node
// exposes none (`why` then is "") or cannot be asked (`why` says why).
std::vector<NodeControl> ReadPipeWireControls(const std::string& serial, std::string* why = nullptr);

// Sets `values` on node `serial` in one Props parameter, on a connection of its own as above.
// "" when the node took it; otherwise why not.
std::string SetPipeWireControls(const std::string& serial, const std::vector<ControlValue>& values);

// A camera node that came or went.
struct PipeWireNodeEvent {
  bool added = false;  // false: removed
  std::string serial;

  bool operator==(const PipeWireNodeEvent&) const = default;
};

// The camera nodes coming and going while it lives: a registry listener on a connection and a
// loop thread of its own (pw_thread_loop), for the same reason the listing has its own (a
// streaming pipewiresrc of this process never waits on it, nor it on one). The nodes there when
// it starts are not events; each Video/Source node announced after, and each one that goes
// (all of them when the daemon goes), is one. Its descriptor turns readable when events wait,
// as a udev monitor's does. Ending it stops the thread and lets go of the connection.
class PipeWireNodeWatch {
 public:
  // Null (and why) when no daemon answers: then no thread is started and nothing is kept.
  static std::unique_ptr<PipeWireNodeWatch> Start(std::string* why = nullptr);
  ~PipeWireNodeWatch();
  PipeWireNodeWatch(const PipeWireNodeWatch&) = delete;
  PipeWireNodeWatch& operator=(const PipeWireNodeWatch&) = delete;

  // Readable while events wait (an eventfd).
  int Fd() const;
  // The events since the last call, in order; never blocks.
  std::vector<PipeWireNodeEvent> ReadEvents();

  struct Loop;  // the PipeWire side, run on the watch's thread

 private:
  explicit PipeWireNodeWatch(std::unique_ptr<Loop> loop);
  std::unique_ptr<Loop> m_loop;
};

}  // namespace cameras::gstreamer
