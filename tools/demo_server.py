#!/usr/bin/env python3
"""Serves the demo frontend on 127.0.0.1 for ./scripts/run.sh, and a small "LAN" service on a
second 127.0.0.1 port that the demo reaches through the page's host fetch.

Frontend server:
  GET  /demo-config.json  where the LAN service is, and a file the demo may reveal
  POST /__demo_loaded     the page has rendered; touches --ready-file
  POST /__demo_report     the page's panel values as JSON; kept in --report-dir as
                          report-<n>.json (n from 0), so a test can read what the page shows
LAN service:
  GET  /hello             a small JSON answer with a few headers of its own; sets the cookie
                          demo_visits (one more than the request carried) and says which
                          cookie header it received
  GET  /stream            a body of STREAM_BYTES bytes sent in pieces, with its Content-Length,
                          so the page can show progress

A port of 0 picks a free one; --ports-file receives {"front": <port>, "lan": <port>} once both
servers listen.
"""
import argparse
import functools
import http.cookies
import http.server
import json
import pathlib
import threading
import time

# The streamed body: big enough for a visible progress bar, small enough to take well under a
# second on loopback.
STREAM_PIECES = 16
STREAM_PIECE_BYTES = 4096
STREAM_BYTES = STREAM_PIECES * STREAM_PIECE_BYTES
STREAM_PAUSE_S = 0.03

# The visits cookie lasts a day: long enough to outlive a restart of the shell.
COOKIE_MAX_AGE_S = 86400

# A report is a few kilobytes of panel text; anything much larger is not one.
MAX_REPORT_BYTES = 1 << 20


class FrontHandler(http.server.SimpleHTTPRequestHandler):
    ready_file = None
    report_dir = None
    config = {}
    reports = 0
    lock = threading.Lock()

    def do_GET(self):
        if self.path == "/demo-config.json":
            self.send_json(200, self.config)
        else:
            super().do_GET()

    def do_POST(self):
        if self.path == "/__demo_loaded":
            if self.ready_file:
                pathlib.Path(self.ready_file).touch()
            self.send_response(204)
            self.end_headers()
        elif self.path == "/__demo_report":
            self.save_report()
        else:
            self.send_error(404)

    def save_report(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_REPORT_BYTES:
            self.send_error(413)
            return
        body = self.rfile.read(length)
        try:
            json.loads(body)
        except ValueError:
            self.send_error(400)
            return
        if self.report_dir:
            with FrontHandler.lock:
                n = FrontHandler.reports
                FrontHandler.reports += 1
            target = pathlib.Path(self.report_dir) / f"report-{n}.json"
            # Written whole under another name first, so a reader never sees half a report.
            partial = target.with_suffix(".part")
            partial.write_bytes(body)
            partial.rename(target)
        self.send_response(204)
        self.end_headers()

    def send_json(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):  # quiet: run.sh prints what matters
        pass


class LanHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/hello":
            self.hello()
        elif self.path == "/stream":
            self.stream()
        else:
            self.send_error(404)

    def hello(self):
        received = self.headers.get("Cookie", "")
        jar = http.cookies.SimpleCookie()
        try:
            jar.load(received)
        except http.cookies.CookieError:
            jar = http.cookies.SimpleCookie()
        visits = jar["demo_visits"].value if "demo_visits" in jar else "0"
        visits = int(visits) if visits.isdigit() else 0
        body = json.dumps({"service": "demo LAN service", "cookie": received}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Demo-Service", "lan")
        self.send_header("Cache-Control", "no-store")
        self.send_header(
            "Set-Cookie", f"demo_visits={visits + 1}; Max-Age={COOKIE_MAX_AGE_S}; Path=/")
        self.end_headers()
        self.wfile.write(body)

    def stream(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(STREAM_BYTES))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        piece = bytes(range(256)) * (STREAM_PIECE_BYTES // 256)
        for _ in range(STREAM_PIECES):
            self.wfile.write(piece)
            self.wfile.flush()
            time.sleep(STREAM_PAUSE_S)

    def log_message(self, fmt, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8092)
    parser.add_argument("--lan-port", type=int, default=8093)
    parser.add_argument("--root", required=True)
    parser.add_argument("--ready-file")
    parser.add_argument("--report-dir")
    parser.add_argument("--ports-file")
    args = parser.parse_args()

    root = pathlib.Path(args.root).resolve()
    lan = http.server.ThreadingHTTPServer(("127.0.0.1", args.lan_port), LanHandler)
    FrontHandler.ready_file = args.ready_file
    FrontHandler.report_dir = args.report_dir
    FrontHandler.config = {
        "lan": f"http://127.0.0.1:{lan.server_address[1]}/",
        "revealPath": str(root / "index.html"),
    }
    handler = functools.partial(FrontHandler, directory=str(root))
    front = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    threading.Thread(target=lan.serve_forever, daemon=True).start()
    if args.ports_file:
        ports = json.dumps({"front": front.server_address[1], "lan": lan.server_address[1]})
        partial = pathlib.Path(args.ports_file + ".part")
        partial.write_text(ports)
        partial.rename(args.ports_file)
    with front:
        front.serve_forever()


if __name__ == "__main__":
    main()
