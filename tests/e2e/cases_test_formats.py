"""End-to-end case of View > Test Formats...: the window opens from the menu beside the main window,
lists the test pattern's mode, and Start measures it while the main window's picture goes on moving;
the row then passes (a pale green row). Its screenshot is the one the README shows."""

import os
import time

import e2e

W, H = 320, 240


def _greenish_pixels(picture):
    """Pixels of the colour a passing row has (a pale green: green well above red and blue)."""
    d = picture.data
    return sum(1 for i in range(0, len(d), 3) if d[i + 1] > 230 and d[i] < 235 and d[i + 2] < 235
               and d[i + 1] - d[i] >= 12 and d[i + 1] - d[i + 2] >= 12)


def _window_shot(p, wid, label):
    """A screenshot cropped to one window of the program."""
    x, y, w, h = p.geometry(wid)
    full = p.shot(label)
    path = full.path[:-4] + "-window.png"
    e2e.run(["convert", full.path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path])
    return full, e2e.Picture(path)


def test_test_formats_window_measures_the_pattern(suite):
    p = suite.start("test-formats", ["--device", "pattern:%dx%dx24@30" % (W, H)])
    p.wait_main_window()
    e2e.wait_fitted(p, W, H, "fitted")
    main_before = p.geometry()

    p.key("alt+v", "Up", "Return")  # View > Test Formats..., the last item
    win = p.find_window("Test Formats", timeout=5)
    time.sleep(0.5)
    x, y, w, h = p.geometry(win)
    mx, my, mw, mh = main_before
    e2e.check(x >= mx + mw, "the Test Formats window (at x %d) is not beside the main window (right edge %d)"
              % (x, mx + mw))
    e2e.check(w >= 450 and h >= 250, "the Test Formats window is only %dx%d" % (w, h))
    _, before = _window_shot(p, win, "before-start")
    e2e.check(_greenish_pixels(before) < 50, "a row looks judged before Start")

    # Start (Alt+S in the window): 3 s for the one mode; the picture in the main window moves on.
    p.xdotool("windowfocus", "--sync", win)
    p.xdotool("key", "--clearmodifiers", "alt+s")
    time.sleep(0.8)
    e2e.check(e2e.picture_moves(p, "during-run"), "the main window's picture stopped during the run")
    shot, window = None, None
    deadline = time.time() + 10
    while time.time() < deadline:
        shot, window = _window_shot(p, win, "after-run")
        if _greenish_pixels(window) > 200:
            break
        time.sleep(0.5)
    e2e.check(_greenish_pixels(window) > 200, "no passing (green) row after the run")
    e2e.check(p.geometry() == main_before, "the main window moved or changed size: %r, was %r"
              % (p.geometry(), main_before))

    # A picture of both windows side by side, for the README.
    x, y, w, h = p.geometry(win)
    right, bottom = max(mx + mw, x + w), max(my + mh, y + h)
    left, top = min(mx, x), min(my, y)
    path = os.path.join(e2e.SHOTS, "test-formats-window.png")
    e2e.run(["convert", shot.path, "-crop", "%dx%d+%d+%d" % (right - left + 8, bottom - top + 8, left, top),
             "+repage", path])

    # Closing it changes nothing else: the program and its picture go on.
    p.xdotool("windowclose", win, check_status=False)
    e2e.wait_for(lambda: p.xdotool("search", "--all", "--onlyvisible", "--pid", str(p.process.pid), "--name",
                                   "^Test Formats", check_status=False).stdout.strip() == "", 5,
                 "the Test Formats window to close")
    e2e.check(not p.exited(), "the program ended with the Test Formats window")
    e2e.check(e2e.picture_moves(p, "after-close"), "the picture stopped moving")
