"""End-to-end cases of a network camera whose server accepts the connection and never answers:
the program's connect waits in the background, a "Connecting to ..." box with Cancel comes up
while the windows keep painting, and Escape on it gives the connect up and leaves the program
usable (it shows its notice, and File > Device connects the test pattern)."""

import socket
import time

import e2e
import cases_devices


def test_a_silent_camera_shows_the_connecting_box_and_escape_cancels_it(suite):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)  # the kernel takes the connection; nobody ever answers on it
        url = "rtsp://viewer:Hq7Lw2Xs@127.0.0.1:%d/x" % listener.getsockname()[1]
        p = suite.start("connecting", ["--device", url])
        box = p.find_window("Connecting", timeout=10)
        time.sleep(0.5)
        shot = p.shot("box")
        x, y, w, h = p.geometry(box)
        e2e.check(w > 100 and h > 40, "the Connecting box is %dx%d" % (w, h))
        # Text drawn in it (the box is painted: the user-interface thread runs).
        dark = sum(1 for yy in range(y, y + h, 2) for xx in range(x, x + w, 2) if e2e.luma(shot.pixel(xx, yy)) < 80)
        e2e.check(dark > 20, "the Connecting box shows no text")
        p.xdotool("windowfocus", "--sync", box)
        p.xdotool("key", "--clearmodifiers", "Escape")
        e2e.wait_for(lambda: p.xdotool("search", "--all", "--onlyvisible", "--pid", str(p.process.pid), "--name",
                                       "^Connecting$", check_status=False).stdout.strip() == "", 3,
                     "the Connecting box to go")
        p.wait_main_window()
        p.shot("after-cancel")
        e2e.check(not p.exited(), "the program ended after the cancel")
        rect = cases_devices.open_device_popup(p)
        e2e.check(rect[2] > 0, "no Device popup")
        p.key("Up", "Up", "Return")  # the test pattern, above Add Network Camera...
        e2e.wait_fitted(p, 640, 480, "pattern", timeout=5)
        e2e.check(e2e.picture_moves(p, "moving"), "the pattern chosen after the cancel does not move")
        p.stop()
        with open(p.log.name) as log:
            said = log.read()
        e2e.check("Hq7Lw2Xs" not in said, "the password was written: %r" % said)
        e2e.check(said.count(": cancelled") == 1, "the cancel was not said once: %r" % said)
    finally:
        listener.close()
