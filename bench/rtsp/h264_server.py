#!/usr/bin/python3
# An RTSP server on 127.0.0.1 for scripts/bench-rtsp: one H.264 stream at /bench, made live from
# GStreamer's moving test pattern (x264, ultrafast, one key frame a second), shared by every
# client. Prints the port it listens on, then serves until it is ended.
# Usage: h264_server.py WIDTH HEIGHT FPS BITRATE_KBPS
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

width, height, fps, kbps = (int(a) for a in sys.argv[1:5])
Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service("0")  # any free port; the bound one is printed
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(f"( videotestsrc is-live=true horizontal-speed=8 ! "
                   f"video/x-raw,width={width},height={height},framerate={fps}/1 ! "
                   f"x264enc speed-preset=ultrafast tune=zerolatency bitrate={kbps} key-int-max={fps} ! "
                   f"rtph264pay name=pay0 pt=96 config-interval=1 )")
factory.set_shared(True)
server.get_mount_points().add_factory("/bench", factory)
if server.attach(None) == 0:
    sys.exit("h264_server: the server could not listen")
print(server.get_bound_port(), flush=True)
GLib.MainLoop().run()
