// An RTSP server inside the test process.
#include "tests/cameras/gstreamer/rtsp_test_server.h"

#include "cameras/gstreamer/thread_handover.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

namespace cameras::gstreamer::testing {

namespace {

// A loopback TCP port nobody listens on now (the kernel's choice).
int FreePort() {
  // Closing the descriptor before the return leaves the port unbound, for the RTSP server to bind
  // it later. A result of 0 means that no port was found.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  // The port in addr is still zero here, which asks the kernel to choose one; getsockname() then
  // writes the choice back into addr.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

struct DropState {
  // At least 1, since it divides in DropThisOne(); OnMediaConfigure() makes no state for 0.
  unsigned every;
  std::atomic<unsigned> count{0};
};

// The state is made by OnMediaConfigure() on one thread, counted on the payloader's and freed
// on a third when the probe goes, in the order GStreamer makes (thread_handover.h).
bool DropThisOne(DropState* state) {
  Handed(state);
  // The count goes up before the test, so the first packet is 1. With every = 4 the remainder must
  // be 2: packets 2, 6 and 10 go. With every = 1 both sides are 0 and each packet goes.
  const bool drop = ++state->count % state->every == state->every / 2;
  Handing(state);
  return drop;
}

// Drops every Nth packet, whether the payloader pushes them one by one or in lists.
GstPadProbeReturn DropSome(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if ((info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0) return DropThisOne(state) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  // This may give back a different list and takes over the old reference, so info->data must be
  // set to the result below.
  GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
  // Going from the back keeps the indexes still to visit valid after a removal. Packets in a list
  // are therefore counted last to first: five packets with every = 4 and a fresh count lose index
  // 3.
  for (guint i = gst_buffer_list_length(list); i-- > 0;) {
    if (DropThisOne(state)) gst_buffer_list_remove(list, i, 1);
  }
  info->data = list;
  return gst_buffer_list_length(list) == 0 ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

}  // namespace

RtspTestServer::RtspTestServer() {
  gst_init(nullptr, nullptr);
  m_port = FreePort();
  m_context = g_main_context_new();
  m_loop = g_main_loop_new(m_context, FALSE);
  m_thread = std::thread([this] {
    // As the thread's default context, it also receives sources that GLib code running on this
    // thread attaches to the default.
    g_main_context_push_thread_default(m_context);
    g_main_loop_run(m_loop);
    g_main_context_pop_thread_default(m_context);
  });
}

RtspTestServer::~RtspTestServer() {
  // Stop() waits for work done on the loop's thread, so it must come before the loop is quit and
  // joined.
  Stop();
  g_main_loop_quit(m_loop);
  m_thread.join();
  g_main_loop_unref(m_loop);
  g_main_context_unref(m_context);
  for (GstElement* gate : m_gates) gst_object_unref(gate);
}

void RtspTestServer::AddStream(const std::string& path, const std::string& launch, unsigned dropEvery) {
  // Start() reads this list and Stop() leaves it alone, so a restarted server offers the same
  // streams.
  m_streams.push_back({path, launch, dropEvery});
}

void RtspTestServer::RequireLogin(const std::string& user, const std::string& password) {
  m_user = user;
  m_password = password;
}

std::string RtspTestServer::Url(const std::string& path, const std::string& userinfo) const {
  // The path follows the port directly, so it must bring its own leading slash. The userinfo goes
  // in as given, without escaping.
  return "rtsp://" + (userinfo.empty() ? std::string() : userinfo + "@") + "127.0.0.1:" + std::to_string(m_port) + path;
}

// Runs fn on the loop's thread and blocks until it has returned, so the loop must be running. The
// wait also lets the call live on this stack.
void RtspTestServer::RunOnLoop(void (*fn)(RtspTestServer*)) {
  struct Call {
    void (*fn)(RtspTestServer*);
    RtspTestServer* self;
    std::promise<void> done;
  } call{fn, this, {}};
  // GLib hands the call to the loop's thread: what this thread did before comes first.
  Handing(&call);
  g_main_context_invoke(
      m_context,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        Handed(c);
        c->fn(c->self);
        // This has to be the last use of c, because the waiting caller may then return and end its
        // lifetime.
        c->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &call);
  call.done.get_future().wait();
}

void RtspTestServer::OnMediaConfigure(GstRTSPMediaFactory* factory, GstRTSPMedia* media, gpointer self) {
  auto* server = static_cast<RtspTestServer*>(self);
  Handed(server);  // the client's thread comes after Start() set the server up
  GstElement* element = gst_rtsp_media_get_element(media);
  // The lookup returns a reference, which m_gates keeps until Stop() or the destructor releases
  // it.
  if (GstElement* gate = gst_bin_get_by_name(GST_BIN(element), "gate")) {
    std::lock_guard lock(server->m_mutex);
    // Reading m_stalled and adding the gate under one lock means a Stall() from another thread
    // either comes first and is seen here, or finds the gate in the list.
    g_object_set(gate, "drop", server->m_stalled ? TRUE : FALSE, nullptr);
    server->m_gates.push_back(gate);
  }
  const auto every = static_cast<unsigned>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(factory), "drop-every")));
  if (every > 0) {
    // "pay0" is the name GStreamer's RTSP server expects for the payloader of a media's first
    // stream.
    if (GstElement* pay = gst_bin_get_by_name(GST_BIN(element), "pay0")) {
      GstPad* pad = gst_element_get_static_pad(pay, "src");
      auto* state = new DropState{every};
      Handing(state);
      // The probe owns the state from here: its destroy callback deletes it when the probe goes.
      gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                        DropSome, state, [](gpointer data) {
                          Handed(data);
                          delete static_cast<DropState*>(data);
                        });
      gst_object_unref(pad);
      gst_object_unref(pay);
    }
  }
  gst_object_unref(element);
}

bool RtspTestServer::Start() {
  if (m_server) return true;
  RunOnLoop([](RtspTestServer* self) {
    self->m_server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(self->m_server, "127.0.0.1");
    gst_rtsp_server_set_service(self->m_server, std::to_string(self->m_port).c_str());
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(self->m_server);
    for (const Stream& stream : self->m_streams) {
      GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
      gst_rtsp_media_factory_set_launch(factory, ("( " + stream.launch + " )").c_str());
      g_object_set_data(G_OBJECT(factory), "drop-every", GUINT_TO_POINTER(stream.dropEvery));
      g_signal_connect(factory, "media-configure", G_CALLBACK(&RtspTestServer::OnMediaConfigure), self);
      if (!self->m_user.empty()) {
        // The role must match the one in the token below, or a client that logs in gets no access
        // to the stream.
        gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                        GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
      }
      // The mount points take over the factory's reference, so it is not released here.
      gst_rtsp_mount_points_add_factory(mounts, stream.path.c_str(), factory);
    }
    g_object_unref(mounts);
    if (!self->m_user.empty()) {
      GstRTSPAuth* auth = gst_rtsp_auth_new();
      GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
      gchar* basic = gst_rtsp_auth_make_basic(self->m_user.c_str(), self->m_password.c_str());
      gst_rtsp_auth_add_basic(auth, basic, token);
      g_free(basic);
      gst_rtsp_token_unref(token);
      gst_rtsp_server_set_auth(self->m_server, auth);
      g_object_unref(auth);
    }
    // Clients can connect as soon as the server is attached, so all setup comes before this.
    Handing(self);
    self->m_sourceId = gst_rtsp_server_attach(self->m_server, self->m_context);
    // An id of 0 means the server could not listen. Clearing m_server makes Start() return false
    // and lets a later call try again.
    if (self->m_sourceId == 0) {
      g_object_unref(self->m_server);
      self->m_server = nullptr;
    }
  });
  return m_server != nullptr;
}

void RtspTestServer::Stop() {
  if (!m_server) return;
  RunOnLoop([](RtspTestServer* self) {
    // Removing the listening source first keeps new clients from being accepted while the present
    // ones are closed.
    if (GSource* source = g_main_context_find_source_by_id(self->m_context, self->m_sourceId)) g_source_destroy(source);
    gst_rtsp_server_client_filter(
        self->m_server, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
    g_object_unref(self->m_server);
    self->m_server = nullptr;
    self->m_sourceId = 0;
  });
  std::lock_guard lock(m_mutex);
  for (GstElement* gate : m_gates) gst_object_unref(gate);
  // m_stalled is not reset, so streams configured after a restart begin with the valve as Stall()
  // last set it.
  m_gates.clear();
}

void RtspTestServer::Stall(bool stalled) {
  std::lock_guard lock(m_mutex);
  // Remembered for streams configured later, so Stall() also works before any client has
  // connected.
  m_stalled = stalled;
  for (GstElement* gate : m_gates) g_object_set(gate, "drop", stalled ? TRUE : FALSE, nullptr);
}

}  // namespace cameras::gstreamer::testing
