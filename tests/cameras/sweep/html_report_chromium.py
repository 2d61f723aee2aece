#!/usr/bin/env python3
"""The HTML report of `tavreltest --test-formats` as a browser shows it: the report of a sweep
of the test pattern is rendered by headless Chromium into a PNG, whose pixels must show the page
(a passing row's pale green, dark text, the blue line of the interval plot), not a blank or an
error page. Usage: html_report_chromium.py TAVRELTEST [PNG]; PNG keeps the picture (default: a
temporary file). Exits 77 (a skip) when Chromium is not installed."""

import os
import shutil
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 1200, 600
# A passing row's colour in the report's style sheet.
PASS_ROW = (0xEE, 0xFF, 0xEE)


def near(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def main():
    program = sys.argv[1]
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        print("SKIP: chromium is not installed (scripts/install-deps --test installs it)")
        return 77
    work = tempfile.mkdtemp(prefix="tavrel-html-report-")
    try:
        html = os.path.join(work, "report.html")
        png = sys.argv[2] if len(sys.argv) > 2 else os.path.join(work, "report.png")
        run = subprocess.run([program, "--test-formats", "--device", "pattern:320x240x24@30", "--seconds", "1.5",
                              "--html", html], capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            print("FAIL: --test-formats exited with %d:\n%s" % (run.returncode, run.stderr))
            return 1
        # As root Chromium needs --no-sandbox; a profile of its own keeps it off the user's.
        shot = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                               "--user-data-dir=" + os.path.join(work, "profile"),
                               "--window-size=%d,%d" % (WIDTH, HEIGHT), "--screenshot=" + png, "file://" + html],
                              capture_output=True, text=True, timeout=120, env=dict(os.environ, HOME=work))
        if shot.returncode != 0 or not os.path.exists(png):
            print("FAIL: chromium exited with %d and no picture:\n%s" % (shot.returncode, shot.stderr))
            return 1
        # The pixels through ImageMagick (a test dependency), as plain RGB bytes.
        size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True, check=True)
        w, h = (int(v) for v in size.stdout.split())
        raw = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        if (w, h) != (WIDTH, HEIGHT) or len(raw) != w * h * 3:
            print("FAIL: the picture is %dx%d (%d bytes), not %dx%d" % (w, h, len(raw), WIDTH, HEIGHT))
            return 1
        pixels = [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]
        counts = {
            "pass row": sum(1 for p in pixels if near(p, PASS_ROW, 6)),
            "text": sum(1 for p in pixels if max(p) < 90),
            # Drawn one pixel wide and smoothed, it shows as a paler blue than its colour.
            "plot line": sum(1 for p in pixels if p[2] > p[0] + 40 and p[2] > p[1] + 20),
        }
        # A passing row is a band across the table; text is in every cell; the plot's line is
        # one pixel wide but 240 across.
        wanted = {"pass row": 20000, "text": 3000, "plot line": 200}
        short = ["%s: %d pixels, fewer than %d" % (k, counts[k], wanted[k]) for k in wanted if counts[k] < wanted[k]]
        if short:
            print("FAIL: the rendered report does not show the page (%s): %s" % (png, "; ".join(short)))
            return 1
        print("PASS: %s" % ", ".join("%s %d px" % (k, v) for k, v in counts.items()))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
