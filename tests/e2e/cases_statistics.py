"""End-to-end case of View > Statistics...: the window opens beside the main window, shows the
test pattern's own rate (60 per second) while the view shows 10 frames a second, and closing it
leaves the main window as it was. Its screenshot is the one the README shows."""

import os
import re
import time

import e2e

W, H = 320, 240


def test_statistics_window_shows_the_patterns_rate(suite):
    p = suite.start("statistics", ["--device", "pattern:%dx%dx24@60" % (W, H)])
    p.wait_main_window()
    e2e.wait_fitted(p, W, H, "fitted")
    main_before = p.geometry()

    p.key("alt+v", "Up", "Up", "Return")  # View > Statistics..., above Test Formats...
    stats = p.find_window("Statistics.*", timeout=5)

    # The title carries the rate over the last second and the frames the view showed a second;
    # it is refreshed once a second. Wait until a full second of figures is in.
    def rates():
        title = p.xdotool("getwindowname", stats).stdout.strip()
        m = re.match(r"Statistics - (\d+) fps, (\d+) shown/s$", title)
        return (int(m.group(1)), int(m.group(2))) if m else None

    time.sleep(2.5)
    fps, shown = e2e.wait_for(rates, 5, "the Statistics window's rates in its title")
    e2e.check(55 <= fps <= 65, "the Statistics window shows %d fps, not about 60" % fps)
    e2e.check(8 <= shown <= 12, "the view shows %d frames a second, not about 10" % shown)

    x, y, w, h = p.geometry(stats)
    mx, my, mw, mh = main_before
    e2e.check(x >= mx + mw, "the Statistics window (at x %d) is not beside the main window (right edge %d)"
              % (x, mx + mw))
    e2e.check(w >= 300 and h >= 250, "the Statistics window is only %dx%d" % (w, h))
    e2e.check(p.geometry() == main_before, "the main window moved or changed size: %r, was %r"
              % (p.geometry(), main_before))

    # A picture of both windows side by side, for the README.
    full = p.shot("window")
    right, bottom = max(mx + mw, x + w), max(my + mh, y + h)
    path = os.path.join(e2e.SHOTS, "statistics-window.png")
    e2e.run(["convert", full.path, "-crop", "%dx%d+%d+%d" % (right - mx + 8, bottom - my + 8, mx, my), "+repage",
             path])
    picture = e2e.Picture(path)
    plot_blue = sum(1 for i in range(0, len(picture.data), 3)
                    if picture.data[i] < 60 and picture.data[i + 1] < 120 and picture.data[i + 2] > 150)
    e2e.check(plot_blue > 50, "no interval plot line in the Statistics window (%d blue pixels)" % plot_blue)

    # Closing it changes nothing else: the main window stays, the picture goes on.
    p.xdotool("windowclose", stats, check_status=False)
    e2e.wait_for(lambda: p.xdotool("search", "--all", "--onlyvisible", "--pid", str(p.process.pid), "--name",
                                   "^Statistics", check_status=False).stdout.strip() == "", 5,
                 "the Statistics window to close")
    e2e.check(not p.exited(), "the program ended with the Statistics window")
    e2e.check(p.geometry() == main_before, "the main window changed when the Statistics window closed")
    e2e.check(e2e.picture_moves(p, "after-close"), "the picture stopped moving")


def test_statistics_window_stays_on_a_full_screen(suite):
    # A 1280 x 720 picture fills the width of the 1280 x 1024 screen: there is no room beside the main
    # window, so the Statistics window overlaps it, its whole frame (title bar included) on the
    # screen.
    p = suite.start("statistics-full", ["--device", "pattern:1280x720x24@60"])
    p.wait_main_window()
    e2e.wait_for(lambda: p.geometry()[2] >= 1280 and p.geometry()[3] >= 720, 10, "the main window to fit the picture")
    time.sleep(0.5)  # a window manager may still place it
    p.key("alt+v", "Up", "Up", "Return")  # View > Statistics...
    stats = p.find_window("Statistics.*", timeout=5)
    time.sleep(1.5)  # the first refresh, and a window manager's placing

    x, y, w, h = p.geometry(stats)
    left, right, top, bottom = p.frame_extents(stats)
    sw, sh = e2e.SCREEN
    e2e.check(x - left >= 0 and y - top >= 0 and x + w + right <= sw and y + h + bottom <= sh,
              "the Statistics window's frame %dx%d+%d+%d is not wholly on the %dx%d screen"
              % (w + left + right, h + top + bottom, x - left, y - top, sw, sh))
    e2e.check(h >= 250, "the Statistics window is only %d high" % h)
    p.shot("overlapping")
