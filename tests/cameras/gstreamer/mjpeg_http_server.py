#!/usr/bin/env python3
"""MJPEG over HTTP on 127.0.0.1 for the network-source tests.

Usage: mjpeg_http_server.py PORT_FILE JPEG_FILE
Writes the port it listens on to PORT_FILE, then serves until its standard input closes (the
test ends) or 120 s pass. Paths:
  /good      multipart/x-mixed-replace, the JPEG at 10 frames per second
  /broken    the same, every fourth frame a broken JPEG (its body overwritten with noise)
  /midframe  the first client gets 10 frames and half of the 11th, then the connection
             closes; later clients get the good stream
  /garbage   200 with bytes that are no picture
  anything else: 404
"""
import http.server
import os
import sys
import threading
import time

BOUNDARY = b"tavrelframe"


class Handler(http.server.BaseHTTPRequestHandler):
    midframe_served = False
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def send_part(self, jpeg):
        self.wfile.write(b"--" + BOUNDARY + b"\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                         str(len(jpeg)).encode() + b"\r\n\r\n" + jpeg + b"\r\n")
        self.wfile.flush()

    def do_GET(self):
        jpeg = self.server.jpeg
        if self.path == "/garbage":
            body = bytes((i * 7919) % 251 for i in range(200000))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path not in ("/good", "/broken", "/midframe"):
            self.send_error(404)
            return
        cut = False
        if self.path == "/midframe":
            with Handler.lock:
                cut = not Handler.midframe_served
                Handler.midframe_served = True
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=" + BOUNDARY.decode())
        self.end_headers()
        broken = jpeg[:600] + bytes((i * 31) % 256 for i in range(len(jpeg) - 600))
        start = time.monotonic()
        n = 0
        try:
            while time.monotonic() - start < 60 and not self.server.stopping:
                if cut and n == 10:
                    part = (b"--" + BOUNDARY + b"\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                            str(len(jpeg)).encode() + b"\r\n\r\n" + jpeg[: len(jpeg) // 2])
                    self.wfile.write(part)
                    self.wfile.flush()
                    return
                self.send_part(broken if self.path == "/broken" and n % 4 == 3 else jpeg)
                n += 1
                time.sleep(max(0.0, start + n * 0.1 - time.monotonic()))
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    port_file, jpeg_file = sys.argv[1], sys.argv[2]
    with open(jpeg_file, "rb") as f:
        jpeg = f.read()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.jpeg = jpeg
    server.stopping = False
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    # Until the test closes our standard input, at most 120 s.
    done = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    done.wait(120)
    server.stopping = True
    server.shutdown()


if __name__ == "__main__":
    main()
