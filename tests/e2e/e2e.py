#!/usr/bin/env python3
"""End-to-end tests of the real program under a private Xvfb.

Starts its own X server on a free display, runs build/default/app/tavreltest (or $TAVRELTEST_BIN)
on the built-in test pattern with fresh per-user settings, drives it with xdotool (keyboard,
menus through their Alt mnemonics), and checks screenshots (ImageMagick `import`) pixel by pixel.
Screenshots are kept in build/e2e-shots/. Prints "N passed, M failed" last; exit status 1 when
anything failed. E2E_CASES (a regular expression) picks the cases whose names it finds.

With --window-manager openbox the same cases run with openbox managing the private Xvfb's windows
(frames with title bars, its own placement), as on a desktop; screenshots then go to
build/e2e-shots/openbox/. With --no-shm the Xvfb runs without its shared-memory extension
(MIT-SHM), so the program shows its picture through the toolkit's backing store; screenshots then
go to build/e2e-shots/no-shm/.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAM = os.environ.get("TAVRELTEST_BIN", os.path.join(ROOT, "build", "default", "app", "tavreltest"))
SHOTS = os.environ.get("TAVRELTEST_SHOTS", os.path.join(ROOT, "build", "e2e-shots"))
WINDOW_MANAGER = None  # "openbox" with --window-manager openbox
SHM = True  # the Xvfb has MIT-SHM (not with --no-shm)
CAPTION = "Untitled - TavrelTest"
SCREEN = (1280, 1024)  # the private Xvfb's screen
NOTICE_GREY_MAX_SPREAD = 8  # grey text: R, G and B within this of each other


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(predicate, timeout, what, interval=0.05):
    """Polls predicate() until it answers something true; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def run(args, env=None, timeout=10, check_status=True):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    if check_status and result.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(args), result.returncode, result.stderr.strip()))
    return result


def stop_process(process):
    """Ends `process` (a Popen, or None) if it still runs: SIGTERM, then SIGKILL after 5 s."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# ------------------------------------------------------------------------------------------------
# The X server


class XServer:
    def __init__(self):
        self.display = None
        self.process = None
        self.window_manager = None
        self.wm_home = None

    def start(self):
        for number in range(99, 160):
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
                continue
            display = ":%d" % number
            process = subprocess.Popen(
                ["Xvfb", display, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp", "-noreset"] +
                ([] if SHM else ["-extension", "MIT-SHM"]), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                if process.poll() is not None:
                    break  # lost the race for this number: try the next one
                if subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode == 0:
                    self.display, self.process = display, process
                    return
                time.sleep(0.05)
            if process.poll() is None:
                process.kill()
            process.wait()
        raise Failure("could not start Xvfb on a free display")

    def start_window_manager(self, name):
        """Starts `name` (openbox) on this display, with its default settings, and waits until it
        manages the screen (it has set _NET_SUPPORTING_WM_CHECK on the root window)."""
        self.wm_home = tempfile.mkdtemp(prefix="tavreltest-wm-")
        env = dict(os.environ, DISPLAY=self.display, HOME=self.wm_home, XDG_CONFIG_HOME=self.wm_home)
        self.window_manager = subprocess.Popen([name, "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                               stderr=open(os.path.join(SHOTS, name + ".log"), "w"))

        def managing():
            if self.window_manager.poll() is not None:
                raise Failure("%s ended at start (see %s.log)" % (name, name))
            r = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, check_status=False)
            return "window id" in r.stdout
        wait_for(managing, 10, "%s to manage the screen" % name)

    def stop(self):
        stop_process(self.window_manager)
        if self.wm_home:
            shutil.rmtree(self.wm_home, ignore_errors=True)
        stop_process(self.process)


# ------------------------------------------------------------------------------------------------
# Pictures: screenshots read as raw RGB through ImageMagick (no Python imaging package needed).


class Picture:
    def __init__(self, path):
        raw = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        # P6\n<w> <h>\n255\n<data>
        fields = []
        pos = 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not raw[pos:pos + 1].isspace():
                pos += 1
            fields.append(raw[start:pos])
        pos += 1
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = raw[pos:]
        self.path = path

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        return [[self.pixel(x + i, y + j) for i in range(w)] for j in range(h)]


def luma(p):
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) // 1000


# ------------------------------------------------------------------------------------------------
# The program under test


class Program:
    def __init__(self, env, args, name, preexec_fn=None):
        self.env = env
        self.name = name
        self.log = open(os.path.join(SHOTS, name + ".log"), "w")
        self.process = subprocess.Popen([PROGRAM] + args, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        preexec_fn=preexec_fn)
        self.wid = None

    def xdotool(self, *args, check_status=True):
        return run(["xdotool"] + list(args), env=self.env, check_status=check_status)

    def find_window(self, name, timeout=10):
        def search():
            if self.process.poll() is not None:
                raise Failure("program ended early with status %d" % self.process.returncode)
            r = self.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.process.pid), "--name",
                             "^%s$" % name, check_status=False)
            ids = r.stdout.split()
            return ids[0] if ids else None
        return wait_for(search, timeout, "a window named %r" % name)

    def wait_main_window(self):
        self.wid = self.find_window(CAPTION)
        self.focus()
        return self.wid

    def focus(self):
        self.xdotool("windowfocus", "--sync", self.wid)

    def visible_windows(self):
        """The mapped top-level windows of the screen, menus (override-redirect popups) included."""
        out = run(["xwininfo", "-root", "-children"], env=self.env).stdout
        ids = [line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")]
        mapped = set()
        for wid in ids:
            info = run(["xwininfo", "-id", wid], env=self.env, check_status=False).stdout
            if "Map State: IsViewable" in info:
                mapped.add(wid)
        return mapped

    def key(self, *keys):
        """Presses keys one after another. After a key that opens a menu (Alt+letter) or a
        submenu (Right) it waits for the popup to be on screen, so that the next key reaches it."""
        for k in keys:
            opens_popup = k.startswith("alt+") or k == "Right"
            before = self.visible_windows() if opens_popup else None
            self.xdotool("key", "--clearmodifiers", k)
            if opens_popup:
                wait_for(lambda: self.visible_windows() - before, 3, "a menu to open after %s" % k)
            else:
                time.sleep(0.05)

    def geometry(self, wid=None):
        """(x, y, width, height) of a window on the screen."""
        out = run(["xwininfo", "-id", wid or self.wid], env=self.env).stdout
        values = {}
        for line in out.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                values["Height"])

    def frame_extents(self, wid=None):
        """(left, right, top, bottom): the window manager's frame around a window, title bar in
        `top`; zeros when no window manager frames it."""
        r = run(["xprop", "-id", wid or self.wid, "_NET_FRAME_EXTENTS"], env=self.env, check_status=False)
        if "=" not in r.stdout:
            return (0, 0, 0, 0)
        return tuple(int(v) for v in r.stdout.split("=")[1].split(","))

    def window_name(self):
        return self.xdotool("getwindowname", self.wid).stdout.strip()

    def shot(self, label):
        path = os.path.join(SHOTS, "%s-%s.png" % (self.name, label))
        run(["import", "-window", "root", path], env=self.env, timeout=15)
        return Picture(path)

    def window_pixels(self, label):
        """Screenshot cropped to the main window: a Picture of the window alone."""
        x, y, w, h = self.geometry()
        full = self.shot(label)
        path = full.path[:-4] + "-window.png"
        subprocess.run(["convert", full.path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], check=True)
        return Picture(path)

    def exited(self):
        return self.process.poll() is not None

    def stop(self):
        stop_process(self.process)
        self.log.close()


def picture_layout(window, w, h):
    """Where a w x h test picture sits in a screenshot of the main window, and how large the view's
    client area around it is. The cyan bar (picture columns [2w/8, 3w/8), rows [0, 3h/4)) is found
    by its exact colour; the view's border is as wide on every side as on the left. Answers a dict
    with the picture's left/top and the client area's width/height, or None with no picture."""
    xs, ys = [], []
    for y in range(window.height):
        row = window.data[y * window.width * 3:(y + 1) * window.width * 3]
        start = row.find(b"\x00\xff\xff")
        while start >= 0:
            if start % 3 == 0:
                xs.append(start // 3)
                ys.append(y)
                break
            start = row.find(b"\x00\xff\xff", start + 1)
        last = row.rfind(b"\x00\xff\xff")
        while last >= 0 and last % 3 != 0:
            last = row.rfind(b"\x00\xff\xff", 0, last)
        if last >= 0:
            xs.append(last // 3)
    if not xs:
        return None
    left = min(xs) - 2 * w // 8
    top = min(ys)
    border = left
    return {"left": left, "top": top, "menu": top - border, "bar_width": max(xs) - min(xs) + 1,
            "bar_height": max(ys) - min(ys) + 1,
            "client_width": window.width - 2 * border, "client_height": window.height - top - border}


def fitted(program, w, h, label):
    """The layout when the main window shows a w x h picture in a client area of exactly that size."""
    window = program.window_pixels(label)
    layout = picture_layout(window, w, h)
    if layout is None or layout["bar_width"] != w // 8 or layout["bar_height"] != 3 * h // 4:
        return None
    if (layout["client_width"], layout["client_height"]) != (w, h):
        return None
    layout["window"] = window
    return layout


def wait_fitted(program, w, h, label, timeout=5):
    def describe():
        window = program.window_pixels(label + "-last")
        return picture_layout(window, w, h)
    try:
        return wait_for(lambda: fitted(program, w, h, label), timeout, "a %dx%d client area" % (w, h), interval=0.1)
    except Failure as error:
        raise Failure("%s (last seen: %r)" % (error, describe())) from None


def picture_moves(program, label, timeout=3):
    """True when two screenshots of the window taken after one another differ."""
    first = program.window_pixels(label + "-a")

    def differs():
        second = program.window_pixels(label + "-b")
        return second.data != first.data
    try:
        wait_for(differs, timeout, "the picture to change", interval=0.15)
        return True
    except Failure:
        return False


def picture_frozen(program, label, span=0.8):
    """True when the window shows the same picture over `span` seconds (several 100 ms ticks)."""
    first = program.window_pixels(label + "-a")
    time.sleep(span)
    second = program.window_pixels(label + "-b")
    return second.data == first.data


def menu_item_lines(picture, rect):
    """The text lines of a popup menu in a screenshot, top to bottom, as (top row, bottom row,
    darkest luma). Rows that differ from the menu's background almost all the way across (the
    separators and the highlighted item) end a line and belong to none."""
    x0, y0, w, h = rect
    counts = {}
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            q = picture.pixel(x, y)
            counts[q] = counts.get(q, 0) + 1
    background = luma(max(counts, key=counts.get))
    lines, current = [], None
    for y in range(y0 + 2, y0 + h - 2):
        values = [luma(picture.pixel(x, y)) for x in range(x0 + 3, x0 + w - 3)]
        dark = [v for v in values if abs(v - background) > 40]
        if dark and len(dark) < 0.6 * len(values):
            if current is None:
                current = [y, y, min(dark)]
            else:
                current[1], current[2] = y, min(current[2], min(dark))
            continue
        if current is not None:
            lines.append(tuple(current))
            current = None
    if current is not None:
        lines.append(tuple(current))
    return [line for line in lines if line[1] - line[0] >= 4]


def file_menu_states(program, label):
    """Opens File, highlights its last item (Exit), and answers for the other text lines (Save
    As, Format, Source, Recent File) whether each looks enabled (dark text) or greyed. The Device
    popup between Source and Recent File is always enabled and left out of the answer."""
    before = program.visible_windows()
    program.key("alt+f", "Up")
    popups = program.visible_windows() - before
    check(len(popups) == 1, "not one menu opened: %r" % popups)
    rect = program.geometry(popups.pop())
    time.sleep(0.15)  # the highlight moves to Exit
    lines = menu_item_lines(program.shot(label), rect)
    program.key("Escape")
    check(len(lines) == 5, "File menu shows %d text lines besides Exit, not 5: %r" % (len(lines), lines))
    states = ["enabled" if line[2] < 100 else "greyed" if line[2] >= 120 else "unclear" for line in lines]
    check(states[3] == "enabled", "the Device popup is not enabled: %r" % states)
    return states[:3] + states[4:]


def image_processor_checks(program, label):
    """Opens View > Image Processor, highlights its last item, and answers for the other four
    (Pause, Viewer, Simple edge detector, Simple motion detector) whether a check mark is shown
    in the margin left of the text."""
    before = program.visible_windows()
    program.key("alt+v", "Right", "Up")
    popups = [program.geometry(w) for w in program.visible_windows() - before]
    check(len(popups) == 2, "View and Image Processor are not both open: %r" % popups)
    x0, y0, w, h = max(popups)  # the submenu opens right of View
    time.sleep(0.15)
    picture = program.shot(label)
    lines = menu_item_lines(picture, (x0, y0, w, h))
    program.key("Escape", "Escape")
    check(len(lines) == 4, "Image Processor shows %d text lines besides the last, not 4: %r" % (len(lines), lines))
    background = luma(picture.pixel(x0 + w - 4, y0 + h // 2))
    marks = []
    for top, bottom, _ in lines:
        margin = [luma(picture.pixel(x, y)) for y in range(top, bottom + 1) for x in range(x0 + 3, x0 + 24)]
        marks.append(sum(1 for v in margin if abs(v - background) > 60) >= 6)
    return marks


# ------------------------------------------------------------------------------------------------
# The tests


class CaseRunner:
    """Runs cases one by one: each passes or fails alone, and the programs it started are
    stopped after it. Cases print as "PASS <prefix><name>" or "FAIL <prefix><name> <why>"."""
    PREFIX = ""

    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.programs = []

    def case(self, name, function):
        started = time.monotonic()
        label = self.PREFIX + name
        try:
            function()
            self.passed += 1
            print("PASS %-40s %.1f s" % (label, time.monotonic() - started), flush=True)
        except Exception as error:  # noqa: BLE001: any error fails this case only
            self.failed += 1
            print("FAIL %-40s %s" % (label, error), flush=True)
            if not isinstance(error, Failure):
                traceback.print_exc()
        finally:
            for program in self.programs:
                program.stop()
            self.programs = []

    def run_cases(self, cases):
        """Runs the (name, function) pairs whose names E2E_CASES (a regular expression) finds."""
        wanted = re.compile(os.environ.get("E2E_CASES", ""))
        for name, function in cases:
            if wanted.search(name):
                self.case(name, function)

    def own_cases(self):
        """This suite's methods named test_*, by name."""
        return [(n[5:], getattr(self, n)) for n in sorted(dir(self)) if n.startswith("test_")]

    def summary(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 0 if self.failed == 0 else 1


def run_suite(suite, what, stop):
    """Runs suite.run() with SIGTERM as an interrupt; a setup failure counts as one failed case.
    `stop` ends what the suite started when it is interrupted or fails to set up."""
    def interrupted(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupted)
    try:
        return suite.run()
    except Failure as error:
        print("%s setup failed: %s" % (what, error))
        print("0 passed, 1 failed")
        stop()
        return 1
    except KeyboardInterrupt:
        stop()
        return 1


class Suite(CaseRunner):
    def __init__(self):
        super().__init__()
        self.xserver = XServer()
        self.config = tempfile.mkdtemp(prefix="tavreltest-e2e-")

    def env(self, config=None, **extra):
        env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "TAVRELTEST_DEVICE", "WAYLAND_DISPLAY", "TAVRELTEST_TRACE_STARTUP",
                     "TAVRELTEST_SHM", "TAVRELTEST_VERBOSE"):
            env.pop(name, None)
        env["DISPLAY"] = self.xserver.display
        env["XDG_CONFIG_HOME"] = config or self.config
        env["HOME"] = config or self.config
        env.update(extra)
        return env

    def start(self, name, args, config=None, **extra):
        """Starts the program; each start gets fresh per-user settings unless `config` names a
        settings folder to share. `extra`: more environment variables."""
        program = Program(self.env(config or tempfile.mkdtemp(dir=self.config), **extra), args, name)
        self.programs.append(program)
        return program

    # -- command line, no window needed

    def test_command_line(self):
        env = self.env()
        r = run([PROGRAM, "--version"], env=env)
        check(r.stdout == "TavrelTest 1.0.0.1\n", "--version printed %r" % r.stdout)
        r = run([PROGRAM, "--help"], env=env)
        check(r.stdout.startswith("Usage: tavreltest") and "--device" in r.stdout, "--help printed %r" % r.stdout)
        # GNU refusals: one line naming the argument, one pointing at --help, exit 2, no window.
        for args, line in ((["--frobnicate"], "unrecognized option '--frobnicate'"),
                           (["-x"], "unrecognized option '-x'"),
                           (["-q", "--device", "pattern"], "unrecognized option '-q'"),
                           (["--measure", "1", "--device", "pattern", "stray"], "extra operand 'stray'"),
                           (["--measure", "1e-300", "--device", "pattern"],
                            "--measure 1e-300: too short to measure anything; the shortest is 0.1 s, "
                            "one grab period of the view")):
            r = run([PROGRAM] + args, env=env, check_status=False)
            want = "tavreltest: %s\nTry 'tavreltest --help' for more information.\n" % line
            check(r.returncode == 2 and r.stderr == want and r.stdout == "",
                  "%s: exit status %d, stdout %r, stderr %r" % (" ".join(args), r.returncode, r.stdout, r.stderr))
        check(run([PROGRAM, "--vers"], env=env).stdout == "TavrelTest 1.0.0.1\n", "--vers is not --version")
        # A report that can not be written is an error: standard output full, or closed.
        for redirect, reason in ((">/dev/full", "No space left on device"), (">&-", "Bad file descriptor")):
            r = run(["sh", "-c", '"$0" --measure 0.3 --device pattern --json ' + redirect, PROGRAM], env=env,
                    check_status=False)
            want = "tavreltest: --measure: cannot write the report: %s\n" % reason
            check(r.returncode == 1 and r.stderr == want,
                  "--measure %s: exit status %d, stderr %r" % (redirect, r.returncode, r.stderr))
        r = run([PROGRAM, "--list-devices", "--json"], env=env)
        listed = json.loads(r.stdout)
        check(listed["schema"] == 1 and isinstance(listed["devices"], list), "--list-devices --json: %r" % r.stdout)
        r = run([PROGRAM, "--measure", "0.3", "--device", "pattern:160x120x24", "--json"], env=env)
        report = json.loads(r.stdout)
        check(report["schema"] == 1 and report["device"]["path"] == "pattern:160x120x24" and
              report["formats"][0]["pixel_format"] == {"fourcc": "BGR3", "description": "24-bit BGR 8-8-8"},
              "--measure --json: %r" % r.stdout)
        r = run([PROGRAM, "--device"], env=env, check_status=False)
        check(r.returncode == 2 and "--device" in r.stderr, "--device without a value: %d %r" % (r.returncode, r.stderr))
        check(run([PROGRAM, "-V"], env=env).stdout == "TavrelTest 1.0.0.1\n", "-V is not --version")
        check(run([PROGRAM, "-h"], env=env).stdout == run([PROGRAM, "--help"], env=env).stdout, "-h is not --help")
        r = run([PROGRAM, "--list-devices"], env=env)
        if not any(n.startswith("video") for n in os.listdir("/dev")):
            check(r.stdout == "" and r.stderr == "no video capture devices found\n",
                  "--list-devices without a camera: stdout %r, stderr %r" % (r.stdout, r.stderr))
        else:
            for line in r.stdout.splitlines():
                fields = line.split("\t")
                # path, card, by-id path or "-", and why not for a device that can not be used now
                check(len(fields) in (3, 4) and fields[0].startswith("/dev/video"), "--list-devices line %r" % line)

    def test_device_path_argument(self):
        # A device path given like a document is the device: noted on stderr, never opened as a
        # document nor added to the recent-file list.
        config = tempfile.mkdtemp(dir=self.config)
        p = self.start("devicearg", ["/dev/video63"], config=config)
        p.wait_main_window()
        check(p.window_name() == CAPTION, "caption %r: the device was opened as a document" % p.window_name())
        p.key("alt+f", "Up", "Return")  # Exit
        wait_for(p.exited, 5, "the program to end")
        log = open(p.log.name).read()
        check("/dev/video63 is a video device, not a document: using it as --device /dev/video63" in log,
              "no note on stderr: %r" % log)
        settings = os.path.join(config, "Local AppWizard-Generated Applications", "TavrelTest.conf")
        check(not os.path.exists(settings) or "video63" not in open(settings).read(),
              "the device went into the recent-file list")

    def test_no_camera_hint(self):
        if any(n.startswith("video") for n in os.listdir("/dev")):
            return  # this machine has video devices: the hint is not due
        p = self.start("nocamera", [])
        p.wait_main_window()
        time.sleep(0.3)
        log = open(p.log.name).read()
        check("start it with --device pattern" in log, "no hint about the test pattern on stderr: %r" % log)

    def test_no_display(self):
        env = self.env()
        del env["DISPLAY"]
        r = run([PROGRAM, "--device", "pattern"], env=env, check_status=False, timeout=15)
        check(r.returncode > 0, "no DISPLAY: exit status %d (want > 0, no signal)" % r.returncode)
        check("display" in r.stderr.lower(), "no DISPLAY: stderr %r names no display" % r.stderr)

    def test_unreachable_display(self):
        # A display that is set but where no server answers.
        env = self.env()
        free = next(n for n in range(170, 260) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        env["DISPLAY"] = ":%d" % free
        r = run([PROGRAM, "--device", "pattern"], env=env, check_status=False, timeout=15)
        check(r.returncode > 0, "unreachable DISPLAY: exit status %d (want > 0, no signal)" % r.returncode)
        check("display" in r.stderr.lower(), "unreachable DISPLAY: stderr %r names no display" % r.stderr)

    def test_wayland_without_compositor_falls_back_to_x(self):
        # WAYLAND_DISPLAY names a compositor that is not there, DISPLAY an X server (as XWayland
        # is on a Wayland desktop): the program opens on X.
        runtime = tempfile.mkdtemp(dir=self.config)
        os.chmod(runtime, 0o700)
        program = Program(self.env(tempfile.mkdtemp(dir=self.config), WAYLAND_DISPLAY="wayland-nobody",
                                   XDG_RUNTIME_DIR=runtime), ["--device", "pattern:160x120x24"], "wayland-fallback")
        self.programs.append(program)
        program.wait_main_window()
        wait_fitted(program, 160, 120, "fitted")
        log = open(program.log.name).read()
        check(log == "", "the fallback was not silent: %r" % log)

    # -- the running program

    def test_window_fits_frame(self):
        p = self.start("fit160", ["--device", "pattern:160x120x24"])
        p.wait_main_window()
        check(p.window_name() == CAPTION, "caption %r" % p.window_name())
        layout = wait_fitted(p, 160, 120, "fitted")
        window, left, top = layout["window"], layout["left"], layout["top"]
        check(layout["menu"] >= 10, "no menu bar above the picture (%d rows)" % layout["menu"])
        # The menu bar shows its titles: dark text pixels on a light bar.
        bar = [luma(q) for row in window.region(0, 0, window.width, layout["menu"]) for q in row]
        check(min(bar) < 100 and max(bar) > 150, "the menu bar shows no text")
        # The picture's corners: the counter box at the top left, the ramp's ends at the bottom.
        check(luma(window.pixel(left, top)) < 16, "top-left pixel is not the counter box's black")
        check(min(window.pixel(left + 159, top + 119)) > 240, "bottom-right pixel is not the ramp's white")
        check(luma(window.pixel(left, top + 119)) < 16, "bottom-left pixel is not the ramp's black")
        check(luma(window.pixel(left + 159, top + 80)) < 16, "right column above the ramp is not the black bar")

    def test_pause_and_viewer(self):
        p = self.start("pause", ["--device", "pattern:160x120x24"])
        p.wait_main_window()
        wait_fitted(p, 160, 120, "fitted")
        check(picture_moves(p, "viewer"), "the picture does not move in Viewer mode")
        p.key("alt+v", "Right", "Return")  # View > Image Processor > Pause
        time.sleep(0.3)
        check(picture_frozen(p, "paused"), "Pause does not freeze the picture")
        p.key("alt+v", "Right", "Down", "Return")  # View > Image Processor > Viewer
        check(picture_moves(p, "resumed"), "Viewer does not resume the picture")
        # Ctrl+N: a new document, back in Viewer mode.
        p.key("alt+v", "Right", "Return")
        time.sleep(0.3)
        check(picture_frozen(p, "paused2"), "Pause does not freeze the picture")
        marks = image_processor_checks(p, "checks-paused")
        check(marks == [True, False, False, False], "after Pause the check marks are %r" % marks)
        # Cut, Paste and Next Pane have keys but no handler: they change nothing.
        p.key("ctrl+x", "ctrl+v", "F6")
        check(picture_frozen(p, "paused3") and not p.exited(), "Ctrl+X, Ctrl+V or F6 did something")
        p.key("ctrl+n")
        check(picture_moves(p, "ctrl-n"), "after Ctrl+N the picture does not move again")
        marks = image_processor_checks(p, "checks-new")
        check(marks == [False, True, False, False], "after Ctrl+N the check marks are %r" % marks)
        check(p.window_name() == CAPTION, "caption after New: %r" % p.window_name())

    def test_format_dialog_resizes(self):
        p = self.start("format", ["--device", "pattern:160x120x24"])
        p.wait_main_window()
        wait_fitted(p, 160, 120, "fitted")
        p.key("alt+f", "Down", "Return")  # File > Format... (the item after Save As)
        dialog = wait_for(lambda: self.top_level_other_than(p), 5, "the Format dialog")
        p.shot("dialog")
        self.choose_format(p, dialog, 320, 240)
        wait_fitted(p, 320, 240, "320x240", timeout=1.5)

    def top_level_other_than(self, p):
        r = p.xdotool("search", "--all", "--onlyvisible", "--pid", str(p.process.pid), "--name", ".", check_status=False)
        others = [w for w in r.stdout.split() if w != p.wid]
        return others[0] if others else None

    def choose_format(self, p, dialog, width, height):
        """Picks WIDTHxHEIGHT in the pattern driver's format dialog with the keyboard: the size
        list ("160 x 120", "320 x 240", ...) has the focus when it opens; typing the width selects
        the size that starts with it (a space would open the list), Enter accepts."""
        p.xdotool("windowfocus", "--sync", dialog)
        p.xdotool("type", "--delay", "30", str(width))
        time.sleep(0.2)
        p.shot("dialog-chosen-%dx%d" % (width, height))
        p.key("Return")
        wait_for(lambda: self.top_level_other_than(p) is None, 5, "the Format dialog to close")

    def test_no_device_notice(self):
        p = self.start("nodevice", ["--device", "/nonexistent"])
        p.wait_main_window()
        time.sleep(0.4)  # a few ticks: they must leave the notice alone
        window = p.window_pixels("notice")
        check(not p.exited(), "the program ended")
        # Grey text pixels in a band through the middle of the client area.
        cy = window.height // 2
        band = [q for row in window.region(0, cy - 20, window.width, 40) for q in row]
        background = window.pixel(2, window.height - 3)
        text = [q for q in band if q != background and max(q) - min(q) <= NOTICE_GREY_MAX_SPREAD
                and 40 < q[0] < 200]
        check(len(text) > 200, "no grey notice text in the middle (%d grey pixels)" % len(text))
        grey = set(text)
        xs = [i % window.width for i, q in enumerate(band) if q in grey and 4 <= i % window.width < window.width - 4]
        centre = (min(xs) + max(xs)) / 2
        check(abs(centre - window.width / 2) < 12, "notice not centred: centre %d of %d" % (centre, window.width))
        # File menu: Format and Source are greyed, like the (empty) recent-file item.
        states = file_menu_states(p, "file-menu")
        check(states[3] == "greyed", "the empty recent-file item is not greyed: %r" % states)
        check(states[1:3] == ["greyed", "greyed"], "Format/Source are not greyed: %r" % states)

    def test_format_source_enabled_with_device(self):
        p = self.start("withdevice", ["--device", "pattern:160x120x24"])
        p.wait_main_window()
        wait_fitted(p, 160, 120, "fitted")
        states = file_menu_states(p, "file-menu")
        check(states[3] == "greyed", "the empty recent-file item is not greyed: %r" % states)
        check(states[1:3] == ["enabled", "enabled"], "Format/Source are greyed with a device: %r" % states)

    def test_open_file_and_recent_list(self):
        config = tempfile.mkdtemp(dir=self.config)
        document = os.path.join(config, "first.kel")
        open(document, "w").close()
        p = self.start("open", ["--device", "pattern:160x120x24", document], config=config)
        p.wid = p.find_window("first.kel - TavrelTest")
        p.focus()
        p.key("alt+f", "Up", "Return")  # Exit
        wait_for(p.exited, 5, "the program to end")
        settings = os.path.join(config, "Local AppWizard-Generated Applications", "TavrelTest.conf")
        check(os.path.exists(settings) and document in open(settings).read(),
              "the recent-file list was not kept in %s" % settings)
        # A new run with the same settings lists the file and opens it from the File menu.
        p = self.start("recent", ["--device", "pattern:160x120x24"], config=config)
        p.wait_main_window()
        states = file_menu_states(p, "file-menu")
        check(states[3] == "enabled", "the recent-file item is not enabled: %r" % states)
        p.key("alt+f", "Up", "Up", "Return")  # the recent file, just above Exit
        wait_for(lambda: p.window_name() == "first.kel - TavrelTest", 3, "the document to open")

    def test_about_box(self):
        p = self.start("about", ["--device", "pattern:160x120x24"])
        p.wait_main_window()
        p.key("alt+h", "Return")  # Help > About TavrelTest...
        about = p.find_window("About TavrelTest", timeout=5)
        time.sleep(0.2)
        p.shot("open")
        p.xdotool("windowfocus", "--sync", about)
        p.key("Return")  # OK is the default button
        wait_for(lambda: not p.xdotool("search", "--all", "--onlyvisible", "--pid", str(p.process.pid), "--name",
                                       "^About TavrelTest$", check_status=False).stdout.strip(),
                 5, "the About box to close")
        check(not p.exited(), "the program ended with the About box")

    def check_title_bar_on_screen(self, p, wid, what):
        """The window's outer frame (title bar included) starts on the screen, and, under a
        window manager, the window has a title bar."""
        x, y, w, h = p.geometry(wid)
        left, right, top, bottom = p.frame_extents(wid)
        if WINDOW_MANAGER:
            check(top > 0, "%s: the window manager gave it no title bar (frame %r)" % (what, (left, right, top, bottom)))
        check(0 <= x - left < SCREEN[0] and 0 <= y - top < SCREEN[1],
              "%s: its frame starts at %d,%d, off the %dx%d screen (client at %d,%d, frame %r)"
              % (what, x - left, y - top, SCREEN[0], SCREEN[1], x, y, (left, right, top, bottom)))
        return x, y, w, h

    def test_title_bars_on_screen(self):
        # The main window, the About box and the scene window: each title bar is on the screen,
        # and the main window's client area still fits the picture exactly.
        p = self.start("titlebars", ["--device", "pattern:160x120x24"])
        p.wait_main_window()
        wait_fitted(p, 160, 120, "fitted")
        self.check_title_bar_on_screen(p, p.wid, "the main window")
        p.key("alt+h", "Return")  # Help > About TavrelTest...
        about = p.find_window("About TavrelTest", timeout=5)
        time.sleep(0.2)
        p.shot("about")
        self.check_title_bar_on_screen(p, about, "the About box")
        p.xdotool("windowfocus", "--sync", about)
        p.key("Return")
        wait_for(lambda: self.top_level_other_than(p) is None, 5, "the About box to close")
        p.focus()
        p.key("alt+v", "Up", "Up", "Up", "Return")  # View > Initialize Window, above Statistics...
        scene = p.find_window("Name of Project", timeout=5)
        time.sleep(0.3)
        p.shot("scene")
        _, _, w, h = self.check_title_bar_on_screen(p, scene, "the scene window")
        check((w, h) == (640, 480), "the scene window is %dx%d, not 640x480" % (w, h))
        check(not p.exited(), "the program ended")

    def test_window_larger_than_screen(self):
        # A 1920 x 1080 picture on the 1280 x 1024 screen: the client area is exactly the picture's
        # size (the window sticks out past the screen's right and bottom edges), but the title bar
        # and the menu bar are on the screen.
        p = self.start("oversize-small", ["--device", "pattern:160x120x24"])
        p.wait_main_window()
        wait_fitted(p, 160, 120, "fitted")
        _, _, w0, h0 = p.geometry()
        extra_w, extra_h = w0 - 160, h0 - 120  # the view's border and the menu bar
        p.stop()
        p = self.start("oversize", ["--device", "pattern:1920x1080x24"])
        p.wait_main_window()
        wait_for(lambda: p.geometry()[2:] == (1920 + extra_w, 1080 + extra_h), 5,
                 "a %dx%d window" % (1920 + extra_w, 1080 + extra_h))
        time.sleep(0.5)  # a window manager may still place it
        x, y, w, h = self.check_title_bar_on_screen(p, p.wid, "the 1920x1080 window")
        check((w, h) == (1920 + extra_w, 1080 + extra_h), "the window is %dx%d after placing" % (w, h))
        shot = p.shot("placed")
        menu = [luma(shot.pixel(cx, cy)) for cy in range(y + 2, y + 16) for cx in range(x + 2, x + 120)]
        check(min(menu) < 100 and max(menu) > 150, "no menu bar text at the window's top on the screen")
        check(shot.pixel(x + extra_w // 2, y + extra_h - extra_w // 2) == (0, 0, 0),
              "the picture's top-left pixel (the counter box's black) is not below the menu bar")

    def test_exit(self):
        p = self.start("exit", ["--device", "pattern:160x120x24"])
        p.wait_main_window()
        p.key("alt+f", "Up", "Return")  # File > Exit, the last item
        wait_for(p.exited, 5, "the program to end")
        check(p.process.returncode == 0, "exit status %d" % p.process.returncode)

    def run(self):
        os.makedirs(SHOTS, exist_ok=True)
        check(os.access(PROGRAM, os.X_OK), "no program at %s (build the default preset first)" % PROGRAM)
        self.xserver.start()
        if WINDOW_MANAGER:
            self.xserver.start_window_manager(WINDOW_MANAGER)
        print("Xvfb on %s%s%s, screenshots in %s" % (self.xserver.display,
                                                     " with " + WINDOW_MANAGER if WINDOW_MANAGER else "",
                                                     "" if SHM else " without MIT-SHM", SHOTS), flush=True)
        try:
            self.run_cases(self.own_cases() + [(name, lambda f=function: f(self)) for name, function in extra_cases()])
        finally:
            self.xserver.stop()
            shutil.rmtree(self.config, ignore_errors=True)
        return self.summary()


def extra_cases():
    """Cases kept in tests/e2e/cases_*.py: every function named test_* takes the suite. The
    modules import this one as `e2e` for its helpers."""
    sys.modules.setdefault("e2e", sys.modules[__name__])
    here = os.path.dirname(os.path.abspath(__file__))
    if here not in sys.path:
        sys.path.insert(0, here)
    cases = []
    for file in sorted(f for f in os.listdir(here) if f.startswith("cases_") and f.endswith(".py")):
        module = __import__(file[:-3])
        for name in sorted(n for n in dir(module) if n.startswith("test_")):
            cases.append(("%s.%s" % (file[6:-3], name[5:]), getattr(module, name)))
    return cases


def main():
    global SHOTS, WINDOW_MANAGER, SHM
    args = sys.argv[1:]
    if "--no-shm" in args:
        args.remove("--no-shm")
        SHM = False
        if "TAVRELTEST_SHOTS" not in os.environ:
            SHOTS = os.path.join(SHOTS, "no-shm")
    if "--window-manager" in args:
        at = args.index("--window-manager")
        if at + 1 >= len(args):
            print("usage: e2e.py [--window-manager NAME] [--no-shm]")
            return 2
        WINDOW_MANAGER = args[at + 1]
        del args[at:at + 2]
        if "TAVRELTEST_SHOTS" not in os.environ:
            SHOTS = os.path.join(SHOTS, WINDOW_MANAGER)
    if args:
        print("usage: e2e.py [--window-manager NAME] [--no-shm] (E2E_CASES picks cases)")
        return 2
    suite = Suite()
    return run_suite(suite, "e2e", suite.xserver.stop)


if __name__ == "__main__":
    sys.exit(main())
