"""End-to-end case of the GStreamer driver's dialogs on a video clip the case makes with
GStreamer: File > Format... opens the read-only "Video Format" dialog and File > Source... the
"Video Source" one, each closes with Escape, and the clip goes on playing in the view."""

import os
import subprocess
import tempfile

import e2e


def make_clip(folder):
    """Two seconds of Motion JPEG in AVI, 160 x 120 at 15 frames a second."""
    path = os.path.join(folder, "clip.avi")
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=30", "!",
                    "video/x-raw,width=160,height=120,framerate=15/1", "!", "jpegenc", "!", "avimux", "!",
                    "filesink", "location=" + path], check=True, timeout=30)
    return path


def open_and_close(suite, p, downs, title):
    p.focus()
    p.key("alt+f", *(["Down"] * downs), "Return")
    dialog = e2e.wait_for(lambda: suite.top_level_other_than(p), 5, "the %s dialog" % title)
    shown = p.xdotool("getwindowname", dialog).stdout.strip()
    p.shot(title.replace(" ", "-").lower())
    e2e.check(shown == title, "the dialog is called %r, not %r" % (shown, title))
    p.xdotool("windowfocus", "--sync", dialog)
    p.key("Escape")
    e2e.wait_for(lambda: suite.top_level_other_than(p) is None, 5, "the %s dialog to close" % title)


def test_clip_format_and_source_dialogs_open_and_close(suite):
    folder = tempfile.mkdtemp(dir=suite.config)
    p = suite.start("mediadialogs", ["--device", make_clip(folder)])
    p.wait_main_window()
    e2e.wait_for(lambda: e2e.picture_moves(p, "playing", timeout=0.5), 10, "the clip to play")
    open_and_close(suite, p, 1, "Video Format")  # File > Format..., the item after Save As
    open_and_close(suite, p, 2, "Video Source")
    e2e.check(not p.exited(), "the program ended")
    e2e.check(e2e.picture_moves(p, "moving"), "the clip does not play on after the dialogs")
