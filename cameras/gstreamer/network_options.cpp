// The transport and latency of an RTSP camera on rtspsrc.
#include "cameras/gstreamer/network_options.h"

namespace cameras::gstreamer {

namespace {

// rtspsrc's GstRTSPLowerTrans flags.
constexpr guint kLowerTransUdp = 1;
constexpr guint kLowerTransUdpMcast = 2;
constexpr guint kLowerTransTcp = 4;

void OnSourceSetup(GstElement* /*bin*/, GstElement* element, gpointer data) {
  const MediaSource& source = *static_cast<const MediaSource*>(data);
  GObjectClass* klass = G_OBJECT_GET_CLASS(element);
  if (g_object_class_find_property(klass, "latency") && source.latencyMs >= 0) {
    g_object_set(element, "latency", static_cast<guint>(source.latencyMs), nullptr);
  }
  if (source.transport != Transport::kAutomatic && g_object_class_find_property(klass, "protocols")) {
    const guint flags = source.transport == Transport::kTcp ? kLowerTransTcp : kLowerTransUdp | kLowerTransUdpMcast;
    g_object_set(element, "protocols", flags, nullptr);
  }
}

}  // namespace

void ApplyNetworkOptions(GstElement* uridecodebin, const MediaSource& source) {
  if (source.kind != SourceKind::kNetwork) return;
  // After the driver's own handler, whose defaults these choices of the user's override.
  g_signal_connect_after(uridecodebin, "source-setup", G_CALLBACK(OnSourceSetup), const_cast<MediaSource*>(&source));
}

}  // namespace cameras::gstreamer
