"""End-to-end cases for the way the picture reaches the screen: straight from the picture's own
shared memory (MIT-SHM), or through the toolkit's backing store (TAVRELTEST_SHM=0, or an X server
without the extension). Each run says its way once with TAVRELTEST_VERBOSE=1; both ways must
show the same pixels: the picture exactly as the program holds it (its copy on the clipboard),
and everything around it, and the no-device notice, identical between the two."""

import sys
import time

import e2e
from cases_snapshot import read_clipboard

W, H = 320, 240
SHARED = "tavreltest: the picture is shown from shared memory (MIT-SHM)"
THROUGH_STORE = "tavreltest: the picture goes through the toolkit's backing store: "


def path_lines(p):
    p.log.flush()
    return [line for line in open(p.log.name).read().splitlines() if "the picture " in line]


def check_path(p, shared, reason=None):
    lines = path_lines(p)
    e2e.check(len(lines) == 1, "%s: the way the picture is shown is said %d times: %r" % (p.name, len(lines), lines))
    if shared:
        e2e.check(lines[0] == SHARED, "%s: %r, not the shared-memory way" % (p.name, lines[0]))
    else:
        e2e.check(lines[0].startswith(THROUGH_STORE) and (reason is None or reason in lines[0]),
                  "%s: %r, not the backing-store way (because %r)" % (p.name, lines[0], reason))


WAYS = (("default", {}), ("shm-off", {"TAVRELTEST_SHM": "0"}))


def start_way(suite, name, args, label, extra):
    """The program the way this X server gives (shared memory where it has MIT-SHM), or the
    backing store's (TAVRELTEST_SHM=0). Answers (program, whether shared memory is expected)."""
    return suite.start("%s-%s" % (name, label), args, TAVRELTEST_VERBOSE="1", **extra), e2e.SHM and not extra


def pause(p):
    """View > Image Processor > Pause; true when the picture then stands still."""
    before = p.visible_windows()
    p.key("alt+v", "Right", "Return")
    time.sleep(0.3)
    if e2e.picture_frozen(p, "paused"):
        return True
    # Say whether the keys left a menu open (the keys were lost) or the program went on.
    left_open = len(p.visible_windows() - before)
    print("%s: the picture moves after Pause; %d menu window(s) still open" % (p.name, left_open), file=sys.stderr)
    return False


def masked(window, layout):
    """The window's pixels with the picture's rectangle left out."""
    left, top = layout["left"], layout["top"]
    return [window.pixel(x, y) for y in range(window.height) for x in range(window.width)
            if not (left <= x < left + W and top <= y < top + H)]


def shown_equals_clipboard(p, clip_rows, label):
    window = p.window_pixels(label)
    layout = e2e.picture_layout(window, W, H)
    e2e.check(layout is not None, "%s: no picture in the window (%s)" % (p.name, label))
    shown = window.region(layout["left"], layout["top"], W, H)
    differ = sum(1 for a, b in zip(sum(shown, []), sum(clip_rows, [])) if a != b)
    e2e.check(differ == 0, "%s: the window shows %d pixels unlike the picture (%s)" % (p.name, differ, label))
    return window, layout


def test_picture_on_both_ways_is_the_picture_pixel_for_pixel(suite):
    around = []
    for label, extra in WAYS:
        # The first program on a fresh X server sometimes goes on showing new frames with Pause
        # checked, whichever way it paints; a second start has not been seen to.
        for start in range(2):
            p, shared = start_way(suite, "present" if start == 0 else "present-again", ["--device", "pattern:%dx%dx24" % (W, H)], label, extra)
            p.wait_main_window()
            e2e.wait_fitted(p, W, H, "fitted")
            check_path(p, shared, None if shared else ("TAVRELTEST_SHM=0" if extra else "no MIT-SHM"))
            if pause(p):
                break
            p.stop()
        else:
            raise e2e.Failure("%s: Pause does not freeze the picture" % p.name)
        p.key("ctrl+c")
        clip = read_clipboard(p, "clip")
        clip_rows = clip.region(0, 0, W, H)
        window, layout = shown_equals_clipboard(p, clip_rows, "shown")
        # A menu over the picture, then closed: the part it covered is painted again, as it was.
        p.key("alt+v")
        time.sleep(0.3)
        p.shot("menu-open")
        p.xdotool("key", "Escape")
        p.xdotool("key", "Escape")
        time.sleep(0.4)
        shown_equals_clipboard(p, clip_rows, "menu-closed")
        around.append(masked(window, layout))
        e2e.check(len(path_lines(p)) == 1, "%s: the way was said again later" % p.name)
        p.stop()
    e2e.check(around[0] == around[1], "the window around the picture differs between the two ways in %d pixels"
              % (sum(1 for a, b in zip(*around) if a != b) if len(around[0]) == len(around[1]) else -1))


def test_no_device_notice_is_the_same_on_both_ways(suite):
    windows = []
    for label, extra in WAYS:
        p, shared = start_way(suite, "present-notice", ["--device", "/nonexistent"], label, extra)
        p.wait_main_window()
        time.sleep(0.5)  # a few ticks: they leave the notice alone
        check_path(p, shared)
        windows.append(p.window_pixels("notice"))
        p.stop()
    a, b = windows
    e2e.check((a.width, a.height) == (b.width, b.height), "the windows are %dx%d and %dx%d"
              % (a.width, a.height, b.width, b.height))
    differ = sum(1 for i in range(0, len(a.data), 3) if a.data[i:i + 3] != b.data[i:i + 3])
    e2e.check(differ == 0, "the notice's window differs between the two ways in %d pixels" % differ)
    grey = sum(1 for i in range(0, len(a.data), 3) if 40 < a.data[i] < 200 and a.data[i] == a.data[i + 1] == a.data[i + 2])
    e2e.check(grey > 200, "no grey notice text (%d grey pixels)" % grey)
