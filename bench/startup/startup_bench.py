#!/usr/bin/env python3
"""Start-up time and memory of the shell against a bare WebKitGTK shell, side by side.

Launches the shell and the bare baseline alternately (so a change in the machine's load
touches both alike), each against the same page served from 127.0.0.1, and measures:
  - process start to the page's first script (the script's first request reaching the
    server) and to the load event's next frame;
  - peak memory of the whole process tree (the program and its web engine processes),
    summed from /proc: RSS and PSS. /usr/bin/time -v only sees the largest process.
Both run with the web-content sandbox (when bubblewrap is there) and persistent website data
in fresh XDG folders per launch. The ratio is ours / baseline (1.00 = the bare engine; below
is faster or smaller).

  bench/startup/startup_bench.py                 # builds the release preset's targets, then
                                                 # runs 9 pairs under Xvfb
  bench/startup/startup_bench.py --runs 15 --json out.json
  bench/startup/startup_bench.py --shell PROG --baseline PROG   # other executables
The baseline is vellico-bench-baseline (the same window and web context set-up as the shell,
with bare handlers); the shell is vellico-bench-host (the shell's own start-up).
"""
import argparse
import http.server
import json
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24"]
TARGETS = ["vellico-bench-host", "vellico-bench-baseline"]

PAGE = b"""<!doctype html><html><head><script>fetch('/first-script');</script></head>
<body><p>startup benchmark</p><script>
window.addEventListener('load', () => requestAnimationFrame(() => fetch('/loaded')));
</script></body></html>"""


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        self.events = {}
        self.cond = threading.Condition()
        super().__init__(("127.0.0.1", 0), Handler)

    def reset(self):
        with self.cond:
            self.events = {}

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


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(10)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


def one_run(server, program, settle_seconds):
    server.reset()
    origin = f"http://127.0.0.1:{server.server_address[1]}/"
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
        start = time.monotonic()
        proc = subprocess.Popen([program, origin], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        first = server.wait_for("/first-script", 60)
        loaded = server.wait_for("/loaded", 60)
        peak_rss = peak_pss = 0
        end = time.monotonic() + settle_seconds
        while time.monotonic() < end:
            rss, pss = tree_memory_kib(proc.pid)
            peak_rss, peak_pss = max(peak_rss, rss), max(peak_pss, pss)
            time.sleep(0.05)
        processes = len(descendants(proc.pid))
        stop(proc)
    if first is None or loaded is None:
        raise SystemExit(f"{program}: the page did not load")
    return {
        "first_script_ms": (first - start) * 1000,
        "loaded_ms": (loaded - start) * 1000,
        "peak_tree_rss_mib": peak_rss / 1024,
        "peak_tree_pss_mib": peak_pss / 1024,
        "processes": processes,
    }


def build():
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "--target"] + TARGETS, cwd=ROOT,
                   check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    bench_dir = ROOT / "build" / "release" / "bench" / "bridge"
    parser.add_argument("--shell", default=str(bench_dir / "vellico-bench-host"))
    parser.add_argument("--baseline", default=str(bench_dir / "vellico-bench-baseline"))
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--runs", type=int, default=9, help="launches of each")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds to sample memory after the page has loaded")
    parser.add_argument("--json", metavar="FILE", help="also write the JSON report here")
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        if not args.no_build:
            build()
        os.execvp(XVFB[0], XVFB + [sys.executable, __file__, "--no-build"] + sys.argv[1:])

    server = Server()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    load_before = os.getloadavg()
    # One launch of each first, not counted: it brings the engine's files into the page cache.
    one_run(server, args.baseline, 0)
    one_run(server, args.shell, 0)
    runs = {"ours": [], "baseline": []}
    for i in range(args.runs):
        # Alternate which goes first, so neither always follows the other.
        order = [("baseline", args.baseline), ("ours", args.shell)]
        for name, program in order if i % 2 == 0 else reversed(order):
            runs[name].append(one_run(server, program, args.settle))
    server.shutdown()

    keys = list(runs["ours"][0].keys())
    summary = {}
    for key in keys:
        row = {}
        for name in ("ours", "baseline"):
            values = [r[key] for r in runs[name]]
            row[name] = {"median": statistics.median(values), "min": min(values),
                         "max": max(values)}
        # Per-pair ratios give the spread; the ratio of the medians is the figure.
        pairs = [o[key] / b[key] for o, b in zip(runs["ours"], runs["baseline"]) if b[key]]
        row["ratio"] = row["ours"]["median"] / row["baseline"]["median"]
        row["pair_ratio"] = {"min": min(pairs), "median": statistics.median(pairs),
                             "max": max(pairs)}
        summary[key] = row
    report = {"runs": runs, "summary": summary, "load_average_before": load_before,
              "load_average_after": os.getloadavg()}
    text = json.dumps(report, indent=2)
    if args.json:
        pathlib.Path(args.json).write_text(text)
    print(text)
    print()
    print(f"{'metric':<20}{'ours':>9}{'(min-max)':>16}{'baseline':>10}{'(min-max)':>16}"
          f"{'ratio':>7}{'pairs min-med-max':>20}")
    for key in keys:
        row = summary[key]
        o, b, p = row["ours"], row["baseline"], row["pair_ratio"]
        print(f"{key:<20}{o['median']:>9.1f}{o['min']:>8.1f}-{o['max']:<7.1f}"
              f"{b['median']:>10.1f}{b['min']:>8.1f}-{b['max']:<7.1f}{row['ratio']:>7.2f}"
              f"{p['min']:>8.2f}-{p['median']:.2f}-{p['max']:.2f}")
    print("ratio: ours / baseline (1.00 = the bare engine; below is faster or smaller)")
    print(f"load average before/after: {report['load_average_before']} / "
          f"{report['load_average_after']}")


if __name__ == "__main__":
    main()
