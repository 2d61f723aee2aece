// Listing PipeWire's camera nodes from the daemon's registry.
#include "cameras/gstreamer/pipewire_nodes.h"

// PipeWire's method macros cast in C's way in the caller's code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <pipewire/pipewire.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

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

void InitPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

std::vector<PipeWireNode> ListPipeWireCameras(std::string* why) {
  InitPipeWire();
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

// The watch's PipeWire objects and what its thread hands over. The listeners run on the loop's
// thread; they only touch `nodes` (that thread's alone) and, under `mutex`, the queue.
struct PipeWireNodeWatch::Loop {
  pw_thread_loop* thread = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  spa_hook coreListener{};
  spa_hook registryListener{};
  bool running = false;  // the thread was started
  int syncSeq = -1;
  bool started = false;                   // the nodes there at the start are known
  std::map<uint32_t, std::string> nodes;  // camera nodes by global id: their serials
  int eventFd = -1;
  std::mutex mutex;
  std::vector<PipeWireNodeEvent> queue;

  void Post(PipeWireNodeEvent event) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(event));
    }
    // Fails only when the counter is full, nobody having read for long: the events stay queued.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(eventFd, &one, sizeof one);
  }

  ~Loop() {
    // The thread first: once it is stopped no listener runs, and the objects can go.
    if (running) pw_thread_loop_stop(thread);
    if (registry) {
      spa_hook_remove(&registryListener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    }
    if (core) {
      spa_hook_remove(&coreListener);
      pw_core_disconnect(core);
    }
    if (context) pw_context_destroy(context);
    if (thread) pw_thread_loop_destroy(thread);
    if (eventFd >= 0) close(eventFd);
  }
};

namespace {

using WatchLoop = PipeWireNodeWatch::Loop;

void OnWatchGlobal(void* data, uint32_t id, uint32_t /*permissions*/, const char* type, uint32_t /*version*/,
                   const spa_dict* props) {
  auto* loop = static_cast<WatchLoop*>(data);
  if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
  if (Lookup(props, PW_KEY_MEDIA_CLASS) != "Video/Source") return;
  const std::string serial = Lookup(props, PW_KEY_OBJECT_SERIAL);
  if (serial.empty()) return;
  loop->nodes[id] = serial;
  if (loop->started) loop->Post({true, serial});
}

void OnWatchGlobalRemove(void* data, uint32_t id) {
  auto* loop = static_cast<WatchLoop*>(data);
  const auto it = loop->nodes.find(id);
  if (it == loop->nodes.end()) return;
  const std::string serial = it->second;
  loop->nodes.erase(it);
  loop->Post({false, serial});
}

void OnWatchDone(void* data, uint32_t id, int seq) {
  auto* loop = static_cast<WatchLoop*>(data);
  if (id == PW_ID_CORE && seq == loop->syncSeq) loop->started = true;
}

// The daemon went (or refused us): every camera node it had is gone with it.
void OnWatchError(void* data, uint32_t id, int /*seq*/, int res, const char* /*message*/) {
  auto* loop = static_cast<WatchLoop*>(data);
  if (id != PW_ID_CORE || res != -EPIPE) return;
  for (const auto& node : loop->nodes) loop->Post({false, node.second});
  loop->nodes.clear();
}

}  // namespace

PipeWireNodeWatch::PipeWireNodeWatch(std::unique_ptr<Loop> loop) : m_loop(std::move(loop)) {}

PipeWireNodeWatch::~PipeWireNodeWatch() = default;

std::unique_ptr<PipeWireNodeWatch> PipeWireNodeWatch::Start(std::string* why) {
  InitPipeWire();
  std::string ignored;
  if (!why) why = &ignored;
  why->clear();
  auto loop = std::make_unique<Loop>();
  loop->eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (loop->eventFd < 0) {
    *why = "no event descriptor could be made";
    return nullptr;
  }
  loop->thread = pw_thread_loop_new("tavrel-pw-watch", nullptr);
  if (!loop->thread) {
    *why = "no PipeWire loop could be made";
    return nullptr;
  }
  loop->context = pw_context_new(pw_thread_loop_get_loop(loop->thread), nullptr, 0);
  // Connecting to no daemon fails at once (no socket to connect to): nothing runs then.
  loop->core = loop->context ? pw_context_connect(loop->context, nullptr, 0) : nullptr;
  if (!loop->core) {
    *why = "no PipeWire daemon answers";
    return nullptr;
  }
  static const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = OnWatchDone;
    events.error = OnWatchError;
    return events;
  }();
  static const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = OnWatchGlobal;
    events.global_remove = OnWatchGlobalRemove;
    return events;
  }();
  // Set up before the thread runs, so that no lock is needed yet.
  pw_core_add_listener(loop->core, &loop->coreListener, &coreEvents, loop.get());
  loop->registry = pw_core_get_registry(loop->core, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(loop->registry, &loop->registryListener, &registryEvents, loop.get());
  loop->syncSeq = pw_core_sync(loop->core, PW_ID_CORE, 0);
  if (pw_thread_loop_start(loop->thread) < 0) {
    *why = "the PipeWire watch thread did not start";
    return nullptr;
  }
  loop->running = true;
  return std::unique_ptr<PipeWireNodeWatch>(new PipeWireNodeWatch(std::move(loop)));
}

int PipeWireNodeWatch::Fd() const { return m_loop->eventFd; }

std::vector<PipeWireNodeEvent> PipeWireNodeWatch::ReadEvents() {
  // Fails when nothing was waiting: the descriptor does not block.
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(m_loop->eventFd, &count, sizeof count);
  const std::lock_guard<std::mutex> lock(m_loop->mutex);
  return std::exchange(m_loop->queue, {});
}

#pragma GCC diagnostic pop

std::string PipeWireDevice(const PipeWireNode& node) { return "pipewire:" + node.serial; }

}  // namespace cameras::gstreamer
