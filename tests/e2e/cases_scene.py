"""End-to-end cases of the 3-D scene window: View > Initialize Window opens "Name of Project" with
a lit, coloured relief of the live picture, the main window keeps showing live frames, a second
Initialize Window reports the class registration failure once and drawing goes on, and closing
the scene window ends the program, also while its error box is up."""

import ctypes
import os
import subprocess
import time

import e2e

SCENE = "Name of Project"
PATTERN = ["--device", "pattern:320x240x24"]


def send_close_request(display, wid):
    """Asks the X window to close, as a window manager's close button does: a WM_PROTOCOLS client
    message carrying WM_DELETE_WINDOW (there is no window manager under the bare Xvfb, and
    `xdotool windowclose` would destroy the window instead of asking)."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(display.encode())
    e2e.check(dpy, "cannot open display %s" % display)
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        e2e.check(x11.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(event)) != 0, "XSendEvent failed")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


def window_picture(program, wid, label):
    """A screenshot cropped to one window."""
    x, y, w, h = program.geometry(wid)
    full = program.shot(label)
    path = full.path[:-4] + "-crop.png"
    subprocess.run(["convert", full.path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], check=True)
    return e2e.Picture(path)


def relief_colours(picture):
    """How many pixels are not black, and the set of colour families among the bright ones
    (which of red, green and blue are strong)."""
    lit = 0
    families = set()
    for i in range(0, len(picture.data), 3):
        r, g, b = picture.data[i], picture.data[i + 1], picture.data[i + 2]
        if r or g or b:
            lit += 1
            if max(r, g, b) > 128:
                families.add((r > 128, g > 128, b > 128))
    return lit, families


def open_scene(suite, name):
    p = suite.start(name, PATTERN)
    p.wait_main_window()
    e2e.wait_fitted(p, 320, 240, "fitted")
    p.key("alt+v", "Up", "Up", "Up", "Return")  # View > Initialize Window, above Statistics...
    scene = p.find_window(SCENE, timeout=5)
    # The scene window opens at (0, 0), over the main window. With no window manager nothing
    # decides which of the two is on top, so move the main window clear of the scene window:
    # every picture of the scene window's area then shows the scene window alone.
    p.xdotool("windowmove", "--sync", p.wid, "700", "0")
    return p, scene


def wait_drawn(p, scene, label):
    """Waits until the scene window shows a relief (a few ticks after it opened)."""
    def drawn():
        # With no window manager nothing keeps the newest window on top: raise it before each
        # look, and take only a picture of the scene window itself (its corners are the black
        # clear colour, never the main window's menu bar or picture).
        p.xdotool("windowraise", scene, check_status=False)
        picture = window_picture(p, scene, label)
        x, y, w, h = p.geometry(scene)
        corners = [picture.pixel(cx, cy) for cx, cy in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1))]
        lit, _ = relief_colours(picture)
        return picture if lit > 5000 and all(c == (0, 0, 0) for c in corners) else None
    return e2e.wait_for(drawn, 5, "a relief in the scene window", interval=0.2)


def error_boxes(p):
    r = p.xdotool("search", "--all", "--onlyvisible", "--pid", str(p.process.pid), "--name", "^ERROR$", check_status=False)
    return r.stdout.split()


def test_scene_window_shows_relief_and_main_window_stays_live(suite):
    p, scene = open_scene(suite, "scene")
    x, y, w, h = p.geometry(scene)
    e2e.check((w, h) == (640, 480), "the scene window is %dx%d, not 640x480" % (w, h))
    e2e.check(p.xdotool("getwindowname", scene).stdout.strip() == SCENE, "scene window title")

    picture = wait_drawn(p, scene, "relief")
    lit, families = relief_colours(picture)
    e2e.check(len(families) >= 4, "the relief is not coloured: colour families %r" % sorted(families))
    for cx, cy in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        e2e.check(picture.pixel(cx, cy) == (0, 0, 0), "scene corner %d,%d is not black: %r" % (cx, cy, picture.pixel(cx, cy)))
    # The relief stands in the middle: the centre row has lit pixels around the centre.
    centre = [picture.pixel(i, h // 2 - 30) for i in range(w // 2 - 100, w // 2 + 100)]
    e2e.check(sum(1 for q in centre if any(q)) > 100, "no relief around the window's centre")

    # Both windows keep moving: the scene is drawn on every tick, and the main window (moved clear
    # of the scene window, which opened over it) keeps showing live frames.
    e2e.check(window_picture(p, scene, "relief-later").data != picture.data or
              window_picture(p, scene, "relief-later2").data != picture.data, "the scene does not follow the picture")
    time.sleep(0.3)
    e2e.check(e2e.picture_moves(p, "main-live"), "the main window does not show live frames with the scene open")
    e2e.check(not p.exited(), "the program ended")


def test_second_initialize_window_reports_once_and_drawing_goes_on(suite):
    p, scene = open_scene(suite, "scene-twice")
    wait_drawn(p, scene, "first")
    p.focus()
    p.key("alt+v", "Up", "Up", "Up", "Return")  # Initialize Window again
    box = e2e.wait_for(lambda: error_boxes(p), 5, "a window titled ERROR")
    time.sleep(0.5)  # ticks while the box is up must not open a second one
    e2e.check(len(error_boxes(p)) == 1, "not exactly one ERROR box: %r" % error_boxes(p))
    window_picture(p, box[0], "error-box")
    p.xdotool("windowfocus", "--sync", box[0])
    p.key("Return")
    e2e.wait_for(lambda: not error_boxes(p), 5, "the ERROR box to close")
    time.sleep(0.5)
    e2e.check(not error_boxes(p), "a second ERROR box appeared")
    # The same scene window is still there and keeps drawing.
    e2e.check(p.find_window(SCENE, timeout=2) == scene, "the scene window changed")
    before = wait_drawn(p, scene, "after-box")
    e2e.wait_for(lambda: window_picture(p, scene, "after-box-next").data != before.data, 3,
                 "the scene to keep drawing", interval=0.2)
    log = open(os.path.join(e2e.SHOTS, "scene-twice.log")).read()
    e2e.check(log.count("\nGetting data...\n") >= 3, "no height field is being drawn")


def test_closing_scene_window_ends_program(suite):
    p, scene = open_scene(suite, "scene-close")
    wait_drawn(p, scene, "before-close")
    send_close_request(suite.xserver.display, scene)
    e2e.wait_for(p.exited, 5, "the program to end")
    e2e.check(p.process.returncode == 0, "exit status %d" % p.process.returncode)


def test_closing_scene_window_while_its_error_box_is_up_ends_program(suite):
    p, scene = open_scene(suite, "scene-close-box")
    wait_drawn(p, scene, "before-box")
    p.focus()
    p.key("alt+v", "Up", "Up", "Up", "Return")  # Initialize Window again: the ERROR box
    box = e2e.wait_for(lambda: error_boxes(p), 5, "a window titled ERROR")
    send_close_request(suite.xserver.display, scene)
    time.sleep(0.5)
    e2e.check(not p.exited(), "the program ended before its box was answered")
    p.xdotool("windowfocus", "--sync", box[0])
    p.key("Return")
    e2e.wait_for(p.exited, 5, "the program to end once the box is answered (the close request was lost)")
    e2e.check(p.process.returncode == 0, "exit status %d" % p.process.returncode)
