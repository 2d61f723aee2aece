#!/usr/bin/env python3
"""End-to-end cases of the real program on Wayland, under weston's headless backend.

Starts a private weston (headless backend, pixman renderer, its own XDG_RUNTIME_DIR) and runs
build/default/app/tavreltest (or $TAVRELTEST_BIN) there with no DISPLAY, on the built-in test
pattern. Wayland has no way for one client to type into another, so the program's menus are
driven through the accessibility bus (AT-SPI), which presses the same menu actions a user's
click does; the pictures come from weston's screenshooter. Run it inside a D-Bus session
(scripts/test-e2e runs it under dbus-run-session) with the system Python, which has the AT-SPI
bindings (python3-gi, gir1.2-atspi-2.0). Screenshots are kept in build/e2e-shots/wayland-*.
Prints "N passed, M failed" last; exit status 1 when anything failed. E2E_CASES (a regular
expression) picks the cases whose names it finds.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  (the helpers of the X11 suite: pictures, checks, waiting)
from e2e import Failure, check, wait_for  # noqa: E402

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PROGRAM = e2e.PROGRAM
SHOTS = e2e.SHOTS
CAPTION = e2e.CAPTION
PATTERN = ["--device", "pattern:320x240x24"]
CYAN = b"\x00\xff\xff"


class Weston:
    """A headless weston on a private runtime directory."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="tavreltest-wl-")
        os.chmod(self.runtime, 0o700)
        self.socket = "wayland-tavreltest"
        self.process = None
        self.log = None

    def start(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["XDG_RUNTIME_DIR"] = self.runtime
        env["XDG_CONFIG_HOME"] = self.runtime  # no user weston.ini
        self.log = open(os.path.join(SHOTS, "wayland-weston.log"), "w")
        # --debug offers the screenshooter protocol to clients.
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1280", "--height=1024",
             "--idle-time=0", "--debug", "--socket=" + self.socket],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(lambda: self.process.poll() is not None or os.path.exists(os.path.join(self.runtime, self.socket)),
                 10, "weston's socket")
        check(self.process.poll() is None, "weston ended at start (see wayland-weston.log)")
        time.sleep(0.5)  # the desktop shell's panel and background

    def env(self, **extra):
        env = dict(os.environ)
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "TAVRELTEST_DEVICE", "TAVRELTEST_TRACE_STARTUP",
                     "TAVRELTEST_SHM", "TAVRELTEST_VERBOSE"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = self.runtime
        env["WAYLAND_DISPLAY"] = self.socket
        env.update(extra)
        return env

    def stop(self):
        e2e.stop_process(self.process)
        if self.log:
            self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def screenshot(weston, label):
    """The whole output as a Picture, kept as wayland-LABEL.png."""
    work = tempfile.mkdtemp(dir=weston.runtime)
    subprocess.run(["weston-screenshooter"], env=weston.env(), cwd=work, capture_output=True, timeout=15, check=True)
    names = os.listdir(work)
    check(len(names) == 1, "weston-screenshooter wrote %r" % names)
    path = os.path.join(SHOTS, "wayland-%s.png" % label)
    # Pixels a client left transparent come out transparent: flattened onto white they show as
    # nothing of the window's own (a compositor on a desktop blends them with what lies beneath).
    subprocess.run(["convert", os.path.join(work, names[0]), "-background", "white", "-flatten", path], check=True)
    shutil.rmtree(work)
    return e2e.Picture(path)


# ------------------------------------------------------------------------------------------------
# The accessibility tree


def children(node):
    out = []
    try:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                out.append(child)
    except GLib.Error:
        pass
    return out


def name_of(node):
    try:
        return node.get_name() or ""
    except GLib.Error:
        return ""


def find(node, predicate, depth=12):
    """The first node below `node` (breadth first) that `predicate` accepts, or None."""
    level = [node]
    for _ in range(depth):
        following = []
        for n in level:
            for child in children(n):
                if predicate(child):
                    return child
                following.append(child)
        level = following
    return None


def fresh(node):
    """`node` with what the accessibility library remembers of it and below forgotten: a program
    that just started, or a window that just opened, may not have reached that memory yet."""
    try:
        node.clear_cache()
    except GLib.Error:
        pass
    return node


def application(pid):
    desktop = fresh(Atspi.get_desktop(0))
    for app in children(desktop):
        try:
            if app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def press(node, wait=True):
    """Does a node's first action (Press, ShowMenu). With wait=False the call does not wait for
    the program's answer: a command that runs a modal loop (a dialog) answers only once it ends."""
    if not wait:
        Atspi.set_timeout(300, -1)
    try:
        node.do_action(0)
    except GLib.Error:
        if wait:
            raise
    finally:
        Atspi.set_timeout(-1, -1)


class Program:
    def __init__(self, weston, args, name, **env):
        self.name = name
        self.log_path = os.path.join(SHOTS, "wayland-%s.log" % name)
        self.log = open(self.log_path, "w")
        self.config = tempfile.mkdtemp(dir=weston.runtime)
        environment = weston.env(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_CONFIG_HOME=self.config,
                                 HOME=self.config, **env)
        self.process = subprocess.Popen([PROGRAM] + args, env=environment, stdout=self.log, stderr=subprocess.STDOUT)
        self.app = None

    def window(self, title, timeout=30):
        """The accessible of the program's top-level window called `title`."""
        def search():
            if self.process.poll() is not None:
                raise Failure("program ended early with status %d" % self.process.returncode)
            self.app = self.app or application(self.process.pid)
            if self.app is None:
                return None
            for top in children(fresh(self.app)):
                if name_of(top) == title:
                    return top
            return None
        return wait_for(search, timeout, "a window named %r" % title, interval=0.1)

    def has_window(self, title):
        return self.app is not None and any(name_of(top) == title for top in children(fresh(self.app)))

    def menu_item(self, path):
        """The menu item at `path` (["View", "Image Processor", "Pause"]) of the main window."""
        node = self.window(CAPTION)
        for part in path:
            node = find(node, lambda n, p=part: name_of(n).split("\t")[0] == p and
                        n.get_role() == Atspi.Role.MENU_ITEM)
            check(node is not None, "no menu item %r on the way to %r" % (part, path))
        return node

    def log_text(self):
        self.log.flush()
        return open(self.log_path).read()

    def stop(self):
        e2e.stop_process(self.process)
        self.log.close()


def picture_box(picture):
    """Where the test picture is on the screen: (left, top) of its cyan bar, found by its exact
    colour (the pattern's bar is at columns [2w/8, 3w/8), rows [0, 3h/4))."""
    for y in range(picture.height):
        row = picture.data[y * picture.width * 3:(y + 1) * picture.width * 3]
        at = row.find(CYAN)
        while at >= 0 and at % 3:
            at = row.find(CYAN, at + 1)
        if at >= 0:
            return at // 3, y
    return None


def picture_region(picture, box, w=320, h=240):
    """The pixels of a w x h test picture whose cyan bar starts at `box`."""
    left, top = box[0] - 2 * w // 8, box[1]
    return bytes(b for row in picture.region(left, top, w, h) for q in row for b in q)


# ------------------------------------------------------------------------------------------------
# The cases


class Suite(e2e.CaseRunner):
    PREFIX = "wayland."

    def __init__(self):
        super().__init__()
        self.weston = Weston()

    def start(self, name, args=PATTERN, **env):
        program = Program(self.weston, args, name, **env)
        self.programs.append(program)
        return program

    def live_picture(self, label):
        """Waits for the test picture on the screen and answers where it is."""
        def shown():
            return picture_box(screenshot(self.weston, label))
        return wait_for(shown, 10, "the test picture on the screen", interval=0.3)

    def picture_changes(self, box, label, timeout=3):
        first = picture_region(screenshot(self.weston, label + "-a"), box)

        def differs():
            return picture_region(screenshot(self.weston, label + "-b"), box) != first
        try:
            wait_for(differs, timeout, "the picture to change", interval=0.2)
            return True
        except Failure:
            return False

    def picture_frozen(self, box, label):
        first = picture_region(screenshot(self.weston, label + "-a"), box)
        time.sleep(0.8)
        return picture_region(screenshot(self.weston, label + "-b"), box) == first

    def test_main_window_menus_and_exit(self):
        p = self.start("main")
        p.window(CAPTION)
        box = self.live_picture("main")
        check(self.picture_changes(box, "live"), "the picture on Wayland does not move")

        # View > Image Processor > Pause freezes the picture; Viewer brings it back.
        press(p.menu_item(["View", "Image Processor", "Pause"]))
        time.sleep(0.3)
        check(self.picture_frozen(box, "paused"), "Pause does not freeze the picture")
        press(p.menu_item(["View", "Image Processor", "Viewer"]))
        check(self.picture_changes(box, "resumed"), "Viewer does not resume the picture")

        # Help > About opens the About box (a modal dialog); OK closes it.
        press(p.menu_item(["Help", "About TavrelTest..."]), wait=False)
        about = p.window("About TavrelTest", timeout=5)
        time.sleep(0.3)
        screenshot(self.weston, "about")
        ok = find(about, lambda n: name_of(n) == "OK" and n.get_role() == Atspi.Role.PUSH_BUTTON)
        check(ok is not None, "the About box has no OK button")
        press(ok, wait=False)
        wait_for(lambda: not p.has_window("About TavrelTest"), 5, "the About box to close")

        # The File menu opens as a popup on the screen, and its Exit ends the program with 0.
        before = screenshot(self.weston, "before-file-menu")
        press(p.menu_item(["File"]))
        time.sleep(0.5)
        opened = screenshot(self.weston, "file-menu")
        changed = sum(1 for i in range(0, len(opened.data), 3 * 97) if opened.data[i:i + 3] != before.data[i:i + 3])
        check(changed > 20, "the File menu did not appear (%d sampled pixels changed)" % changed)
        press(p.menu_item(["File", "Exit"]), wait=False)
        wait_for(lambda: p.process.poll() is not None, 5, "the program to end")
        check(p.process.returncode == 0, "exit status %d" % p.process.returncode)
        log = p.log_text()
        check("Qt" not in log and "qt." not in log and "wayland" not in log.lower(),
              "the toolkit talked on stderr: %r" % log)

    def test_picture_goes_through_the_backing_store(self):
        # No X server to take the picture from shared memory: the toolkit's way, said once.
        p = self.start("present", TAVRELTEST_VERBOSE="1")
        p.window(CAPTION)
        box = self.live_picture("present")
        check(self.picture_changes(box, "present-live"), "the picture on Wayland does not move")
        lines = [line for line in p.log_text().splitlines() if "the picture " in line]
        check(lines == ["tavreltest: the picture goes through the toolkit's backing store: the display is not X11 "
                        "(wayland)"], "the way the picture is shown: %r" % lines)

    def test_scene_window_or_its_error(self):
        p = self.start("scene")
        p.window(CAPTION)
        self.live_picture("scene-main")
        press(p.menu_item(["View", "Initialize Window"]))

        def outcome():
            if p.has_window("Name of Project"):
                return "window"
            if p.has_window("ERROR"):
                return "error"
            return None
        what = wait_for(outcome, 10, "the scene window or its error box", interval=0.2)
        time.sleep(1.0)
        shot = screenshot(self.weston, "scene-" + what)
        if what == "window":
            # A lit relief has thousands of distinct coloured shades; the desktop, the main window's
            # flat bars and an empty (white or black) scene window have fewer than a hundred.
            shades = {shot.data[i:i + 3] for i in range(0, len(shot.data), 3)
                      if max(shot.data[i:i + 3]) - min(shot.data[i:i + 3]) > 40}
            check(len(shades) > 1000, "the scene window shows no relief (%d coloured shades)" % len(shades))
            # Around the relief the window is the scene's black background, not what lies beneath.
            black = sum(1 for i in range(0, len(shot.data), 3) if shot.data[i:i + 3] == b"\x00\x00\x00")
            check(black > 150000, "the scene window's background is not black (%d black pixels)" % black)
            print("     the scene window opened on Wayland", flush=True)
        else:
            box = find(p.window("ERROR"), lambda n: "PixelFormat" in name_of(n) or "GL" in name_of(n))
            check(box is not None, "the ERROR box names no pixel-format or GL failure")
            print("     the scene window reported: %s" % name_of(box), flush=True)
            ok = find(p.window("ERROR"), lambda n: n.get_role() == Atspi.Role.PUSH_BUTTON)
            press(ok, wait=False)
        check(p.process.poll() is None, "the program ended")
        press(p.menu_item(["File", "Exit"]), wait=False)
        wait_for(lambda: p.process.poll() is not None, 5, "the program to end")
        check(p.process.returncode == 0, "exit status %d" % p.process.returncode)
        # Placing the scene window at (0, 0) is not for a Wayland client to do: nothing is said.
        toolkit = [line for line in p.log_text().splitlines() if "qt." in line or "wayland" in line.lower()]
        check(not toolkit, "the toolkit talked on stderr: %r" % toolkit)

    def test_no_compositor_is_one_line(self):
        for extra in ({"WAYLAND_DISPLAY": "wayland-nobody"},
                      {"WAYLAND_DISPLAY": "wayland-nobody", "QT_QPA_PLATFORM": "wayland"},
                      {"QT_QPA_PLATFORM": "wayland", "XDG_RUNTIME_DIR": ""}):
            env = self.weston.env(**extra)
            if not env["XDG_RUNTIME_DIR"]:
                del env["XDG_RUNTIME_DIR"]
            r = e2e.run([PROGRAM] + PATTERN, env=env, timeout=15, check_status=False)
            check(r.returncode == 1, "%r: exit status %d, not 1" % (extra, r.returncode))
            lines = r.stderr.strip().splitlines()
            check(len(lines) == 1 and lines[0].startswith("tavreltest: cannot open a display: ") and
                  "Wayland" in lines[0], "%r: stderr %r is not one line about the display" % (extra, r.stderr))

    def run(self):
        os.makedirs(SHOTS, exist_ok=True)
        check(os.access(PROGRAM, os.X_OK), "no program at %s (build the default preset first)" % PROGRAM)
        check(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "no D-Bus session (run it under dbus-run-session)")
        Atspi.get_desktop(0)  # starts the accessibility bus before any program looks for it
        self.weston.start()
        print("weston (headless) on %s, screenshots in %s/wayland-*" % (self.weston.socket, SHOTS), flush=True)
        try:
            self.run_cases(self.own_cases())
        finally:
            self.weston.stop()
        return self.summary()


def main():
    suite = Suite()
    return e2e.run_suite(suite, "wayland", suite.weston.stop)


if __name__ == "__main__":
    sys.exit(main())
