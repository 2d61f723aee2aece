// The options of an added network camera (transport, latency) put on the RTSP source that
// GStreamer's URI decoding makes for it.
#pragma once

#include "cameras/gstreamer/media_source.h"

#include <gst/gst.h>

namespace cameras::gstreamer {

// Sets, on each source `uridecodebin` makes, rtspsrc's "protocols" and "latency" from
// `source` (which must outlive the element). Sources without those properties are left alone.
void ApplyNetworkOptions(GstElement* uridecodebin, const MediaSource& source);

}  // namespace cameras::gstreamer
