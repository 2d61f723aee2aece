"""End-to-end cases of File > Device on the test pattern: with the pattern connected and no
camera the popup shows "Test pattern" checked, and choosing it again changes nothing (the
connection stays: the size set in the Format dialog is kept, where a new connection would bring
the start size back); with nothing connected, choosing it connects the default pattern. With two
network cameras added, Remove Network Camera takes the one chosen out of the settings file."""

import os
import tempfile
import time

import e2e

PATTERN = ["--device", "pattern:160x120x24"]


def open_device_popup(program):
    """Opens File > Device through its mnemonic (the items before it may be greyed, and the
    keyboard skips those) and answers its rectangle on the screen."""
    program.focus()
    before = program.visible_windows()
    program.key("alt+f")
    program.xdotool("key", "--clearmodifiers", "d")
    e2e.wait_for(lambda: len(program.visible_windows() - before) == 2, 3, "File > Device to open")
    popups = [program.geometry(w) for w in program.visible_windows() - before]
    e2e.check(len(popups) == 2, "File and Device are not both open: %r" % popups)
    return max(popups)  # the submenu opens right of File


def highlighted_row_marked(picture, rect):
    """In a popup whose highlighted item is the test pattern, answers (found, marked): whether a
    highlighted band (the selection colour, saturated where the menu is grey) with text is
    there, and whether the margin left of the text holds a mark (the radio indicator) in it."""
    x0, y0, w, h = rect

    def saturated(q):
        return max(q) - min(q) > 60
    rows = [y for y in range(y0, y0 + h) if saturated(picture.pixel(x0 + w - 6, y))]
    if len(rows) < 8:
        return False, False
    top, bottom = rows[0], rows[-1]
    band = e2e.luma(picture.pixel(x0 + w - 6, (top + bottom) // 2))
    text = [e2e.luma(picture.pixel(x, y)) for y in range(top, bottom + 1) for x in range(x0 + 30, x0 + w - 10)]
    margin = [e2e.luma(picture.pixel(x, y)) for y in range(top, bottom + 1) for x in range(x0 + 3, x0 + 24)]
    has_text = sum(1 for v in text if abs(v - band) > 60) >= 20
    marked = sum(1 for v in margin if abs(v - band) > 60) >= 6
    return has_text, marked


def test_pattern_checked_and_choosing_it_again_changes_nothing(suite):
    p = suite.start("devicemenu", PATTERN)
    p.wait_main_window()
    e2e.wait_fitted(p, 160, 120, "fitted")
    p.key("alt+f", "Down", "Return")  # File > Format...
    dialog = e2e.wait_for(lambda: suite.top_level_other_than(p), 5, "the Format dialog")
    suite.choose_format(p, dialog, 320, 240)
    e2e.wait_fitted(p, 320, 240, "320x240", timeout=2)

    rect = open_device_popup(p)
    # Up from the highlighted first item (or from none) goes round to the last item, Add Network
    # Camera...; once more, past its separator, to the test pattern above it.
    p.key("Up", "Up")
    time.sleep(0.2)
    found, marked = highlighted_row_marked(p.shot("popup"), rect)
    e2e.check(found, "no highlighted Test pattern item in the Device popup")
    e2e.check(marked, "Test pattern is not checked")
    p.key("Return")

    time.sleep(0.5)
    e2e.check(not p.exited(), "the program ended")
    e2e.check(e2e.fitted(p, 320, 240, "after") is not None,
              "choosing the connected pattern again changed the picture's size")
    e2e.check(e2e.picture_moves(p, "moving"), "the picture does not move after choosing the pattern again")
    rect = open_device_popup(p)
    p.key("Up", "Up")
    time.sleep(0.2)
    found, marked = highlighted_row_marked(p.shot("popup-again"), rect)
    p.key("Escape", "Escape")
    e2e.check(found and marked, "Test pattern is no longer shown checked")


def test_pattern_chosen_while_the_notice_shows_connects_it(suite):
    p = suite.start("devicenotice", ["--device", "/nonexistent"])
    p.wait_main_window()
    rect = open_device_popup(p)
    p.key("Up", "Up")
    time.sleep(0.2)
    found, marked = highlighted_row_marked(p.shot("popup"), rect)
    e2e.check(found, "no highlighted Test pattern item in the Device popup")
    e2e.check(not marked, "Test pattern is checked while nothing is connected")
    p.key("Return")
    e2e.wait_fitted(p, 640, 480, "pattern", timeout=3)
    e2e.check(e2e.picture_moves(p, "moving"), "the chosen pattern does not move")


def test_remove_network_camera_from_the_device_menu(suite):
    """Two network cameras added (in the settings file): File > Device > Remove Network Camera
    lists both; choosing the second takes it out of the settings file, the first stays."""
    config = tempfile.mkdtemp(dir=suite.config)
    folder = os.path.join(config, "Local AppWizard-Generated Applications")
    os.makedirs(folder)
    settings = os.path.join(folder, "TavrelTest.conf")
    with open(settings, "w") as f:
        f.write("[NetworkCameras]\nCount=2\n"
                "1\\Url=rtsp://alice@127.0.0.1:9/a\n1\\Transport=automatic\n1\\LatencyMs=200\n"
                "2\\Url=http://bob@127.0.0.1:9/b\n2\\Transport=automatic\n2\\LatencyMs=200\n")
    p = suite.start("removenetwork", PATTERN, config=config)
    p.wait_main_window()
    e2e.wait_fitted(p, 160, 120, "fitted")
    open_device_popup(p)
    before = p.visible_windows()
    p.xdotool("key", "--clearmodifiers", "r")  # the Remove Network Camera submenu
    e2e.wait_for(lambda: p.visible_windows() - before, 3, "the Remove Network Camera submenu to open")
    time.sleep(0.2)
    p.shot("remove-submenu")
    p.key("Down", "Return")  # its second item: bob's camera

    def text():
        with open(settings) as f:
            return f.read()
    e2e.wait_for(lambda: "bob@" not in text(), 3, "the removed camera to leave the settings file")
    e2e.check("rtsp://alice@127.0.0.1:9/a" in text(), "the other camera left the settings file too")
    e2e.check(not p.exited(), "the program ended")
    e2e.check(e2e.picture_moves(p, "moving"), "the pattern does not move after the removal")
