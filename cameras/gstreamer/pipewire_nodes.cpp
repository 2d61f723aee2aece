// Listing PipeWire's camera nodes from the daemon's registry.
#include "cameras/gstreamer/pipewire_nodes.h"

// PipeWire's method macros cast in C's way in the caller's code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <pipewire/pipewire.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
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

namespace {

// One conversation with one node on a connection of its own: the registry is read until the
// node with the serial is seen, the node is bound, `ask` sends it what is wanted, and one
// round trip after that says every answer is in. The loop runs on the caller's thread under a
// timer of kAnswerMs; every PipeWire object it makes is let go of by its destructor.
struct NodeSession {
  std::string serial;
  std::function<void(pw_node*)> ask;
  std::function<void(uint32_t id, const spa_pod* param)> onParam;

  pw_main_loop* main = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  pw_node* node = nullptr;
  spa_source* timer = nullptr;
  spa_hook coreListener{};
  spa_hook registryListener{};
  spa_hook nodeListener{};
  bool coreHooked = false;
  bool registryHooked = false;
  bool nodeHooked = false;
  uint32_t nodeId = SPA_ID_INVALID;
  int syncSeq = -1;
  bool bound = false;
  bool answered = false;
  std::string error;

  NodeSession() = default;
  NodeSession(const NodeSession&) = delete;
  NodeSession& operator=(const NodeSession&) = delete;
  ~NodeSession() {
    if (timer) pw_loop_destroy_source(pw_main_loop_get_loop(main), timer);
    if (nodeHooked) spa_hook_remove(&nodeListener);
    if (node) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(node));
    if (registryHooked) spa_hook_remove(&registryListener);
    if (registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    if (coreHooked) spa_hook_remove(&coreListener);
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (main) pw_main_loop_destroy(main);
  }

  void Fail(std::string why) {
    if (error.empty()) error = std::move(why);
    pw_main_loop_quit(main);
  }

  // "" when the node answered.
  std::string Run();
};

void OnSessionGlobal(void* data, uint32_t id, uint32_t /*permissions*/, const char* type, uint32_t /*version*/,
                     const spa_dict* props) {
  auto* session = static_cast<NodeSession*>(data);
  if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
  if (Lookup(props, PW_KEY_OBJECT_SERIAL) == session->serial) session->nodeId = id;
}

void OnSessionParam(void* data, int /*seq*/, uint32_t id, uint32_t /*index*/, uint32_t /*next*/, const spa_pod* param) {
  auto* session = static_cast<NodeSession*>(data);
  if (param && session->onParam) session->onParam(id, param);
}

void OnSessionDone(void* data, uint32_t id, int seq) {
  auto* session = static_cast<NodeSession*>(data);
  if (id != PW_ID_CORE || seq != session->syncSeq) return;
  if (session->bound) {
    session->answered = true;
    pw_main_loop_quit(session->main);
    return;
  }
  if (session->nodeId == SPA_ID_INVALID) {
    session->Fail("PipeWire has no node with serial " + session->serial);
    return;
  }
  session->node = static_cast<pw_node*>(
      pw_registry_bind(session->registry, session->nodeId, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
  if (!session->node) {
    session->Fail("the node could not be bound");
    return;
  }
  static const pw_node_events nodeEvents = [] {
    pw_node_events events{};
    events.version = PW_VERSION_NODE_EVENTS;
    events.param = OnSessionParam;
    return events;
  }();
  pw_node_add_listener(session->node, &session->nodeListener, &nodeEvents, session);
  session->nodeHooked = true;
  session->bound = true;
  session->ask(session->node);
  session->syncSeq = pw_core_sync(session->core, PW_ID_CORE, 0);
}

void OnSessionError(void* data, uint32_t /*id*/, int /*seq*/, int res, const char* message) {
  auto* session = static_cast<NodeSession*>(data);
  session->Fail(message && *message ? message : std::strerror(-res));
}

void OnSessionTimeout(void* data, uint64_t /*expirations*/) {
  static_cast<NodeSession*>(data)->Fail("the PipeWire node did not answer within " + std::to_string(kAnswerMs / 1000) +
                                        " s");
}

std::string NodeSession::Run() {
  InitPipeWire();
  main = pw_main_loop_new(nullptr);
  if (!main) return "no PipeWire loop could be made";
  pw_loop* loop = pw_main_loop_get_loop(main);
  context = pw_context_new(loop, nullptr, 0);
  core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
  if (!core) return "no PipeWire daemon answers";
  static const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = OnSessionDone;
    events.error = OnSessionError;
    return events;
  }();
  static const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = OnSessionGlobal;
    return events;
  }();
  pw_core_add_listener(core, &coreListener, &coreEvents, this);
  coreHooked = true;
  registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  if (!registry) return "the PipeWire registry could not be read";
  pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
  registryHooked = true;
  syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
  timer = pw_loop_add_timer(loop, OnSessionTimeout, this);
  if (!timer) return "no PipeWire timer could be made";
  timespec timeout{kAnswerMs / 1000, (kAnswerMs % 1000) * 1'000'000L};
  pw_loop_update_timer(loop, timer, &timeout, nullptr, false);
  pw_main_loop_run(main);
  if (!answered && error.empty()) error = "the PipeWire node did not answer";
  return answered ? std::string() : error;
}

// A value of SPA type `type` at `body`, as a double; false for a kind that is not a number.
bool ReadNumber(uint32_t type, const void* body, double* out) {
  switch (type) {
    case SPA_TYPE_Bool:
      *out = *static_cast<const int32_t*>(body) != 0 ? 1 : 0;
      return true;
    case SPA_TYPE_Id:
      *out = *static_cast<const uint32_t*>(body);
      return true;
    case SPA_TYPE_Int:
      *out = *static_cast<const int32_t*>(body);
      return true;
    case SPA_TYPE_Long:
      *out = static_cast<double>(*static_cast<const int64_t*>(body));
      return true;
    case SPA_TYPE_Float:
      *out = *static_cast<const float*>(body);
      return true;
    case SPA_TYPE_Double:
      *out = *static_cast<const double*>(body);
      return true;
    default:
      return false;
  }
}

// The values of a plain value or a choice: for a choice the first is the default, then the
// range's ends and step, or the alternatives.
bool ReadValues(const spa_pod* pod, uint32_t* type, uint32_t* choice, std::vector<double>* values) {
  const void* body = SPA_POD_BODY_CONST(pod);
  uint32_t count = 1;
  uint32_t size = SPA_POD_BODY_SIZE(pod);
  *type = SPA_POD_TYPE(pod);
  *choice = SPA_CHOICE_None;
  if (*type == SPA_TYPE_Choice) {
    const auto* c = reinterpret_cast<const spa_pod_choice*>(pod);
    *choice = SPA_POD_CHOICE_TYPE(c);
    *type = SPA_POD_CHOICE_VALUE_TYPE(c);
    size = SPA_POD_CHOICE_VALUE_SIZE(c);
    count = SPA_POD_CHOICE_N_VALUES(c);
    body = SPA_POD_CHOICE_VALUES(c);
  }
  if (count == 0 || size == 0) return false;
  values->clear();
  for (uint32_t i = 0; i < count; ++i) {
    double v = 0;
    if (!ReadNumber(*type, static_cast<const uint8_t*>(body) + std::size_t{i} * size, &v)) return false;
    values->push_back(v);
  }
  return true;
}

// A PropInfo parameter as a control; false for one this program cannot show (a string, a
// fraction, a value kept inside the Props' "params" list).
bool ControlOf(const spa_pod* param, NodeControl* control) {
  uint32_t id = 0;
  const char* name = nullptr;
  const char* description = nullptr;
  const spa_pod* type = nullptr;
  const spa_pod* labels = nullptr;
  bool inParams = false;
  if (spa_pod_parse_object(param, SPA_TYPE_OBJECT_PropInfo, nullptr, SPA_PROP_INFO_id, SPA_POD_Id(&id),
                           SPA_PROP_INFO_name, SPA_POD_OPT_String(&name), SPA_PROP_INFO_description,
                           SPA_POD_OPT_String(&description), SPA_PROP_INFO_type, SPA_POD_OPT_Pod(&type),
                           SPA_PROP_INFO_labels, SPA_POD_OPT_Pod(&labels), SPA_PROP_INFO_params,
                           SPA_POD_OPT_Bool(&inParams)) < 0 ||
      !type || inParams)
    return false;
  uint32_t valueType = 0;
  uint32_t choice = 0;
  std::vector<double> values;
  if (!ReadValues(type, &valueType, &choice, &values)) return false;
  control->id = id;
  control->name = description && *description ? description : name && *name ? name : "control " + std::to_string(id);
  control->podType = valueType;
  control->defaultValue = values[0];
  control->value = values[0];
  if (labels && spa_pod_is_struct(labels)) {
    const spa_pod* value = nullptr;
    const void* body = SPA_POD_BODY_CONST(labels);
    const uint32_t size = SPA_POD_BODY_SIZE(labels);
    for (auto* it = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, size, it);
         it = static_cast<const spa_pod*>(spa_pod_next(it))) {
      if (!value) {
        value = it;
        continue;
      }
      const char* label = nullptr;
      double v = 0;
      if (spa_pod_get_string(it, &label) == 0 && ReadNumber(SPA_POD_TYPE(value), SPA_POD_BODY_CONST(value), &v))
        control->choices.emplace_back(v, label);
      value = nullptr;
    }
  }
  if (valueType == SPA_TYPE_Bool) {
    control->type = NodeControl::Type::kBool;
  } else if (!control->choices.empty() || choice == SPA_CHOICE_Enum) {
    control->type = NodeControl::Type::kEnum;
    if (control->choices.empty()) {
      for (std::size_t i = 1; i < values.size(); ++i)
        control->choices.emplace_back(values[i], std::to_string(values[i]));
    }
  } else {
    const bool whole = valueType == SPA_TYPE_Int || valueType == SPA_TYPE_Long || valueType == SPA_TYPE_Id;
    control->type = whole ? NodeControl::Type::kInt : NodeControl::Type::kFloat;
    if ((choice == SPA_CHOICE_Range || choice == SPA_CHOICE_Step) && values.size() >= 3) {
      control->min = values[1];
      control->max = values[2];
      if (choice == SPA_CHOICE_Step && values.size() >= 4) control->step = values[3];
    } else if (whole) {
      // No range said: what the kind of value holds.
      control->min = valueType == SPA_TYPE_Id ? 0 : INT32_MIN;
      control->max = valueType == SPA_TYPE_Id ? double{UINT32_MAX} : INT32_MAX;
    } else {
      control->min = -1e9;
      control->max = 1e9;
    }
  }
  return true;
}

}  // namespace

std::vector<NodeControl> ReadPipeWireControls(const std::string& serial, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  std::vector<NodeControl> controls;
  std::map<uint32_t, double> now;
  NodeSession session;
  session.serial = serial;
  session.ask = [](pw_node* node) {
    pw_node_enum_params(node, 0, SPA_PARAM_PropInfo, 0, UINT32_MAX, nullptr);
    pw_node_enum_params(node, 0, SPA_PARAM_Props, 0, UINT32_MAX, nullptr);
  };
  session.onParam = [&](uint32_t id, const spa_pod* param) {
    if (id == SPA_PARAM_PropInfo) {
      NodeControl control;
      if (!ControlOf(param, &control)) return;
      const bool known =
          std::any_of(controls.begin(), controls.end(), [&](const NodeControl& c) { return c.id == control.id; });
      if (!known) controls.push_back(std::move(control));
    } else if (id == SPA_PARAM_Props && spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Props)) {
      const auto* object = reinterpret_cast<const spa_pod_object*>(param);
      const spa_pod_prop* prop = nullptr;
      SPA_POD_OBJECT_FOREACH(object, prop) {
        uint32_t type = 0;
        uint32_t choice = 0;
        std::vector<double> values;
        if (ReadValues(&prop->value, &type, &choice, &values)) now[prop->key] = values[0];
      }
    }
  };
  *why = session.Run();
  if (!why->empty()) return {};
  for (NodeControl& control : controls) {
    const auto it = now.find(control.id);
    if (it != now.end()) control.value = it->second;
  }
  return controls;
}

std::string SetPipeWireControls(const std::string& serial, const std::vector<ControlValue>& values) {
  if (values.empty()) return {};
  std::vector<uint8_t> buffer(1024 + values.size() * 64);
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<uint32_t>(buffer.size()));
  spa_pod_frame frame{};
  spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
  for (const ControlValue& v : values) {
    spa_pod_builder_prop(&builder, v.control.id, 0);
    switch (v.control.podType) {
      case SPA_TYPE_Bool:
        spa_pod_builder_bool(&builder, v.value != 0);
        break;
      case SPA_TYPE_Id:
        spa_pod_builder_id(&builder, static_cast<uint32_t>(std::llround(v.value)));
        break;
      case SPA_TYPE_Long:
        spa_pod_builder_long(&builder, std::llround(v.value));
        break;
      case SPA_TYPE_Float:
        spa_pod_builder_float(&builder, static_cast<float>(v.value));
        break;
      case SPA_TYPE_Double:
        spa_pod_builder_double(&builder, v.value);
        break;
      default:
        spa_pod_builder_int(&builder, static_cast<int32_t>(std::lround(v.value)));
        break;
    }
  }
  const auto* props = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
  if (!props) return "the controls do not fit in one parameter";
  NodeSession session;
  session.serial = serial;
  session.ask = [props](pw_node* node) { pw_node_set_param(node, SPA_PARAM_Props, 0, props); };
  const std::string why = session.Run();
  return why.empty() ? std::string() : "The node did not take the values: " + why + ".";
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
