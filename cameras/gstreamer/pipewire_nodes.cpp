// Listing PipeWire's camera nodes from the daemon's registry.
#include "cameras/gstreamer/pipewire_nodes.h"

// PipeWire's method macros cast in C's way in the caller's code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <pipewire/pipewire.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace cameras::gstreamer {

namespace {

// One listing: the loop runs until the round trip after the registry's globals comes back,
// the daemon says an error, or the timer gives up.
struct Listing {
  pw_main_loop* loop = nullptr;
  std::vector<PipeWireNode> nodes;
  int syncSeq = -1;
  bool whole = false;
  std::string error;
};

std::string Lookup(const spa_dict* props, const char* key) {
  const char* value = spa_dict_lookup(props, key);
  return value ? value : "";
}

void OnGlobal(void* data, uint32_t /*id*/, uint32_t /*permissions*/, const char* type, uint32_t /*version*/,
              const spa_dict* props) {
  if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
  if (Lookup(props, PW_KEY_MEDIA_CLASS) != "Video/Source") return;
  PipeWireNode node;
  node.serial = Lookup(props, PW_KEY_OBJECT_SERIAL);
  node.name = Lookup(props, PW_KEY_NODE_NAME);
  node.description = Lookup(props, PW_KEY_NODE_DESCRIPTION);
  if (node.description.empty()) node.description = node.name;
  if (!node.serial.empty()) static_cast<Listing*>(data)->nodes.push_back(std::move(node));
}

void OnDone(void* data, uint32_t id, int seq) {
  auto* listing = static_cast<Listing*>(data);
  if (id != PW_ID_CORE || seq != listing->syncSeq) return;
  listing->whole = true;
  pw_main_loop_quit(listing->loop);
}

void OnError(void* data, uint32_t id, int /*seq*/, int /*res*/, const char* message) {
  auto* listing = static_cast<Listing*>(data);
  if (id != PW_ID_CORE) return;
  listing->error = message ? message : "the PipeWire daemon refused";
  pw_main_loop_quit(listing->loop);
}

void OnTimeout(void* data, uint64_t /*expirations*/) {
  auto* listing = static_cast<Listing*>(data);
  listing->error = "the PipeWire daemon did not answer within " + std::to_string(kAnswerMs / 1000) + " s";
  pw_main_loop_quit(listing->loop);
}

// Set field by field: the tables grow with PipeWire's versions.
pw_registry_events RegistryEvents() {
  pw_registry_events events{};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  events.global = OnGlobal;
  return events;
}

pw_core_events CoreEvents() {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.done = OnDone;
  events.error = OnError;
  return events;
}

}  // namespace

std::vector<PipeWireNode> ListPipeWireCameras(std::string* why) {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
  std::string ignored;
  if (!why) why = &ignored;
  why->clear();
  Listing listing;
  listing.loop = pw_main_loop_new(nullptr);
  if (!listing.loop) {
    *why = "no PipeWire loop could be made";
    return {};
  }
  pw_loop* loop = pw_main_loop_get_loop(listing.loop);
  pw_context* context = pw_context_new(loop, nullptr, 0);
  pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
  if (!core) {
    *why = "no PipeWire daemon answers";
  } else {
    static const pw_core_events coreEvents = CoreEvents();
    static const pw_registry_events registryEvents = RegistryEvents();
    spa_hook coreListener{};
    spa_hook registryListener{};
    pw_core_add_listener(core, &coreListener, &coreEvents, &listing);
    pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registryListener, &registryEvents, &listing);
    listing.syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
    spa_source* timer = pw_loop_add_timer(loop, OnTimeout, &listing);
    timespec timeout{kAnswerMs / 1000, (kAnswerMs % 1000) * 1'000'000L};
    pw_loop_update_timer(loop, timer, &timeout, nullptr, false);
    pw_main_loop_run(listing.loop);
    pw_loop_destroy_source(loop, timer);
    spa_hook_remove(&registryListener);
    spa_hook_remove(&coreListener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    pw_core_disconnect(core);
    if (!listing.whole) {
      *why = listing.error;
      listing.nodes.clear();
    }
  }
  if (context) pw_context_destroy(context);
  pw_main_loop_destroy(listing.loop);
  std::sort(listing.nodes.begin(), listing.nodes.end(), [](const PipeWireNode& a, const PipeWireNode& b) {
    return a.serial.size() != b.serial.size() ? a.serial.size() < b.serial.size() : a.serial < b.serial;
  });
  return listing.nodes;
}

#pragma GCC diagnostic pop

std::string PipeWireDevice(const PipeWireNode& node) { return "pipewire:" + node.serial; }

}  // namespace cameras::gstreamer
