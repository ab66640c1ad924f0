#!/usr/bin/env python3
"""Fetch benchmark: a large body through the host's fetch bridge against the engine's limits.

In one run, against an HTTP server of its own on 127.0.0.1:
  - throughput: a 64 MiB body read by the page through `__BRIDGE__.http.fetch` (the real shell
    start-up, vellico-bench-host), through the page's own `fetch` of the same URL, as a bare
    custom-scheme response of the same size (vellico-bench-baseline, no bridge), and by the
    `curl` command; the four interleave, repetition by repetition, and the medians and ratios
    are printed;
  - memory: rounds of 100 concurrent small fetches through the bridge, the shell's process tree
    PSS (summed from /proc/*/smaps_rollup) after each round.

Goals reported against: bridge >= 0.8x the bare custom-scheme transfer and >= 0.5x the page's
own fetch; tree PSS after the last round within 10% of the first round's.

Usage (builds the release preset's two benchmark executables first, then runs under Xvfb):
  bench/fetch/run.py [--reps 7] [--rounds 10] [--json FILE]
"""
import argparse
import http.server
import json
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent / "bridge"))
# bench/bridge/run.py: the same two executables, launched, stopped and measured the same way.
from run import XVFB, build, launch, stop, tree_memory_kib  # noqa: E402
from startup_bench import descendants  # noqa: E402  (bench/startup/startup_bench.py)

PAGE = (HERE / "page.html").read_text()
BIG_SIZE = 64 << 20
SMALL_BODY = b"x" * 512
CONCURRENT = 100
# Goals: ratios of the bridge's throughput, and the memory growth allowed over the rounds.
GOALS = {"bare": 0.8, "page": 0.5}
MEMORY_GROWTH_LIMIT = 0.10
# What a round does: the bridge's fetch (the goal is about it); the page's own fetch, or four
# plain bridge calls per fetch, as baselines that tell which layer grows.
ROUND_KINDS = {"bridge": "small_round", "page": "page_round", "invoke": "invoke_round"}
# Let the web process collect its garbage before the tree is sampled.
SETTLE_SECONDS = 2.0


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # Rounds open 100 connections at once; the default backlog of 5 would refuse some.
    request_queue_size = 256

    def __init__(self, big):
        super().__init__(("127.0.0.1", 0), Handler)
        self.big = big
        self.origin = f"http://127.0.0.1:{self.server_address[1]}/"
        self.cond = threading.Condition()
        # Per role: the task the page has not picked up yet, and the result not yet collected.
        self.tasks = {}
        self.results = {}

    def config(self, role):
        return {"role": role, "bigUrl": self.origin + "big", "bigSize": BIG_SIZE,
                "smallUrl": self.origin + "small", "smallSize": len(SMALL_BODY)}

    def ask(self, role, task, timeout=600):
        """Hands `task` to the page of `role` and waits for its result."""
        with self.cond:
            self.results.pop(role, None)
            self.tasks[role] = task
            self.cond.notify_all()
            if not self.cond.wait_for(lambda: role in self.results, timeout):
                raise SystemExit(f"{role}: no result for {task} within {timeout} s")
            return self.results.pop(role)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _send(self, body, ctype="application/json"):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        srv = self.server
        path = self.path.split("?")[0]
        if path.startswith("/page/"):
            role = path[len("/page/"):]
            page = PAGE.replace("/*CONFIG*/", json.dumps(srv.config(role)))
            return self._send(page.encode(), "text/html; charset=utf-8")
        if path == "/big":
            return self._send(srv.big, "application/octet-stream")
        if path == "/small":
            return self._send(SMALL_BODY, "application/octet-stream")
        if path.startswith("/next/"):
            role = path[len("/next/"):]
            with srv.cond:
                srv.cond.wait_for(lambda: role in srv.tasks)
                task = srv.tasks.pop(role)
            return self._send(json.dumps(task).encode())
        self.send_error(404)

    def do_POST(self):
        srv = self.server
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path.startswith("/result/"):
            with srv.cond:
                srv.results[self.path[len("/result/"):]] = json.loads(body)
                srv.cond.notify_all()
            return self._send(b"{}")
        self.send_error(404)

    def log_message(self, *args):
        pass


def rss_by_process_kib(pid):
    """RSS of each process of the tree under `pid`, by command name: shows which one grows."""
    out = {}
    for p in descendants(pid):
        try:
            name = pathlib.Path(f"/proc/{p}/comm").read_text().strip()
            for line in pathlib.Path(f"/proc/{p}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    out[name] = out.get(name, 0) + int(line.split()[1])
        except OSError:
            pass
    return out


def mib_per_s(result, what):
    if "error" in result:
        raise SystemExit(f"{what}: {result['error']}")
    if result["bytes"] != BIG_SIZE:
        raise SystemExit(f"{what}: read {result['bytes']} bytes, expected {BIG_SIZE}")
    return BIG_SIZE / (1 << 20) / (result["ms"] / 1000)


def curl_once(url):
    out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total} %{size_download}",
                          url], capture_output=True, text=True, check=True).stdout.split()
    return {"ms": float(out[0]) * 1000, "bytes": int(out[1])}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=str(ROOT / "build" / "release"))
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--reps", type=int, default=7, help="interleaved repetitions")
    parser.add_argument("--rounds", type=int, default=10, help="rounds of concurrent fetches")
    parser.add_argument("--rounds-only", action="store_true",
                        help="skip the throughput measurements")
    parser.add_argument("--round-kind", choices=sorted(ROUND_KINDS), default="bridge",
                        help="what each round does: bridge fetches (the goal), or a baseline")
    parser.add_argument("--json", metavar="FILE", help="also write the JSON report here")
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        if not args.no_build:
            build("release")
        os.execvp(XVFB[0], XVFB + [sys.executable, __file__, "--no-build"] + sys.argv[1:])
    if shutil.which("curl") is None:
        raise SystemExit("curl is not installed")

    bench_dir = pathlib.Path(args.build_dir) / "bench" / "bridge"
    server = Server(os.urandom(BIG_SIZE))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    report = {"load_average_before": os.getloadavg(), "body_mib": BIG_SIZE >> 20}

    with tempfile.TemporaryDirectory() as host_home, tempfile.TemporaryDirectory() as base_home:
        # launch() appends the address to load; each executable gets its own page.
        host = launch([str(bench_dir / "vellico-bench-host")], _at(server, "host"), host_home)
        baseline = launch([str(bench_dir / "vellico-bench-baseline")], _at(server, "baseline"),
                          base_home)
        try:
            runs = {"bridge": [], "page": [], "bare": [], "curl": []}
            if not args.rounds_only:
                # One of each first, not counted: caches, JIT and the server warm up.
                server.ask("host", {"kind": "bridge"}, timeout=120)
                server.ask("host", {"kind": "page"})
                server.ask("baseline", {"kind": "bare"}, timeout=120)
                curl_once(server.origin + "big")
            for rep in range(0 if args.rounds_only else args.reps):
                # Rotate the order so a drift in the machine's load touches each alike.
                order = ["bridge", "page", "bare", "curl"]
                order = order[rep % 4:] + order[:rep % 4]
                for what in order:
                    if what == "curl":
                        result = curl_once(server.origin + "big")
                    elif what == "bare":
                        result = server.ask("baseline", {"kind": "bare"})
                    else:
                        result = server.ask("host", {"kind": what})
                    runs[what].append(mib_per_s(result, what))
            stop(baseline)
            baseline = None

            memory = []
            for round_no in range(1, args.rounds + 1):
                result = server.ask("host", {"kind": ROUND_KINDS[args.round_kind],
                                             "count": CONCURRENT})
                if "error" in result or result["bytes"] != CONCURRENT * len(SMALL_BODY):
                    raise SystemExit(f"round {round_no}: {result}")
                time.sleep(SETTLE_SECONDS)
                sample = tree_memory_kib(host.pid)
                memory.append({"round": round_no, "ms": result["ms"]} | sample
                              | {"rss_by_process": rss_by_process_kib(host.pid)})
        finally:
            if baseline is not None:
                stop(baseline)
            stop(host)

    report["throughput_mib_s"] = {}
    report["ratios"] = {}
    if not args.rounds_only:
        medians = {what: statistics.median(values) for what, values in runs.items()}
        report["throughput_mib_s"] = {what: {"median": medians[what], "min": min(values),
                                             "max": max(values), "runs": values}
                                      for what, values in runs.items()}
        report["ratios"] = {f"bridge/{what}": medians["bridge"] / medians[what]
                            for what in ("bare", "page", "curl")}
    growth = (memory[-1]["pss"] - memory[0]["pss"]) / memory[0]["pss"]
    report["memory"] = {"round_kind": args.round_kind, "rounds": memory, "pss_growth": growth}
    # With more rounds than the goal's ten, growth after round 10 too: a plateau or a trend.
    if len(memory) > 10:
        report["memory"]["pss_growth_after_round_10"] = (
            (memory[-1]["pss"] - memory[9]["pss"]) / memory[9]["pss"])
    report["goals"] = {f"bridge >= {limit}x {what}": report["ratios"][f"bridge/{what}"] >= limit
                       for what, limit in GOALS.items() if report["ratios"]}
    report["goals"][f"PSS growth <= {MEMORY_GROWTH_LIMIT:.0%}"] = growth <= MEMORY_GROWTH_LIMIT
    report["load_average_after"] = os.getloadavg()
    server.shutdown()

    text = json.dumps(report, indent=2)
    print(text)
    if args.json:
        pathlib.Path(args.json).write_text(text)
    print()
    if report["throughput_mib_s"]:
        print(f"{BIG_SIZE >> 20} MiB body, {args.reps} interleaved repetitions, MiB/s:")
        print(f"  {'path':<28}{'median':>10}{'min':>10}{'max':>10}")
    names = {"bridge": "__BRIDGE__.http.fetch", "page": "page fetch()",
             "bare": "bare custom scheme", "curl": "curl command"}
    for what, entry in report["throughput_mib_s"].items():
        print(f"  {names[what]:<28}{entry['median']:>10.1f}{entry['min']:>10.1f}"
              f"{entry['max']:>10.1f}")
    for name, value in report["ratios"].items():
        print(f"  {name:<28}{value:>10.2f}")
    print(f"rounds of {CONCURRENT} concurrent small fetches ({args.round_kind}), "
          "tree PSS / RSS MiB:")
    for m in memory:
        by_process = ", ".join(f"{name} {kib / 1024:.0f}"
                               for name, kib in sorted(m["rss_by_process"].items()))
        print(f"  round {m['round']:>2}: {m['pss'] / 1024:8.1f} / {m['rss'] / 1024:8.1f}"
              f"   ({m['ms']:.0f} ms; RSS {by_process})")
    print(f"  PSS growth, round {memory[-1]['round']} vs 1: {growth * 100:+.1f}%")
    if "pss_growth_after_round_10" in report["memory"]:
        print(f"  PSS growth, round {memory[-1]['round']} vs 10: "
              f"{report['memory']['pss_growth_after_round_10'] * 100:+.1f}%")
    for goal, met in report["goals"].items():
        print(f"goal {goal}: {'met' if met else 'MISSED'}")
    print(f"load average before/after: {report['load_average_before']} / "
          f"{report['load_average_after']}")


class _at:
    """What launch() needs of a server: the address of `role`'s page."""

    def __init__(self, server, role):
        self.origin = f"{server.origin}page/{role}"


if __name__ == "__main__":
    main()
