#!/usr/bin/env python3
"""Start-up time and memory of the whole shell process tree.

Measures, over several launches of the shell (the test launcher, which runs the same
start-up code as `vellico` with the frontend origin given on the command line):
  - process start to the page's first script (the script's first request reaching the
    server on 127.0.0.1);
  - peak resident memory of the whole process tree (the shell and its web engine
    processes), summed from /proc: RSS and PSS. /usr/bin/time -v only sees the largest
    process, so it is no use here.

Run it under a display, e.g.:
  xvfb-run -a -s "-screen 0 1920x1080x24" bench/startup/startup_bench.py \
      --launcher build/release/tests/e2e/vellico-test-launcher
"""
import argparse
import http.server
import json
import os
import pathlib
import signal
import statistics
import subprocess
import tempfile
import threading
import time

PAGE = b"""<!doctype html><html><head><script>fetch('/first-script');</script></head>
<body><p>startup benchmark</p><script>
window.addEventListener('load', () => requestAnimationFrame(() => fetch('/loaded')));
</script></body></html>"""


class Server(http.server.ThreadingHTTPServer):
    def __init__(self):
        self.events = {}
        self.cond = threading.Condition()
        super().__init__(("127.0.0.1", 0), Handler)

    def wait_for(self, path, timeout):
        with self.cond:
            self.cond.wait_for(lambda: path in self.events, timeout)
            return self.events.get(path)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        now = time.monotonic()
        with self.server.cond:
            self.server.events.setdefault(self.path, now)
            self.server.cond.notify_all()
        body = PAGE if self.path == "/" else b""
        self.send_response(200 if body else 204)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry.name))
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def tree_memory_kib(pid):
    rss = pss = 0
    for p in descendants(pid):
        try:
            for line in pathlib.Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
                if line.startswith("Rss:"):
                    rss += int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def one_run(launcher, settle_seconds):
    server = Server()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_address[1]}/"
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
        start = time.monotonic()
        proc = subprocess.Popen([launcher, origin], env=env, stderr=subprocess.DEVNULL)
        first = server.wait_for("/first-script", 60)
        loaded = server.wait_for("/loaded", 60)
        peak_rss = peak_pss = 0
        end = time.monotonic() + settle_seconds
        while time.monotonic() < end:
            rss, pss = tree_memory_kib(proc.pid)
            peak_rss, peak_pss = max(peak_rss, rss), max(peak_pss, pss)
            time.sleep(0.05)
        processes = len(descendants(proc.pid))
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    server.shutdown()
    if first is None or loaded is None:
        raise SystemExit("the page did not load")
    return {
        "first_script_ms": (first - start) * 1000,
        "loaded_ms": (loaded - start) * 1000,
        "peak_tree_rss_mib": peak_rss / 1024,
        "peak_tree_pss_mib": peak_pss / 1024,
        "processes": processes,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds to sample memory after the page has loaded")
    args = parser.parse_args()
    runs = [one_run(args.launcher, args.settle) for _ in range(args.runs)]
    keys = runs[0].keys()
    summary = {k: statistics.median(r[k] for r in runs) for k in keys}
    print(json.dumps({"runs": runs, "median": summary}, indent=2))
    print()
    print(f"{'metric':<22}{'median':>10}{'min':>10}{'max':>10}")
    for k in keys:
        values = [r[k] for r in runs]
        print(f"{k:<22}{summary[k]:>10.1f}{min(values):>10.1f}{max(values):>10.1f}")


if __name__ == "__main__":
    main()
