// The GStreamer capture driver.
#include "cameras/gstreamer/gst_capture_driver.h"

#include "cameras/gstreamer/gst_dialog_presenter.h"
#include "cameras/gstreamer/network_options.h"
#include "cameras/gstreamer/pipewire_nodes.h"
#include "cameras/gstreamer/reconnect_schedule.h"
#include "cameras/gstreamer/thread_handover.h"
#include "cameras/statistics/frame_statistics.h"
#include "platform/base/diagnostics.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <netdb.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace cameras::gstreamer {

using cameras::statistics::FrameStatistics;

namespace {

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// GStreamer is started once per process; false (and why) when it cannot be.
bool StartGstreamer(std::string* why) {
  static std::once_flag once;
  static bool ok = false;
  static std::string error;
  std::call_once(once, [] {
    GError* err = nullptr;
    ok = gst_init_check(nullptr, nullptr, &err) != FALSE;
    if (!ok) error = err ? err->message : "GStreamer could not be started";
    if (err) g_error_free(err);
    if (ok) gst_pb_utils_init();
  });
  if (!ok && why) *why = error;
  return ok;
}

bool HaveElement(const char* factory) {
  GstElementFactory* f = gst_element_factory_find(factory);
  if (!f) return false;
  gst_object_unref(f);
  return true;
}

// The last line of a GStreamer debug string (the text after its "file(line): function (): path:"
// preamble), which often says what the message does not.
std::string DebugDetail(const char* debug) {
  if (!debug) return {};
  std::string text(debug);
  const std::size_t nl = text.rfind('\n');
  if (nl == std::string::npos) return {};
  std::string tail = text.substr(nl + 1);
  while (!tail.empty() && (tail.back() == ' ' || tail.back() == '.')) tail.pop_back();
  return tail;
}

std::string Reason(GError* err, const char* debug) {
  std::string reason;
  if (err && err->domain == GST_RESOURCE_ERROR) {
    if (err->code == GST_RESOURCE_ERROR_NOT_FOUND)
      reason = "not found";
    else if (err->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED)
      reason = "authentication failed";
  }
  std::string message = err && err->message ? err->message : "unknown error";
  while (!message.empty() && message.back() == '.') message.pop_back();
  const std::string detail = DebugDetail(debug);
  if (reason.empty())
    reason = message;
  else
    reason += " (" + message + ")";
  if (!detail.empty() && detail != message) reason += ": " + detail;
  return reason;
}

// Why a network source's host cannot be reached by name: "" when its name resolves (or the URL
// names none), else the resolver's reason. GStreamer's network sources say only that they
// could not connect.
std::string UnresolvedHost(const std::string& uri) {
  GstUri* parsed = gst_uri_from_string(uri.c_str());
  if (!parsed) return {};
  const char* host = gst_uri_get_host(parsed);
  std::string why;
  if (host && *host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc == 0) {
      freeaddrinfo(found);
    } else {
      why = std::string("the host name \"") + host + "\" could not be resolved (" + gai_strerror(rc) + ")";
    }
  }
  gst_uri_unref(parsed);
  return why;
}

// The RTP jitter buffer's latency for RTSP cameras.
constexpr int kRtspLatencyMs = 200;

// What GStreamer's sources say when a streaming thread stopped, before or after the reason.
constexpr std::string_view kGenericStreamError = "Internal data stream error";

// The counts of one RTP jitter buffer's "stats".
struct RtpCounts {
  std::uint64_t pushed = 0, lost = 0, late = 0, duplicates = 0, jitterNs = 0;
};

RtpCounts ReadRtpCounts(GstElement* jitterBuffer) {
  RtpCounts c;
  GstStructure* s = nullptr;
  g_object_get(jitterBuffer, "stats", &s, nullptr);
  if (!s) return c;
  gst_structure_get_uint64(s, "num-pushed", &c.pushed);
  gst_structure_get_uint64(s, "num-lost", &c.lost);
  gst_structure_get_uint64(s, "num-late", &c.late);
  gst_structure_get_uint64(s, "num-duplicates", &c.duplicates);
  gst_structure_get_uint64(s, "avg-jitter", &c.jitterNs);
  gst_structure_free(s);
  return c;
}

bool IsFactory(GstElement* element, const char* name) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), name) == 0;
}

// True when the bin holds an element made by `factory`, at any depth.
bool HoldsFactory(GstElement* bin, const char* factory) {
  if (!GST_IS_BIN(bin)) return false;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  bool found = false;
  while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    found = IsFactory(GST_ELEMENT(g_value_get_object(&item)), factory);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

}  // namespace

struct GstCaptureDriver::Impl {
  Impl(MediaSource s, Timing t)
      : source(std::move(s)),
        timing(t),
        stats(Title()),
        schedule(static_cast<std::int64_t>(t.firstRetryMs) * 1'000'000,
                 static_cast<std::int64_t>(t.longestRetryMs) * 1'000'000) {}

  std::string Title() const {
    switch (source.kind) {
      case SourceKind::kFile:
        return source.fileName + " (video file, looping)";
      case SourceKind::kPipeWire:
        return source.pipewire.empty() ? "PipeWire camera" : "PipeWire node " + source.pipewire;
      case SourceKind::kNetwork:
        break;
    }
    return source.shown;
  }
  std::string Masked(const std::string& text) const { return MaskSecret(text, source.password); }

  bool Build(std::string* why);
  void TearDown();
  void BusLoop();
  void OnBusMessage(GstMessage* msg);
  void Fail(const std::string& reason);
  void Restart();
  GstFlowReturn OnSample(GstAppSink* sink);
  void OnPadAdded(GstPad* pad);
  void OnNoMorePads();
  void OnSourceSetup(GstElement* element);
  void OnJitterBuffer(GstElement* jitterBuffer);
  // Reads the receiver's figures (bus thread, once a second); `closing`: the pipeline is about
  // to stop, its jitter buffers' counts are kept as they are now.
  void UpdateNetwork(bool closing);
  void DropNetworkElements();
  // Counts the bytes that leave the source's src pad `pad` (a pad probe's work).
  void ProbeStreamBytes(GstPad* pad);

  // Marks a callback on one of GStreamer's threads for ThreadSanitizer (thread_handover.h):
  // what Connect() and Restart() set up before they set the pipeline to PLAYING comes before the
  // callback, and the callback comes before what follows setting the pipeline to NULL.
  class OnStreamingThread {
   public:
    explicit OnStreamingThread(Impl* d) : m_d(d) { Handed(&d->playing); }
    ~OnStreamingThread() { Handing(&m_d->stopped); }
    OnStreamingThread(const OnStreamingThread&) = delete;
    OnStreamingThread& operator=(const OnStreamingThread&) = delete;

   private:
    Impl* m_d;
  };
  // The two orders' addresses.
  const char playing = 0;
  const char stopped = 0;

  MediaSource source;
  Timing timing;
  GstElement* pipeline = nullptr;
  GstElement* convert = nullptr;
  GstElement* appsink = nullptr;
  std::thread busThread;
  std::atomic<bool> stop{false};
  // Set by Connect() on the thread it runs on, read by the other calls once it has returned.
  std::atomic<bool> connected{false};

  mutable std::mutex mutex;
  std::condition_variable cv;
  // Under `mutex`:
  std::vector<BYTE> frame;   // the newest frame, bottom-up
  std::int64_t frameNs = 0;  // its timestamp
  std::int64_t frameConvertNs = 0;
  std::uint64_t frames = 0;  // frames that came since the pipeline was made
  std::uint64_t taken = 0;   // the frame number the last grab had
  int width = 0;
  int height = 0;
  double fps = 0;
  bool cancelled = false;   // CancelConnect() came: the Connect() under way gives up
  bool failed = false;      // an error before the first frame
  std::string error;        // its reason
  bool lost = false;        // streamed, then failed: waiting to start again
  bool restarted = false;   // the pipeline was started again since it was lost
  bool attempting = false;  // that start is still under way (no error, no frame yet)
  std::int64_t attemptNs = 0;
  bool videoLinked = false;
  std::string missingPlugin;
  std::vector<GstElement*> jitterBuffers;  // of the current pipeline run, each one ref
  GstElement* rtspSource = nullptr;        // rtspsrc of the current run (a ref), or null
  std::string transport;
  statistics::NetworkStatistics network;
  RtpCounts closedRtp;  // jitter buffers of earlier runs, added up
  std::uint32_t sequence = 0;
  std::uint64_t qosDropped = 0;
  std::int64_t lastSampleNs = 0;
  int loops = 0;
  int reconnects = 0;
  FrameStatistics stats;
  ReconnectSchedule schedule;
  // The control values a Source dialog set on a PipeWire node (by the node's serial). A node
  // that does not announce a change goes on answering the Props it had, so what was set here
  // is shown over what it answers.
  std::string controlsNode;
  std::map<std::uint32_t, double> controlsSet;
  std::atomic<std::uint64_t> streamBytes{0};  // counted by pad probes on the source's pads
  // Bus thread only:
  std::int64_t rateFromNs = 0;  // the bitrate's last reading
  std::uint64_t rateFromBytes = 0;
  std::int64_t streamedNs = 0;  // time with frames coming, for the mean bitrate
  std::vector<BYTE> grabbed;    // the caller's copy (Grab only)
  bool kept = false;            // `grabbed` holds the last delivered frame (CopyLastFrame)
};

std::string MissingForSource(const MediaSource& source) {
  std::string why;
  if (!StartGstreamer(&why)) return "GStreamer could not be started (" + why + ")";
  std::vector<std::pair<const char*, const char*>> needed = {{"videoconvert", "gstreamer1.0-plugins-base"},
                                                             {"appsink", "gstreamer1.0-plugins-base"}};
  if (source.kind == SourceKind::kPipeWire) {
    needed.emplace_back("pipewiresrc", "gstreamer1.0-pipewire");
  } else {
    needed.emplace_back("uridecodebin", "gstreamer1.0-plugins-base");
    if (source.uri.starts_with("rtsp")) needed.emplace_back("rtspsrc", "gstreamer1.0-plugins-good");
    if (source.uri.starts_with("http")) needed.emplace_back("souphttpsrc", "gstreamer1.0-plugins-good");
  }
  for (const auto& [element, package] : needed) {
    if (!HaveElement(element)) return std::string("GStreamer's ") + element + " element (package " + package + ")";
  }
  return {};
}

GstCaptureDriver::GstCaptureDriver(MediaSource source, Timing timing, std::shared_ptr<GstDialogPresenter> presenter)
    : m_impl(std::make_unique<Impl>(std::move(source), timing)), m_presenter(std::move(presenter)) {}

GstCaptureDriver::~GstCaptureDriver() { Disconnect(); }

std::string GstCaptureDriver::Name() const { return m_impl->Title(); }

bool GstCaptureDriver::Impl::Build(std::string* why) {
  pipeline = gst_pipeline_new(nullptr);
  convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  appsink = gst_element_factory_make("appsink", nullptr);
  GstElement* src = nullptr;
  if (source.kind == SourceKind::kPipeWire) {
    src = gst_element_factory_make("pipewiresrc", nullptr);
    if (src && !source.pipewire.empty()) {
      const char* property =
          g_object_class_find_property(G_OBJECT_GET_CLASS(src), "target-object") ? "target-object" : "path";
      g_object_set(src, property, source.pipewire.c_str(), nullptr);
    }
  } else {
    src = gst_element_factory_make("uridecodebin", nullptr);
    if (src) g_object_set(src, "uri", source.uri.c_str(), nullptr);
    if (src) ApplyNetworkOptions(src, source);
  }
  if (!pipeline || !convert || !filter || !appsink || !src) {
    for (GstElement* e : {convert, filter, appsink, src}) {
      if (e) gst_object_unref(e);
    }
    if (pipeline) gst_object_unref(pipeline);
    pipeline = convert = appsink = nullptr;
    *why = "a GStreamer element is missing";
    return false;
  }
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  g_object_set(appsink, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, "qos", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* sink, gpointer self) { return static_cast<Impl*>(self)->OnSample(sink); };
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), src, convert, filter, appsink, nullptr);
  if (!gst_element_link_many(convert, filter, appsink, nullptr)) {
    *why = "GStreamer could not convert to 32-bit BGRx";
    return false;
  }
  if (source.kind == SourceKind::kPipeWire) {
    if (!gst_element_link(src, convert)) {
      *why = "the PipeWire source gives no video GStreamer can convert";
      return false;
    }
    videoLinked = true;
  } else {
    g_signal_connect(
        src, "pad-added",
        G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer self) { static_cast<Impl*>(self)->OnPadAdded(pad); }), this);
    g_signal_connect(src, "no-more-pads",
                     G_CALLBACK(+[](GstElement*, gpointer self) { static_cast<Impl*>(self)->OnNoMorePads(); }), this);
    // A camera's multipart stream (MJPEG over HTTP) holds one stream of one type: said to the
    // demuxer, its pad is shown at its first part instead of waiting for parts that never end.
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element) {
                       if (IsFactory(element, "multipartdemux")) g_object_set(element, "single-stream", TRUE, nullptr);
                     }),
                     nullptr);
    g_signal_connect(src, "source-setup", G_CALLBACK(+[](GstElement*, GstElement* element, gpointer self) {
                       static_cast<Impl*>(self)->OnSourceSetup(element);
                     }),
                     this);
  }
  // Timestamps on the monotonic system clock, the clock the frame statistics count in.
  GstClock* clock = gst_system_clock_obtain();
  g_object_set(clock, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
  gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
  gst_object_unref(clock);
  return true;
}

void GstCaptureDriver::Impl::OnPadAdded(GstPad* pad) {
  const OnStreamingThread marked(this);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  const bool video = s && g_str_has_prefix(gst_structure_get_name(s), "video/");
  if (caps) gst_caps_unref(caps);
  bool link = false;
  {
    std::lock_guard lock(mutex);
    if (video && !videoLinked) link = videoLinked = true;
  }
  if (link) {
    GstPad* sinkPad = gst_element_get_static_pad(convert, "sink");
    if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) Fail("its video could not be converted");
    gst_object_unref(sinkPad);
    return;
  }
  // Every other stream (sound, a second video) goes nowhere.
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (!sink) return;
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add(GST_BIN(pipeline), sink);
  gst_element_sync_state_with_parent(sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
}

void GstCaptureDriver::Impl::OnNoMorePads() {
  const OnStreamingThread marked(this);
  bool none = false;
  {
    std::lock_guard lock(mutex);
    none = !videoLinked;
  }
  if (none) Fail("it has no video stream");
}

void GstCaptureDriver::Impl::OnSourceSetup(GstElement* element) {
  // The bytes of the stream as the source hands them on: RTP packets from rtspsrc, the HTTP
  // body from souphttpsrc.
  const OnStreamingThread marked(this);
  GstIterator* it = gst_element_iterate_src_pads(element);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    ProbeStreamBytes(GST_PAD(g_value_get_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  g_signal_connect(element, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer self) {
                     static_cast<Impl*>(self)->ProbeStreamBytes(pad);
                   }),
                   this);
  if (IsFactory(element, "rtspsrc")) {
    // rtspsrc holds packets for 2 s by default: for a camera on a test bench a short jitter
    // buffer is the better trade (the first picture, and every one after it, 1.8 s sooner).
    g_object_set(element, "latency", static_cast<guint>(kRtspLatencyMs), nullptr);
    g_signal_connect(element, "new-manager", G_CALLBACK(+[](GstElement*, GstElement* manager, gpointer self) {
                       g_signal_connect(manager, "new-jitterbuffer",
                                        G_CALLBACK(+[](GstElement*, GstElement* jb, guint, guint, gpointer impl) {
                                          static_cast<Impl*>(impl)->OnJitterBuffer(jb);
                                        }),
                                        self);
                     }),
                     this);
    std::lock_guard lock(mutex);
    if (rtspSource) gst_object_unref(rtspSource);
    rtspSource = GST_ELEMENT(gst_object_ref(element));
  } else {
    std::lock_guard lock(mutex);
    transport = IsFactory(element, "souphttpsrc") ? "HTTP" : "";
  }
}

void GstCaptureDriver::Impl::ProbeStreamBytes(GstPad* pad) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  gst_pad_add_probe(
      pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      [](GstPad*, GstPadProbeInfo* info, gpointer self) {
        auto* d = static_cast<Impl*>(self);
        const OnStreamingThread marked(d);
        std::uint64_t bytes = 0;
        if ((info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
          bytes = gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
        } else if ((info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) != 0) {
          bytes = gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        }
        d->streamBytes.fetch_add(bytes, std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
      },
      this, nullptr);
}

void GstCaptureDriver::Impl::OnJitterBuffer(GstElement* jitterBuffer) {
  const OnStreamingThread marked(this);
  std::lock_guard lock(mutex);
  jitterBuffers.push_back(GST_ELEMENT(gst_object_ref(jitterBuffer)));
}

void GstCaptureDriver::Impl::UpdateNetwork(bool closing) {
  if (source.kind != SourceKind::kNetwork || !pipeline) return;
  std::vector<GstElement*> buffers;
  GstElement* rtsp = nullptr;
  bool streaming = false;
  {
    std::lock_guard lock(mutex);
    for (GstElement* jb : jitterBuffers) buffers.push_back(GST_ELEMENT(gst_object_ref(jb)));
    if (rtspSource) rtsp = GST_ELEMENT(gst_object_ref(rtspSource));
    streaming = frames > 0 && !lost;
  }
  // Read without the lock: these calls take GStreamer's own locks.
  RtpCounts now;
  for (GstElement* jb : buffers) {
    const RtpCounts c = ReadRtpCounts(jb);
    now.pushed += c.pushed;
    now.lost += c.lost;
    now.late += c.late;
    now.duplicates += c.duplicates;
    now.jitterNs = std::max(now.jitterNs, c.jitterNs);
    gst_object_unref(jb);
  }
  std::string rtpTransport;
  int bufferLatencyMs = -1;
  if (rtsp) {
    // rtspsrc makes UDP receivers only for a UDP transport; over TCP the packets come
    // interleaved on the RTSP connection.
    if (streaming) rtpTransport = HoldsFactory(rtsp, "udpsrc") ? "UDP" : "TCP";
    guint latency = 0;
    g_object_get(rtsp, "latency", &latency, nullptr);
    bufferLatencyMs = static_cast<int>(latency);
    gst_object_unref(rtsp);
  }
  GstQuery* query = gst_query_new_latency();
  bool haveLatency = false;
  GstClockTime minLatency = 0;
  // Asked only while frames come: a pipeline that is connecting again answers 0.
  if (!closing && streaming && gst_element_query(pipeline, query)) {
    gboolean live = FALSE;
    GstClockTime maxLatency = 0;
    gst_query_parse_latency(query, &live, &minLatency, &maxLatency);
    haveLatency = GST_CLOCK_TIME_IS_VALID(minLatency);
  }
  gst_query_unref(query);

  const std::int64_t nowNs = MonotonicNs();
  const std::uint64_t bytes = streamBytes.load(std::memory_order_relaxed);
  std::lock_guard lock(mutex);
  statistics::NetworkStatistics& n = network;
  if (!rtpTransport.empty()) transport = rtpTransport;
  n.transport = transport;
  n.bytes = bytes;
  if (rateFromNs > 0 && nowNs > rateFromNs) {
    const double seconds = static_cast<double>(nowNs - rateFromNs) / 1e9;
    n.bitrateKbps = static_cast<double>(bytes - rateFromBytes) * 8 / 1000 / seconds;
    if (streaming) streamedNs += nowNs - rateFromNs;
  }
  rateFromNs = nowNs;
  rateFromBytes = bytes;
  n.meanBitrateKbps =
      streamedNs > 0 ? static_cast<double>(bytes) * 8 / 1000 / (static_cast<double>(streamedNs) / 1e9) : 0;
  if (haveLatency) {
    n.haveLatency = true;
    n.latencyMs = static_cast<double>(minLatency) / 1e6;
  }
  if (bufferLatencyMs >= 0) n.bufferLatencyMs = bufferLatencyMs;
  n.haveRtp = n.haveRtp || !buffers.empty();
  n.packetsReceived = closedRtp.pushed + now.pushed;
  n.packetsLost = closedRtp.lost + now.lost;
  n.packetsLate = closedRtp.late + now.late;
  n.packetsDuplicate = closedRtp.duplicates + now.duplicates;
  if (!buffers.empty()) n.packetJitterMs = static_cast<double>(now.jitterNs) / 1e6;
  if (closing) {
    closedRtp.pushed += now.pushed;
    closedRtp.lost += now.lost;
    closedRtp.late += now.late;
    closedRtp.duplicates += now.duplicates;
  }
}

void GstCaptureDriver::Impl::DropNetworkElements() {
  std::lock_guard lock(mutex);
  for (GstElement* jb : jitterBuffers) gst_object_unref(jb);
  jitterBuffers.clear();
  if (rtspSource) gst_object_unref(rtspSource);
  rtspSource = nullptr;
}

GstFlowReturn GstCaptureDriver::Impl::OnSample(GstAppSink* sink) {
  const OnStreamingThread marked(this);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_ERROR;
  const std::int64_t start = MonotonicNs();
  GstVideoInfo info;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  if (!buffer || !caps || !gst_video_info_from_caps(&info, caps) ||
      GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx) {
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
  std::int64_t timestamp = start;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  const GstSegment* segment = gst_sample_get_segment(sample);
  if (GST_CLOCK_TIME_IS_VALID(pts) && segment) {
    const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
    if (GST_CLOCK_TIME_IS_VALID(running)) {
      timestamp = static_cast<std::int64_t>(gst_element_get_base_time(appsink) + running);
    }
  }
  const int w = GST_VIDEO_INFO_WIDTH(&info);
  const int h = GST_VIDEO_INFO_HEIGHT(&info);
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  std::vector<BYTE> picture;
  GstVideoFrame vf;
  if (gst_video_frame_map(&vf, &info, buffer, GST_MAP_READ)) {
    picture.resize(row * static_cast<std::size_t>(h));
    const auto* data = static_cast<const BYTE*>(GST_VIDEO_FRAME_PLANE_DATA(&vf, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&vf, 0);
    // Bottom-up: the picture's top row is the DIB's last.
    for (int y = 0; y < h; ++y) {
      std::memcpy(picture.data() + static_cast<std::size_t>(h - 1 - y) * row,
                  data + static_cast<std::ptrdiff_t>(y) * stride, row);
    }
    gst_video_frame_unmap(&vf);
  }
  const std::size_t bytes = gst_buffer_get_size(buffer);
  gst_sample_unref(sample);
  const std::int64_t end = MonotonicNs();
  bool back = false;
  {
    std::lock_guard lock(mutex);
    if (picture.empty()) {
      stats.RecordBuffer(sequence++, timestamp, bytes, FrameStatistics::Buffer::kError);
      return GST_FLOW_OK;
    }
    if (w != width || h != height) {
      if (frames == 0) {
        width = w;
        height = h;
        fps = GST_VIDEO_INFO_FPS_D(&info) > 0
                  ? static_cast<double>(GST_VIDEO_INFO_FPS_N(&info)) / GST_VIDEO_INFO_FPS_D(&info)
                  : 0.0;
        stats.BeginFormat({"RGB 32 bits", w, h, fps, "XR24", "32-bit BGRX 8-8-8-8"});
      } else {
        // A stream that changes its size keeps the size it started with: such frames are dropped.
        stats.RecordBuffer(sequence++, timestamp, bytes, FrameStatistics::Buffer::kShort);
        return GST_FLOW_OK;
      }
    }
    // What a lost pipeline still had buffered is no return: only a restarted one's frames are.
    if (lost && !restarted) return GST_FLOW_OK;
    if (lost) {
      lost = false;
      back = true;
      ++reconnects;
      schedule.Streaming();
      stats.RecordDeviceBack();
      stats.RestartStream();
    }
    stats.RecordBuffer(sequence++, timestamp, bytes, FrameStatistics::Buffer::kGood);
    frame = std::move(picture);
    frameNs = timestamp;
    frameConvertNs = end - start;
    ++frames;
    lastSampleNs = end;
    // Notified under the lock, so that the notifying is over before the lock is taken again:
    // TearDown() takes it after the pipeline stopped, an order ThreadSanitizer sees (the
    // condition variable may go right after that, and GStreamer's wait for this thread to stop
    // it does not see).
    cv.notify_all();
  }
  if (back) {
    const std::string line = Title() + ": receiving again";
    platform::base::Report(line);
  }
  return GST_FLOW_OK;
}

void GstCaptureDriver::Impl::Fail(const std::string& reason) {
  const std::string masked = Masked(reason);
  bool report = false;
  {
    std::lock_guard lock(mutex);
    if (frames == 0 && !lost) {
      // The first reason is kept, unless it was only the stream's generic "internal data
      // stream error" and the element that failed says more after it.
      if (!failed || error.starts_with(kGenericStreamError)) {
        failed = true;
        error = masked;
      }
    } else if (lost) {
      attempting = false;  // this attempt failed: the next is due on the schedule
    } else {
      lost = true;
      restarted = false;
      attempting = false;
      report = true;
      stats.RecordDeviceLost(statistics::MonotonicNowNs());
      schedule.Lost(MonotonicNs());
    }
    cv.notify_all();  // under the lock, as in OnSample()
  }
  if (report) platform::base::Report(Title() + ": lost (" + masked + "); trying again");
}

void GstCaptureDriver::Impl::Restart() {
  UpdateNetwork(true);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  Handed(&stopped);
  DropNetworkElements();
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_flushing(bus, TRUE);
  gst_bus_set_flushing(bus, FALSE);
  gst_object_unref(bus);
  {
    std::lock_guard lock(mutex);
    if (source.kind != SourceKind::kPipeWire) videoLinked = false;
    missingPlugin.clear();
    lastSampleNs = MonotonicNs();
    restarted = true;
    attempting = true;
    attemptNs = lastSampleNs;
  }
  Handing(&playing);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
}

void GstCaptureDriver::Impl::OnBusMessage(GstMessage* msg) {
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR: {
      GError* err = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(msg, &err, &debug);
      std::string reason = Reason(err, debug);
      // A network source that stopped with nothing received and no word of why: the server
      // refused the connection or could not be reached.
      // rtspsrc says only that it could not open its connection.
      if (source.kind == SourceKind::kNetwork && err && streamBytes.load(std::memory_order_relaxed) == 0 &&
          ((err->domain == GST_STREAM_ERROR && err->code == GST_STREAM_ERROR_FAILED) ||
           (err->domain == GST_RESOURCE_ERROR && err->code == GST_RESOURCE_ERROR_OPEN_READ_WRITE))) {
        reason = UnresolvedHost(source.uri);
        if (reason.empty()) reason = "the server could not be reached or refused the connection";
      }
      {
        std::lock_guard lock(mutex);
        if (!missingPlugin.empty())
          reason = "GStreamer has no " + missingPlugin + " (install gstreamer1.0-libav, gstreamer1.0-plugins-good)";
      }
      if (err) g_error_free(err);
      g_free(debug);
      Fail(reason);
      break;
    }
    case GST_MESSAGE_ELEMENT:
      if (gst_is_missing_plugin_message(msg)) {
        gchar* description = gst_missing_plugin_message_get_description(msg);
        std::lock_guard lock(mutex);
        missingPlugin = description ? description : "plugin";
        g_free(description);
      }
      break;
    case GST_MESSAGE_EOS:
      if (source.kind == SourceKind::kFile) {
        gst_element_seek_simple(pipeline, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH), 0);
        std::lock_guard lock(mutex);
        ++loops;
      } else {
        Fail("the stream ended");
      }
      break;
    case GST_MESSAGE_QOS: {
      GstFormat format{};
      guint64 processed = 0;
      guint64 dropped = 0;
      gst_message_parse_qos_stats(msg, &format, &processed, &dropped);
      std::lock_guard lock(mutex);
      if (format == GST_FORMAT_BUFFERS && dropped > qosDropped) {
        // Frames the sink dropped for lateness show as a gap in the sequence.
        sequence += static_cast<std::uint32_t>(dropped - qosDropped);
        qosDropped = dropped;
      }
      break;
    }
    default:
      break;
  }
}

void GstCaptureDriver::Impl::BusLoop() {
  GstBus* bus = gst_element_get_bus(pipeline);
  while (!stop) {
    GstMessage* msg = gst_bus_timed_pop(bus, 100 * GST_MSECOND);
    if (msg) {
      OnBusMessage(msg);
      gst_message_unref(msg);
    }
    const std::int64_t now = MonotonicNs();
    bool restart = false;
    bool stalled = false;
    {
      std::lock_guard lock(mutex);
      if (lost) {
        // An attempt under way is left to connect (a stream can take seconds to fill its jitter
        // buffer) until it fails or the connection time is up.
        if (attempting && now - attemptNs > static_cast<std::int64_t>(timing.connectTimeoutMs) * 1'000'000)
          attempting = false;
        if (!attempting) restart = schedule.Due(now);
      } else if (frames > 0) {
        stalled = now - lastSampleNs > static_cast<std::int64_t>(timing.stallMs) * 1'000'000;
      }
    }
    if (stalled) {
      char text[48];
      std::snprintf(text, sizeof text, "no data for %g s", timing.stallMs / 1000.0);
      Fail(text);
    }
    if (restart) Restart();
    if (now - rateFromNs >= 1'000'000'000) UpdateNetwork(false);
  }
  gst_object_unref(bus);
}

bool GstCaptureDriver::Connect() {
  // May run on a thread of the caller's (ConnectMayWait): it touches GStreamer, this driver's
  // own state under its mutex and the diagnostics, nothing of the toolkit.
  Impl& d = *m_impl;
  if (d.connected) return true;
  const std::string missing = MissingForSource(d.source);
  std::string why;
  bool cancelled = false;
  if (!missing.empty()) {
    why = "this source needs " + missing;
  } else if (d.Build(&why)) {
    d.stop = false;
    d.busThread = std::thread([&d] { d.BusLoop(); });
    Handing(&d.playing);
    if (gst_element_set_state(d.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      d.Fail("it could not be started");
    std::unique_lock lock(d.mutex);
    d.cv.wait_for(lock, std::chrono::milliseconds(d.timing.connectTimeoutMs),
                  [&d] { return d.frames > 0 || d.failed || d.cancelled; });
    // A cancel that comes once this wait is over is for no connect: it is forgotten.
    cancelled = d.cancelled && d.frames == 0;
    d.cancelled = false;
    if (d.frames > 0) {
      d.connected = true;
      return true;
    }
    char text[48];
    std::snprintf(text, sizeof text, "no picture came within %g s", d.timing.connectTimeoutMs / 1000.0);
    why = cancelled ? "cancelled" : d.failed ? d.error : text;
  }
  {
    std::lock_guard lock(d.mutex);
    d.cancelled = false;
    d.error = why;
  }
  const std::string line = "cannot open \"" + d.source.shown + "\": " + why;
  // A cancel is the user's own doing, said each time; a failure repeats at every retry and is
  // said once.
  if (cancelled) {
    platform::base::Report(line);
  } else {
    platform::base::ReportOnce(line, line);
  }
  d.TearDown();
  return false;
}

bool GstCaptureDriver::ConnectMayWait() const { return true; }

void GstCaptureDriver::CancelConnect() {
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->cancelled = true;
  }
  m_impl->cv.notify_all();
}

void GstCaptureDriver::Impl::TearDown() {
  stop = true;
  if (busThread.joinable()) busThread.join();
  if (pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    Handed(&stopped);
    DropNetworkElements();
    gst_object_unref(pipeline);
  }
  pipeline = convert = appsink = nullptr;
  connected = false;
  std::lock_guard lock(mutex);
  frames = taken = 0;
  width = height = 0;
  failed = lost = videoLinked = cancelled = false;
  schedule.Streaming();
}

void GstCaptureDriver::Disconnect() {
  m_impl->TearDown();
  m_impl->kept = false;
}

bool GstCaptureDriver::IsConnected() const { return m_impl->connected; }

std::vector<BYTE> GstCaptureDriver::Format() const {
  const Impl& d = *m_impl;
  std::lock_guard lock(d.mutex);
  if (d.width <= 0 || d.height <= 0) return {};
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = d.width;
  h.biHeight = d.height;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(d.width) * static_cast<DWORD>(d.height) * 4;
  std::vector<BYTE> block(sizeof h);
  std::memcpy(block.data(), &h, sizeof h);
  return block;
}

bool GstCaptureDriver::Grab(const platform::capture::FrameSink& sink) {
  Impl& d = *m_impl;
  if (!d.connected) return false;
  std::int64_t ts = 0;
  std::int64_t convertNs = 0;
  {
    std::lock_guard lock(d.mutex);
    if (d.lost || d.frames == d.taken) return false;
    d.taken = d.frames;
    d.grabbed.swap(d.frame);
    ts = d.frameNs;
    convertNs = d.frameConvertNs;
  }
  d.kept = true;
  sink(d.grabbed.data(), static_cast<DWORD>(d.grabbed.size()));
  std::lock_guard lock(d.mutex);
  d.stats.RecordShown(MonotonicNs() - ts, convertNs);
  return true;
}

bool GstCaptureDriver::CopyLastFrame(BYTE* out, std::size_t bytes) const {
  const Impl& d = *m_impl;
  if (!d.connected || !d.kept) return false;
  if (out == nullptr) return true;
  if (bytes < d.grabbed.size()) return false;
  std::memcpy(out, d.grabbed.data(), d.grabbed.size());
  return true;
}

namespace {

std::string Owned(gchar* text) {
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

// The element's factory's class names `word` ("Decoder", "Demuxer", "Depayloader", "Video").
bool HasKlass(GstElement* element, const char* word) {
  GstElementFactory* factory = gst_element_get_factory(element);
  const char* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
  return klass && std::strstr(klass, word) != nullptr;
}

// The caps now on the element's static pad `name` (a ref), or null.
GstCaps* CurrentCaps(GstElement* element, const char* name) {
  GstPad* pad = gst_element_get_static_pad(element, name);
  if (!pad) return nullptr;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  gst_object_unref(pad);
  return caps;
}

// The type decodebin's typefind found for the stream in front of `element` (a ref), or null.
GstCaps* FoundType(GstElement* element) {
  GstObject* parent = gst_object_get_parent(GST_OBJECT(element));
  if (!parent) return nullptr;
  GstCaps* caps = nullptr;
  if (GST_IS_BIN(parent)) {
    if (GstElement* typefind = gst_bin_get_by_name(GST_BIN(parent), "typefind")) {
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(typefind), "caps"))
        g_object_get(typefind, "caps", &caps, nullptr);
      gst_object_unref(typefind);
    }
  }
  gst_object_unref(parent);
  return caps;
}

const GstStructure* FirstStructure(const GstCaps* caps) {
  return caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
}

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

std::string RateText(int num, int den) {
  if (num <= 0 || den <= 0) return "variable (0/1)";
  char text[64];
  std::snprintf(text, sizeof text, "%g fps (%d/%d)", static_cast<double>(num) / den, num, den);
  return text;
}

// "H.264 (High Profile) (video/x-h264)": the codec's name as GStreamer's base utilities give
// it, and the media type.
std::string CodecText(const GstCaps* caps) {
  const GstStructure* s = FirstStructure(caps);
  if (!s) return {};
  const std::string type = gst_structure_get_name(s);
  const std::string name = Owned(gst_pb_utils_get_codec_description(caps));
  return name.empty() || name == type ? type : name + " (" + type + ")";
}

// The size and rate a structure names, as rows.
void AddSizeAndRate(std::vector<InfoRow>* rows, const GstStructure* s, const std::string& prefix) {
  int width = 0;
  int height = 0;
  if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height))
    rows->push_back({prefix + "size", SizeText(width, height)});
  int num = 0;
  int den = 0;
  if (gst_structure_get_fraction(s, "framerate", &num, &den))
    rows->push_back({prefix + "frame rate", RateText(num, den)});
}

// The caps of a stream as they flow, read through GstVideoInfo.
void AddVideoRows(std::vector<InfoRow>* rows, GstCaps* caps) {
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps)) {
    rows->push_back({"Caps", Owned(gst_caps_to_string(caps))});
    return;
  }
  rows->push_back({"Format", gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info))});
  rows->push_back({"Size", SizeText(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info))});
  rows->push_back({"Frame rate", RateText(GST_VIDEO_INFO_FPS_N(&info), GST_VIDEO_INFO_FPS_D(&info))});
  const std::string colorimetry = Owned(gst_video_colorimetry_to_string(&info.colorimetry));
  rows->push_back({"Colorimetry", colorimetry.empty() ? "not said" : colorimetry});
  rows->push_back({"Interlacing", gst_video_interlace_mode_to_string(GST_VIDEO_INFO_INTERLACE_MODE(&info))});
  rows->push_back({"Pixel aspect ratio",
                   std::to_string(GST_VIDEO_INFO_PAR_N(&info)) + ":" + std::to_string(GST_VIDEO_INFO_PAR_D(&info))});
  rows->push_back({"Caps", Owned(gst_caps_to_string(caps))});
}

// One row per structure of `caps` (with its features), at most kMaxOffered.
std::vector<InfoRow> OfferedRows(GstCaps* caps) {
  constexpr guint kMaxOffered = 40;
  std::vector<InfoRow> rows;
  if (!caps) {
    rows.push_back(InfoRow{"Caps", "none could be read"});
    return rows;
  }
  if (gst_caps_is_any(caps)) {
    // pipewiresrc answers so: the formats the node enumerated stay inside its stream.
    rows.push_back(InfoRow{"Caps", "not said (the element in front answers \"anything\"); what it gives is below"});
    return rows;
  }
  const guint n = gst_caps_get_size(caps);
  for (guint i = 0; i < n && i < kMaxOffered; ++i) {
    GstCaps* one = gst_caps_copy_nth(caps, i);
    rows.push_back({std::to_string(i + 1), Owned(gst_caps_to_string(one))});
    gst_caps_unref(one);
  }
  if (n > kMaxOffered) rows.push_back({"...", std::to_string(n - kMaxOffered) + " more"});
  if (rows.empty()) rows.push_back({"Caps", "none"});
  return rows;
}

std::string KindText(const MediaSource& source) {
  switch (source.kind) {
    case SourceKind::kFile:
      return "video file (plays in a loop)";
    case SourceKind::kPipeWire:
      return "PipeWire camera node";
    case SourceKind::kNetwork:
      break;
  }
  if (source.uri.starts_with("rtsp")) return "network camera (RTSP)";
  if (source.uri.starts_with("http")) return "network stream (HTTP)";
  return "network stream";
}

}  // namespace

GstFormatModel GstCaptureDriver::FormatModel() const {
  const Impl& d = *m_impl;
  GstFormatModel model;
  model.sections.push_back({kSourceSection, {{"Source", d.source.shown}, {"Kind", KindText(d.source)}}});
  if (!d.connected || !d.pipeline) {
    model.note = "Not connected: there is no stream to read.";
    return model;
  }
  // The elements GStreamer's decoding put in front of our videoconvert: the RTP depayloader
  // (RTSP), the demuxer (a file's container, a multipart HTTP stream) and the video decoder.
  InfoSection stream{kStreamSection, {}};
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(d.pipeline));
  GValue item = G_VALUE_INIT;
  GstCaps* rtp = nullptr;
  GstCaps* container = nullptr;
  GstCaps* coded = nullptr;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* e = GST_ELEMENT(g_value_get_object(&item));
    GstCaps** slot = nullptr;
    if (GST_IS_BIN(e)) {
      // decodebin and uridecodebin call themselves decoders: only the elements inside are read.
    } else if (HasKlass(e, "Depayloader")) {
      slot = &rtp;
    } else if (HasKlass(e, "Demuxer")) {
      slot = &container;
    } else if (HasKlass(e, "Decoder") && !HasKlass(e, "Audio")) {
      slot = &coded;
    }
    if (slot && !*slot) {
      GstCaps* caps = CurrentCaps(e, "sink");
      // A demuxer that pulls its file has no caps on its pad: the type decodebin found is it.
      if (!caps && slot == &container) caps = FoundType(e);
      const GstStructure* s = FirstStructure(caps);
      // An RTP depayloader of the video stream only (an RTSP camera may send sound too).
      const char* media = s && slot == &rtp ? gst_structure_get_string(s, "media") : nullptr;
      if (caps && (slot != &rtp || !media || std::strcmp(media, "video") == 0)) {
        *slot = caps;
      } else if (caps) {
        gst_caps_unref(caps);
      }
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  if (const GstStructure* s = FirstStructure(rtp)) {
    const char* encoding = gst_structure_get_string(s, "encoding-name");
    stream.rows.push_back({"RTP encoding", encoding ? encoding : "not said"});
    int clock = 0;
    if (gst_structure_get_int(s, "clock-rate", &clock))
      stream.rows.push_back({"RTP clock rate", std::to_string(clock) + " Hz"});
    int payload = 0;
    if (gst_structure_get_int(s, "payload", &payload))
      stream.rows.push_back({"RTP payload type", std::to_string(payload)});
    stream.rows.push_back({"RTP caps", Owned(gst_caps_to_string(rtp))});
  }
  if (container) stream.rows.push_back({"Container", CodecText(container)});
  if (const GstStructure* s = FirstStructure(coded)) {
    stream.rows.push_back({"Codec", CodecText(coded)});
    AddSizeAndRate(&stream.rows, s, "Coded ");
    stream.rows.push_back({"Codec caps", Owned(gst_caps_to_string(coded))});
  } else if (d.source.kind != SourceKind::kPipeWire) {
    stream.rows.push_back({"Codec", "none: the stream comes uncompressed"});
  }
  for (GstCaps* caps : {rtp, container, coded}) {
    if (caps) gst_caps_unref(caps);
  }
  if (!stream.rows.empty()) model.sections.push_back(std::move(stream));

  // What the element in front of videoconvert can give (asked with no filter), and what it
  // gives now.
  GstPad* convertSink = gst_element_get_static_pad(d.convert, "sink");
  GstCaps* offered = gst_pad_peer_query_caps(convertSink, nullptr);
  model.sections.push_back({kOfferedSection, OfferedRows(offered)});
  if (offered) gst_caps_unref(offered);
  GstCaps* negotiated = gst_pad_get_current_caps(convertSink);
  gst_object_unref(convertSink);
  InfoSection decoded{kNegotiatedSection, {}};
  if (negotiated) {
    AddVideoRows(&decoded.rows, negotiated);
    gst_caps_unref(negotiated);
  } else {
    decoded.rows.push_back({"Caps", "none yet"});
  }
  model.sections.push_back(std::move(decoded));
  InfoSection delivered{kDeliveredSection, {}};
  if (GstCaps* caps = CurrentCaps(d.appsink, "sink")) {
    GstVideoInfo info;
    if (gst_video_info_from_caps(&info, caps)) {
      delivered.rows.push_back({"Format", gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info))});
      delivered.rows.push_back({"Size", SizeText(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info))});
      delivered.rows.push_back({"Frame rate", RateText(GST_VIDEO_INFO_FPS_N(&info), GST_VIDEO_INFO_FPS_D(&info))});
    }
    gst_caps_unref(caps);
  }
  delivered.rows.push_back({"As", "a bottom-up 32-bit RGB picture (BI_RGB), converted by videoconvert"});
  model.sections.push_back(std::move(delivered));
  // Nothing above should quote the source's password; this makes sure of it.
  for (InfoSection& section : model.sections) {
    for (InfoRow& row : section.rows) row.value = d.Masked(row.value);
  }
  return model;
}

GstSourceModel GstCaptureDriver::SourceModel() const {
  const Impl& d = *m_impl;
  GstSourceModel model;
  model.kind = d.source.kind;
  model.title = d.Title();
  switch (d.source.kind) {
    case SourceKind::kFile: {
      std::string path = Owned(g_filename_from_uri(d.source.uri.c_str(), nullptr, nullptr));
      model.facts.push_back({"File", path.empty() ? d.source.shown : path});
      model.facts.push_back({"Playback", "at its own rate; at its end it starts again from the beginning"});
      model.facts.push_back({"Times looped", std::to_string(Loops())});
      model.note = "A video file has nothing to change.";
      break;
    }
    case SourceKind::kPipeWire: {
      std::string why;
      const std::vector<PipeWireNode> nodes = ListPipeWireCameras(&why);
      const PipeWireNode* node = nullptr;
      for (const PipeWireNode& n : nodes) {
        if (n.serial == d.source.pipewire) node = &n;
      }
      // The default camera is the session manager's choice: it is known only when there is one.
      if (d.source.pipewire.empty() && nodes.size() == 1) node = nodes.data();
      model.facts.push_back({"Node", d.source.pipewire.empty() ? "the default camera" : "serial " + d.source.pipewire});
      if (!node) {
        model.facts.push_back({"Details", why.empty() ? "the node is not among the cameras PipeWire lists now" : why});
        model.note = "The node's controls cannot be read while PipeWire does not list it.";
        break;
      }
      model.facts.push_back({"Serial", node->serial});
      model.facts.push_back({"Name", node->name});
      model.facts.push_back({"Description", node->description});
      model.facts.push_back({"Media class", "Video/Source"});
      model.node = node->serial;
      model.controls = ReadPipeWireControls(node->serial, &why);
      if (d.controlsNode == node->serial) {
        for (NodeControl& control : model.controls) {
          const auto set = d.controlsSet.find(control.id);
          if (set != d.controlsSet.end()) control.value = set->second;
        }
      }
      if (!model.controls.empty()) {
        model.note = "OK with changed values sets them on the node.";
      } else if (why.empty()) {
        model.note = "The node exposes no controls (it describes none in a PropInfo parameter).";
      } else {
        model.note = "The node's controls could not be read: " + why + ".";
      }
      break;
    }
    case SourceKind::kNetwork: {
      model.facts.push_back({"URL", d.source.shown});
      std::string transport;
      int latency = -1;
      {
        std::lock_guard lock(d.mutex);
        transport = d.network.transport;
        latency = d.network.bufferLatencyMs;
      }
      if (!transport.empty()) model.facts.push_back({"Transport now", transport});
      if (d.source.uri.starts_with("rtsp")) {
        if (latency >= 0) model.facts.push_back({"Jitter buffer now", std::to_string(latency) + " ms"});
        model.editable = true;
        model.transport = d.source.transport;
        model.latencyMs = d.source.latencyMs >= 0 ? d.source.latencyMs : kDefaultLatencyMs;
        model.note = "OK with changed values connects to the camera again with them.";
      } else {
        model.note = "This stream has no transport or latency to set: only RTSP cameras have.";
      }
      break;
    }
  }
  for (InfoRow& row : model.facts) row.value = d.Masked(row.value);
  return model;
}

std::string GstCaptureDriver::ChangeNetworkOptions(Transport transport, int latencyMs) {
  std::string why = ReconnectWith(transport, latencyMs);
  if (why.empty() && m_keepOptions) m_keepOptions(transport, latencyMs);
  return why;
}

std::string GstCaptureDriver::ReconnectWith(Transport transport, int latencyMs) {
  Impl& d = *m_impl;
  if (d.source.kind != SourceKind::kNetwork || !d.source.uri.starts_with("rtsp"))
    return "only an RTSP camera has a transport and latency";
  const Transport oldTransport = d.source.transport;
  const int oldLatency = d.source.latencyMs;
  const bool wasConnected = d.connected;
  Disconnect();
  d.source.transport = transport;
  d.source.latencyMs = latencyMs;
  if (Connect()) return {};
  const std::string why = LastError();
  d.source.transport = oldTransport;
  d.source.latencyMs = oldLatency;
  if (wasConnected) Connect();
  return "Cannot connect with these settings: " + why + ". The camera goes on with the ones it had.";
}

void GstCaptureDriver::OnOptionsChanged(std::function<void(Transport, int)> keep) { m_keepOptions = std::move(keep); }

BOOL GstCaptureDriver::ShowFormatDialog(QWidget* owner) {
  if (!m_presenter) return FALSE;
  m_presenter->RunFormatDialog(owner, FormatModel());
  return FALSE;  // it changes nothing
}

BOOL GstCaptureDriver::ShowSourceDialog(QWidget* owner) {
  if (!m_presenter) return FALSE;
  const GstSourceModel model = SourceModel();
  Transport transport = model.transport;
  int latencyMs = model.latencyMs;
  // Connecting again runs on the dialog's own thread; what it put in effect is kept here.
  const bool changed = m_presenter->RunSourceDialog(
      owner, model,
      [this, &transport, &latencyMs](Transport t, int ms) {
        std::string why = ReconnectWith(t, ms);
        if (why.empty()) {
          transport = t;
          latencyMs = ms;
        }
        return why;
      },
      [this, &model](const std::vector<ControlValue>& values) {
        std::string why = SetPipeWireControls(model.node, values);
        if (why.empty()) {
          Impl& d = *m_impl;
          if (d.controlsNode != model.node) d.controlsSet.clear();
          d.controlsNode = model.node;
          for (const ControlValue& v : values) d.controlsSet[v.control.id] = v.value;
        }
        return why;
      });
  if (changed && m_keepOptions) m_keepOptions(transport, latencyMs);
  return changed ? TRUE : FALSE;
}

bool GstCaptureDriver::Statistics(statistics::DeviceStatistics* out) {
  const Impl& d = *m_impl;
  if (!d.connected || !out) return false;
  std::lock_guard lock(d.mutex);
  *out = d.stats.Snapshot(MonotonicNs());
  out->device = d.Title();
  out->state = d.lost ? statistics::DeviceState::kGone : statistics::DeviceState::kStreaming;
  if (d.source.kind == SourceKind::kNetwork) out->network = d.network;
  return true;
}

bool GstCaptureDriver::FrameLog(std::string* csv) {
  const Impl& d = *m_impl;
  if (!d.connected || !csv) return false;
  std::lock_guard lock(d.mutex);
  *csv = statistics::FrameLogCsv(d.stats.FrameLog());
  return true;
}

std::string GstCaptureDriver::LastError() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->error;
}
int GstCaptureDriver::Loops() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->loops;
}
int GstCaptureDriver::Reconnects() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->reconnects;
}
int GstCaptureDriver::Attempts() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->schedule.Attempts();
}

}  // namespace cameras::gstreamer
