"""End-to-end cases for File > Save As... (the stamped BMP file, through the real file dialog)
and Edit > Copy (the picture on the X clipboard, read by another program)."""

import os
import struct
import subprocess
import tempfile
import time

import e2e

W, H = 160, 120
STAMP_RED = (196, 0, 0)


def start_paused(suite, name):
    """The program on a 160 x 120 test pattern, fitted and paused, so that the picture on screen
    stays as it is (and a stamp stays on it)."""
    p = suite.start(name, ["--device", "pattern:%dx%dx24" % (W, H)])
    p.wait_main_window()
    e2e.wait_fitted(p, W, H, "fitted")
    p.key("alt+v", "Right", "Return")  # View > Image Processor > Pause
    time.sleep(0.3)
    e2e.check(e2e.picture_frozen(p, "paused"), "Pause does not freeze the picture")
    return p


def screen_picture(p, label):
    """The picture as the main window shows it: a list of rows of (r, g, b)."""
    window = p.window_pixels(label)
    layout = e2e.picture_layout(window, W, H)
    e2e.check(layout is not None, "no picture in the window")
    return window.region(layout["left"], layout["top"], W, H)


def red_pixels(rows):
    return {(x, y) for y, row in enumerate(rows) for x, q in enumerate(row) if q == STAMP_RED}


def test_save_as_writes_stamped_bmp(suite):
    p = start_paused(suite, "saveas")
    folder = tempfile.mkdtemp(dir=suite.config)
    path = os.path.join(folder, "snapshot.bmp")

    p.key("alt+f", "Return")  # File > Save As..., the first item
    dialog = e2e.wait_for(lambda: suite.top_level_other_than(p), 5, "the Save As dialog")
    p.xdotool("windowfocus", "--sync", dialog)
    time.sleep(0.2)
    p.shot("dialog")
    p.xdotool("type", "--delay", "20", path)  # into the file name field, which has the focus
    time.sleep(0.2)
    p.key("Return")
    e2e.wait_for(lambda: suite.top_level_other_than(p) is None, 5, "the Save As dialog to close")
    e2e.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 54, 3, "the file to be written")

    data = open(path, "rb").read()
    e2e.check(data[:2] == b"BM", "the file starts with %r, not BM" % data[:2])
    bf_size, bf_off_bits = struct.unpack_from("<I", data, 2)[0], struct.unpack_from("<I", data, 10)[0]
    e2e.check(bf_size == len(data), "bfSize %d, file length %d" % (bf_size, len(data)))
    e2e.check(bf_off_bits == 54, "bfOffBits %d, not 54" % bf_off_bits)
    width, height = struct.unpack_from("<ii", data, 18)
    e2e.check((width, height) == (W, H), "the file's picture is %dx%d" % (width, height))

    # ImageMagick reads the file as an image; the stamp is red text at x = 16 in the bottom 16 rows.
    saved = e2e.Picture(path)
    subprocess.run(["convert", path, os.path.join(e2e.SHOTS, p.name + "-saved-file.png")], check=True)  # to look at
    e2e.check((saved.width, saved.height) == (W, H), "ImageMagick reads %dx%d" % (saved.width, saved.height))
    rows = saved.region(0, 0, W, H)
    red = red_pixels(rows)
    e2e.check(len(red) >= 150, "only %d stamp pixels in the file" % len(red))
    xs, ys = [x for x, _ in red], [y for _, y in red]
    e2e.check(16 <= min(xs) <= 19, "the stamp starts at x = %d, not 16" % min(xs))
    e2e.check(min(ys) >= H - 16, "stamp pixels above the bottom 16 rows (from row %d)" % min(ys))

    # The paused window shows the same picture, stamp and all.
    shown = screen_picture(p, "stamped")
    e2e.check(shown == rows, "the window does not show the saved picture: %d pixels differ"
              % sum(1 for a, b in zip(sum(shown, []), sum(rows, [])) if a != b))
    e2e.check(not p.exited(), "the program ended")


def read_clipboard(p, label):
    """The clipboard's image as another program gets it (xclip, image/png), as a Picture."""
    out = os.path.join(e2e.SHOTS, "%s-%s.png" % (p.name, label))

    def fetch():
        with open(out, "wb") as f:
            r = subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], env=p.env,
                               stdout=f, stderr=subprocess.PIPE, timeout=10)
        return r.returncode == 0 and os.path.getsize(out) > 0
    e2e.wait_for(fetch, 5, "an image on the clipboard", interval=0.2)
    return e2e.Picture(out)


def test_copy_puts_picture_on_clipboard(suite):
    p = start_paused(suite, "copy")
    p.key("ctrl+c")
    clip = read_clipboard(p, "clip1")
    e2e.check((clip.width, clip.height) == (W, H), "the clipboard's image is %dx%d" % (clip.width, clip.height))
    clip_rows = clip.region(0, 0, W, H)
    shown = screen_picture(p, "shown1")
    e2e.check(clip_rows == shown, "the clipboard's image differs from the picture in %d pixels"
              % sum(1 for a, b in zip(sum(shown, []), sum(clip_rows, [])) if a != b))
    e2e.check(not red_pixels(clip_rows), "the clipboard's image carries a stamp")

    # A later picture copied with the other accelerator (Ctrl+Insert) replaces the first.
    p.key("alt+v", "Right", "Down", "Return")  # Viewer: the pattern moves on
    e2e.check(e2e.picture_moves(p, "moving"), "the picture does not move in Viewer mode")
    p.key("alt+v", "Right", "Return")  # Pause again
    time.sleep(0.3)
    p.key("ctrl+Insert")
    second = screen_picture(p, "shown2")
    e2e.check(second != shown, "the picture did not change between the copies")
    clip2 = e2e.wait_for(lambda: (lambda c: c if c.region(0, 0, W, H) == second else None)(read_clipboard(p, "clip2")),
                         3, "the clipboard to hold the second picture", interval=0.2)
    e2e.check(not red_pixels(clip2.region(0, 0, W, H)), "the second clipboard image carries a stamp")
