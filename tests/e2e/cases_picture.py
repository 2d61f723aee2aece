"""End-to-end case of the Statistics window's Picture tab on the test pattern: the histogram's
peaks sit at the bars' levels, the sharpness plot runs, the clipped-pixel stripes appear on the
view and never in a saved BMP (compared byte for byte with a save made with them off). Its
screenshot is the one the README shows.

The saved pictures carry a "REC <time> <date>" stamp; the program runs with its wall clock held
still (libfaketime, the monotonic clock left alone), so that two saves stamp the same text."""

import os
import tempfile
import time

import e2e

W, H = 320, 240
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
# BT.709 luma of the bars: white, yellow, cyan, green, magenta, red, blue, black.
BAR_LEVELS = [255, 237, 201, 182, 73, 54, 18, 0]
AXIS_GREY = (160, 160, 160)
STRIPE_RED = (255, 0, 0)


def start_frozen(suite, name, args):
    e2e.check(os.path.exists(FAKETIME), "libfaketime is not installed (%s)" % FAKETIME)
    env = suite.env(tempfile.mkdtemp(dir=suite.config), LD_PRELOAD=FAKETIME, FAKETIME="2026-12-21 12:00:00",
                    FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME_NO_CACHE="1")
    p = e2e.Program(env, args, name)
    suite.programs.append(p)
    return p


def dialog_window(p):
    """A visible window of the program other than the main and the Statistics window, or None."""
    r = p.xdotool("search", "--all", "--onlyvisible", "--pid", str(p.process.pid), "--name", ".", check_status=False)
    others = [w for w in r.stdout.split() if w not in (p.wid, p.stats)]
    return others[0] if others else None


def save_as(suite, p, path):
    p.focus()
    p.key("alt+f", "Return")  # File > Save As..., the first item
    dialog = e2e.wait_for(lambda: dialog_window(p), 5, "the Save As dialog")
    p.xdotool("windowfocus", "--sync", dialog)
    time.sleep(0.2)
    p.xdotool("type", "--delay", "20", path)
    time.sleep(0.2)
    p.key("Return")
    e2e.wait_for(lambda: dialog_window(p) is None, 5, "the Save As dialog to close")
    e2e.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 54, 3, "the file to be written")
    time.sleep(0.2)
    return open(path, "rb").read()


def histogram_heights(picture):
    """The histogram's area (the first long grey axis line from the top) and, for each of the 256
    levels, how much of its column is drawn (the luma fill, or the R, G, B lines over it) as a share
    of the area's height."""
    width = picture.width
    for y in range(picture.height):
        run_start, run = None, 0
        for x in range(width):
            if picture.pixel(x, y) == AXIS_GREY:
                if run == 0:
                    run_start = x
                run += 1
                if run >= 300:
                    break
            else:
                run = 0
        if run >= 300:
            break
    else:
        return None
    # The top edge, with its ends, where the lines at levels 0 and 255 run over it.
    left = run_start
    while left > 0 and picture.pixel(left - 1, y) != (255, 255, 255):
        left -= 1
    right = run_start
    while right + 1 < width and picture.pixel(right + 1, y) != (255, 255, 255):
        right += 1
    top = y
    # The bottom edge: the next row that is mostly axis grey (the lines at levels 0 and 255 cover
    # the side edges, those near the empty levels part of the bottom one).
    bottom = None
    for yy in range(top + 10, min(picture.height, top + 400)):
        greys = sum(1 for xx in range(left, right + 1) if picture.pixel(xx, yy) == AXIS_GREY)
        if greys > (right - left) // 4:
            bottom = yy
            break
    if bottom is None:
        return None
    area_w, area_h = right - left, bottom - top

    def drawn(x):
        return sum(1 for yy in range(top + 1, bottom) if picture.pixel(x, yy) != (255, 255, 255)) / max(1, area_h - 1)
    # Level v is drawn at left + (v + 0.5) * area_w / 256; a column or two either side of it.
    heights = []
    for level in range(256):
        x = int(left + (level + 0.5) * area_w / 256)
        heights.append(max(drawn(c) for c in range(max(left + 1, x - 2), min(right, x + 3))))
    return heights


def stripes_in_white_bar(p, label):
    window = p.window_pixels(label)
    layout = e2e.picture_layout(window, W, H)
    e2e.check(layout is not None, "no picture in the main window")
    bar = window.region(layout["left"], layout["top"] + 20, W // 8, H // 2)  # below the frame counter
    return sum(1 for row in bar for q in row if q == STRIPE_RED)


def test_picture_tab_histogram_and_stripes_not_saved(suite):
    p = start_frozen(suite, "picture", ["--device", "pattern:%dx%dx24" % (W, H)])
    p.stats = None
    p.wait_main_window()
    e2e.wait_fitted(p, W, H, "fitted")
    e2e.check(stripes_in_white_bar(p, "plain") == 0, "stripes on the view before they were switched on")

    p.key("alt+v", "Up", "Up", "Return")  # View > Statistics..., above Test Formats...
    p.stats = p.find_window("Statistics.*", timeout=5)
    p.xdotool("windowfocus", "--sync", p.stats)
    p.xdotool("key", "--clearmodifiers", "alt+p")  # the Picture tab
    time.sleep(2.0)

    x, y, w, h = p.geometry(p.stats)
    full = p.shot("tab")
    path = os.path.join(e2e.SHOTS, "picture-tab.png")
    e2e.run(["convert", full.path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path])
    tab = e2e.Picture(path)
    heights = histogram_heights(tab)
    e2e.check(heights is not None, "no histogram in the Picture tab")
    for level in BAR_LEVELS:
        e2e.check(heights[level] > 0.5, "no histogram peak at the bar level %d (%.2f)" % (level, heights[level]))
    for level in (100, 130, 160, 220):
        e2e.check(heights[level] < 0.15, "a histogram peak at %d, where no bar is (%.2f)" % (level, heights[level]))
    plot_blue = sum(1 for i in range(0, len(tab.data), 3)
                    if tab.data[i] < 60 and tab.data[i + 1] < 120 and tab.data[i + 2] > 150)
    e2e.check(plot_blue > 50, "no sharpness plot line in the Picture tab (%d blue pixels)" % plot_blue)

    # Paused, a save with the stripes off, then one with them on: the same bytes.
    p.focus()
    p.key("alt+v", "Right", "Return")  # View > Image Processor > Pause
    time.sleep(0.3)
    folder = tempfile.mkdtemp(dir=suite.config)
    plain = save_as(suite, p, os.path.join(folder, "plain.bmp"))

    p.xdotool("windowfocus", "--sync", p.stats)
    p.xdotool("key", "--clearmodifiers", "alt+s")  # Stripe clipped pixels on the view
    striped = e2e.wait_for(lambda: stripes_in_white_bar(p, "striped"), 3, "stripes on the view's white bar")
    e2e.check(striped > 200, "only %d stripe pixels on the white bar" % striped)
    shot = p.shot("striped-both")
    mx, my, mw, mh = p.geometry()
    e2e.run(["convert", shot.path, "-crop", "%dx%d+%d+%d" % (x + w - mx + 8, max(my + mh, y + h) - my + 8, mx, my),
             "+repage", os.path.join(e2e.SHOTS, "picture-window.png")])

    with_stripes = save_as(suite, p, os.path.join(folder, "striped.bmp"))
    e2e.check(with_stripes == plain, "the save made with the stripes on differs from the one without in %d bytes"
              % sum(1 for a, b in zip(plain, with_stripes) if a != b))
    e2e.check(stripes_in_white_bar(p, "after-save") > 200, "the stripes went away with the save")
    e2e.check(not p.exited(), "the program ended")
