#!/usr/bin/env python3
"""End-to-end bridge benchmark: the shell against the engine's own limit.

Runs two executables against the benchmark page (page/bench.html), served from 127.0.0.1:
  - vellico-bench-host: the real shell start-up with the benchmark-only `bench` module;
  - vellico-bench-baseline: the same web view with a bare scheme handler and a bare
    script-message handler, which answer without the bridge.
Each figure is reported for ours, for the baseline and as the ratio (1.0 = as fast as the bare
engine; above 1 is better). The message channel's hidden-world relay is part of our cost; the
baseline also measures its bare handler behind the same relay, so the relay's share is shown
on its own line. The baseline's page also speaks the invoke protocol, on each transport, to a
bare handler that answers as the host does; the CPU check (--cpu) and the shares check
(--shares) use it to split each transport's gap into the protocol's own cost and the bridge's.

Usage (builds the release preset's benchmark targets first, then runs under Xvfb):
  bench/bridge/run.py                  # 3 runs, table + JSON report
  bench/bridge/run.py --memory         # tree memory after 10,000 vs 100,000 invocations
  bench/bridge/run.py --cpu            # CPU time per small call in each process
  bench/bridge/run.py --heaptrack      # heap profile of the host process (heaptrack)
  bench/bridge/run.py --compare DIR --runs 16
                                       # this build against the shell built in DIR, paired
  bench/bridge/run.py --shares --runs 12
                                       # each transport's small-call gap split into shares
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
sys.path.insert(0, str(HERE.parent / "startup"))
# The process tree under a pid, and ending a launched process group.
from startup_bench import descendants, stop  # noqa: E402
PAGE = (HERE / "page" / "bench.html").read_text()
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24"]
# The page reaches the `ipc` scheme only through fetch(); this policy refuses it, so the shell's
# page falls back to the message channel for the rest of the page load.
BLOCK_CUSTOM_PROTOCOL = "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'self'\">"

CP_TESTS = ["seq_small", "concurrent_5000", "json_1m", "json_16m", "raw_1m", "raw_16m",
            "stream_1m", "stream_16m", "sink_16m"]
MC_TESTS = ["seq_small", "concurrent_5000", "json_1m", "json_16m", "raw_1m"]
RELAY_TESTS = ["seq_small", "concurrent_5000"]

# (phase, transport, tests) per target. The shell picks its transport itself: the custom
# protocol, or the message channel once a request to the scheme has failed.
PLANS = {
    "ours": [("cp", "cp", CP_TESTS), ("mc", "mc", MC_TESTS)],
    "baseline": [("cp", "cp", CP_TESTS), ("mc", "mc", MC_TESTS), ("relay", "relay", RELAY_TESTS)],
}
MEMORY_MARKS = [10_000, 100_000]

LABELS = {
    "seq_small": ("sequential ~50 B calls", "calls/s"),
    "concurrent_5000": ("5,000 concurrent calls", "ms"),
    "json_1m": ("host->page 1 MB JSON", "MB/s"),
    "json_16m": ("host->page 16 MB JSON", "MB/s"),
    "raw_1m": ("host->page 1 MB raw", "MB/s"),
    "raw_16m": ("host->page 16 MB raw", "MB/s"),
    "stream_1m": ("channel 1 MB in 64 KB msgs", "MB/s"),
    "stream_16m": ("channel 16 MB in 64 KB msgs", "MB/s"),
    "sink_16m": ("page->host 16 MB raw body", "MB/s"),
}
TRANSPORTS = {"cp": "custom protocol", "mc": "message channel"}
# Each transport's protocol baseline: the baseline's page speaking the invoke protocol (two
# callbacks; on the custom protocol its headers and the answer read by its type, on the message
# channel the message record through the relay and the answer as one call of a page function)
# to a bare handler that reads the request and answers as the host does. Ours against it is the
# bridge's own cost; it against the bare baseline is what the protocol itself costs the engine.
PROTOCOL_PHASES = {"cp": "cp-protocol", "mc": "mc-protocol"}


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.cond = threading.Condition()
        self.plan = []
        self.reports = {}
        self.target = None
        self.memory = False
        self.sequential = 3000
        self.on_mark = None
        self.origin = f"http://127.0.0.1:{self.server_address[1]}/"

    def start(self, target, plan, memory=False):
        with self.cond:
            self.target, self.plan, self.memory, self.reports = target, plan, memory, {}

    def wait_done(self, timeout):
        with self.cond:
            return self.cond.wait_for(lambda: len(self.reports) == len(self.plan), timeout)

    def phase_page(self, name):
        phase = next(p for p in self.plan if p[0] == name)
        config = {
            "target": self.target, "phase": name, "transport": phase[1], "tests": phase[2],
            "sequential": self.sequential, "memory": self.memory, "marks": MEMORY_MARKS,
        }
        page = PAGE.replace("/*CONFIG*/", json.dumps(config))
        if self.target == "ours" and phase[1] == "mc":
            page = page.replace("<!--CSP-->", BLOCK_CUSTOM_PROTOCOL)
        return page.encode()


class Handler(http.server.BaseHTTPRequestHandler):
    def _send(self, status, body, ctype):
        try:
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            # The last report's answer: the runner may stop the shell as soon as it has the
            # report, before the page reads what comes next.
            pass

    def do_GET(self):
        srv = self.server
        path = self.path.split("?")[0]
        if path == "/":
            path = "/phase/" + srv.plan[0][0]
        if path.startswith("/phase/"):
            return self._send(200, srv.phase_page(path[len("/phase/"):]), "text/html; charset=utf-8")
        self._send(404, b"", "text/plain")

    def do_POST(self):
        srv = self.server
        length = int(self.headers.get("Content-Length", "0"))
        body = json.loads(self.rfile.read(length) or b"{}")
        if self.path.startswith("/mark/"):
            _, _, phase, count = self.path.split("/")
            if srv.on_mark:
                srv.on_mark(phase, int(count))
            return self._send(200, b"{}", "application/json")
        if self.path.startswith("/report/"):
            name = self.path[len("/report/"):]
            names = [p[0] for p in srv.plan]
            following = names.index(name) + 1
            nxt = f"/phase/{names[following]}" if following < len(names) else None
            with srv.cond:
                srv.reports[name] = body
                srv.cond.notify_all()
            return self._send(200, json.dumps({"next": nxt}).encode(), "application/json")
        self._send(404, b"", "text/plain")

    def log_message(self, *args):
        pass


def tree_memory_kib(pid):
    """RSS, PSS and USS (private pages) of `pid` and every process below it (the web engine's
    processes). PSS and USS move with whatever else on the machine maps the same library pages
    (another web engine started meanwhile makes the tree's pages shared); RSS counts the pages
    the tree has resident whoever shares them, so it is the figure to compare over time."""
    totals = {"Rss": 0, "Pss": 0, "Private_Clean": 0, "Private_Dirty": 0}
    for p in descendants(pid):
        try:
            for line in pathlib.Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
                key = line.split(":")[0]
                if key in totals:
                    totals[key] += int(line.split()[1])
        except OSError:
            pass
    return {"rss": totals["Rss"], "pss": totals["Pss"],
            "uss": totals["Private_Clean"] + totals["Private_Dirty"]}


def launch(command, server, home):
    env = dict(os.environ, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
    return subprocess.Popen(command + [server.origin], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)


def run_target(server, target, command, timeout=600, plan=None):
    server.start(target, PLANS[target] if plan is None else plan)
    with tempfile.TemporaryDirectory() as home:
        proc = launch(command, server, home)
        finished = server.wait_done(timeout)
        stop(proc)
    if not finished:
        raise SystemExit(f"{target}: the page did not finish; stderr:\n"
                         + proc.stderr.read().decode(errors="replace")[-4000:])
    return {phase: report for phase, report in server.reports.items()}


def figure(report, phase, test):
    entry = report.get(phase, {}).get(test)
    return entry.get("value") if isinstance(entry, dict) else None


def ratio(ours, base, unit):
    if ours is None or base is None or ours == 0 or base == 0:
        return None
    return base / ours if unit == "ms" else ours / base


def summarise(runs):
    """Median and spread (min, max) over runs of every figure, with ratios of the medians."""
    rows = []
    for phase, transport in (("cp", "cp"), ("mc", "mc")):
        tests = CP_TESTS if phase == "cp" else MC_TESTS
        for test in tests:
            label, unit = LABELS[test]
            row = {"transport": TRANSPORTS[transport], "test": test, "label": label, "unit": unit}
            for target in ("ours", "baseline"):
                values = [figure(r[target], phase, test) for r in runs]
                values = [v for v in values if v is not None]
                errors = {r[target].get(phase, {}).get(test, {}).get("error") for r in runs} - {None}
                row[target] = {
                    "median": statistics.median(values) if values else None,
                    "min": min(values) if values else None,
                    "max": max(values) if values else None,
                    "runs": values,
                }
                if errors:
                    row[target]["errors"] = sorted(errors)
            row["ratio"] = ratio(row["ours"]["median"], row["baseline"]["median"], unit)
            pairs = [ratio(figure(r["ours"], phase, test), figure(r["baseline"], phase, test), unit)
                     for r in runs]
            row["pair_ratios"] = [r for r in pairs if r is not None]
            rows.append(row)
    # The relay's share: the bare handler behind the relay against the bare handler.
    for test in RELAY_TESTS:
        label, unit = LABELS[test]
        bare = [figure(r["baseline"], "mc", test) for r in runs]
        relayed = [figure(r["baseline"], "relay", test) for r in runs]
        bare = statistics.median([v for v in bare if v is not None] or [0])
        relayed_values = [v for v in relayed if v is not None]
        relayed = statistics.median(relayed_values or [0])
        pairs = [ratio(figure(r["baseline"], "relay", test), figure(r["baseline"], "mc", test),
                       unit) for r in runs]
        rows.append({
            "transport": "relay only (baseline)", "test": test, "label": label, "unit": unit,
            "ours": {"median": relayed, "min": min(relayed_values, default=None),
                     "max": max(relayed_values, default=None), "runs": relayed_values},
            "baseline": {"median": bare}, "ratio": ratio(relayed, bare, unit),
            "pair_ratios": [r for r in pairs if r is not None],
        })
    return rows


def fmt(value):
    if value is None:
        return "-"
    return f"{value:,.0f}" if value >= 100 else f"{value:,.1f}"


def spread(ratios):
    """The median of a list of ratios and its lower and upper quartiles (the one value for
    all three when there is only one), or None for an empty list."""
    if not ratios:
        return None
    quartiles = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
    return {"median": statistics.median(ratios), "quartiles": [quartiles[0], quartiles[-1]]}


def pair_spread(ratios):
    """The median of the runs' own ratios and their quartiles, as text."""
    if len(ratios) < 2:
        return ""
    s = spread(ratios)
    return f"{s['median']:.2f} ({s['quartiles'][0]:.2f}-{s['quartiles'][1]:.2f})"


def print_table(rows):
    print(f"{'transport':<22}{'figure':<30}{'unit':>8}{'ours':>10}{'(min-max)':>18}"
          f"{'baseline':>10}{'(min-max)':>18}{'ratio':>7}{'per run':>20}")
    for row in rows:
        o, b = row["ours"], row["baseline"]
        spread_o = f"{fmt(o.get('min'))}-{fmt(o.get('max'))}"
        spread_b = f"{fmt(b.get('min'))}-{fmt(b.get('max'))}" if "min" in b else ""
        r = "-" if row["ratio"] is None else f"{row['ratio']:.2f}"
        print(f"{row['transport']:<22}{row['label']:<30}{row['unit']:>8}{fmt(o['median']):>10}"
              f"{spread_o:>18}{fmt(b['median']):>10}{spread_b:>18}{r:>7}"
              f"{pair_spread(row.get('pair_ratios', [])):>20}")
        for target in ("ours", "baseline"):
            for error in row[target].get("errors", []):
                print(f"    {target}: {error}")
    print("ratio: ours / baseline for rates, baseline / ours for times (1.00 = the bare engine); "
          "per run: the median of each run's own ratio (the two are launched back to back) and "
          "its quartiles, from 2 runs up")


def memory_check(server, command):
    """Tree memory after 10,000 and 100,000 invocations on each transport."""
    samples = {}

    def on_mark(phase, count):
        time.sleep(2.0)  # let the web process settle its garbage before sampling
        samples[(phase, count)] = tree_memory_kib(proc.pid)

    server.on_mark = on_mark
    server.start("ours", [("cp", "cp", []), ("mc", "mc", [])], memory=True)
    with tempfile.TemporaryDirectory() as home:
        proc = launch(command, server, home)
        finished = server.wait_done(1800)
        stop(proc)
    server.on_mark = None
    if not finished:
        raise SystemExit("memory run did not finish")
    result = {}
    for phase in ("cp", "mc"):
        first, last = samples[(phase, MEMORY_MARKS[0])], samples[(phase, MEMORY_MARKS[1])]
        result[TRANSPORTS[phase]] = {
            f"{kind}_mib": [first[kind] / 1024, last[kind] / 1024] for kind in first
        } | {f"{kind}_growth": (last[kind] - first[kind]) / first[kind] for kind in first}
    return result


CPU_TESTS = ["seq_small", "concurrent_5000"]
CPU_REPEATS = 4


def tree_cpu_ms(pid):
    """CPU time (user + system, ms) used so far by `pid` and every process below it, by kind:
    the host (pid itself), the web engine's web and network processes, and the rest (the
    sandbox's helpers)."""
    tick = os.sysconf("SC_CLK_TCK")
    used = {"host": 0.0, "web": 0.0, "network": 0.0, "other": 0.0}
    for p in descendants(pid):
        try:
            stat = pathlib.Path(f"/proc/{p}/stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        ms = (int(fields[11]) + int(fields[12])) * 1000 / tick
        kind = ("host" if p == pid else "web" if name.startswith("WebKitWebProc")
                else "network" if name.startswith("WebKitNetwork") else "other")
        used[kind] += ms
    return used


def cpu_run(server, target, command, phase, tests):
    server.start(target, [(phase, phase, tests)])
    with tempfile.TemporaryDirectory() as home:
        proc = launch(command, server, home)
        finished = server.wait_done(600)
        used = tree_cpu_ms(proc.pid)
        stop(proc)
    if not finished:
        raise SystemExit(f"{target}: the page did not finish")
    return used


def cpu_check(server, commands, runs):
    """CPU time per small call in each process, ours against the baseline. Wall-clock rates on
    a shared or virtual machine move with whatever else runs; the CPU a call costs does not, so
    this is the figure for telling a change's effect from noise. Each launch runs one test
    CPU_REPEATS times; a launch that loads the same page and runs nothing gives the start-up's
    share, which is taken off."""
    calls = {"seq_small": 1 + 200 + server.sequential, "concurrent_5000": 5000}
    samples = {}
    for i in range(runs):
        for target in (("baseline", "ours") if i % 2 == 0 else ("ours", "baseline")):
            phases = (("cp", "cp-protocol", "mc", "mc-protocol") if target == "baseline"
                      else ("cp", "mc"))
            for phase in phases:
                idle = cpu_run(server, target, commands[target], phase, [])
                for test in CPU_TESTS:
                    used = cpu_run(server, target, commands[target], phase, [test] * CPU_REPEATS)
                    per_call = {kind: max(used[kind] - idle[kind], 0) * 1000
                                / (calls[test] * CPU_REPEATS) for kind in used}
                    per_call["total"] = sum(per_call.values())
                    samples.setdefault((phase, test, target), []).append(per_call)
    def summary(values):
        figures = {kind: statistics.median(v[kind] for v in values) for kind in values[0]}
        figures["total_range"] = [min(v["total"] for v in values), max(v["total"] for v in values)]
        return figures

    rows = []
    for phase in ("cp", "mc"):
        for test in CPU_TESTS:
            row = {"transport": TRANSPORTS[phase], "test": test}
            for target in ("ours", "baseline"):
                row[target] = summary(samples[(phase, test, target)])
            row["ratio"] = row["baseline"]["total"] / row["ours"]["total"]
            row["protocol"] = summary(samples[(PROTOCOL_PHASES[phase], test, "baseline")])
            row["protocol_ratio"] = row["protocol"]["total"] / row["ours"]["total"]
            rows.append(row)
    return rows


def print_cpu_table(rows):
    print("CPU time per call, us (median over runs; host, web and network processes)")
    print(f"{'transport':<18}{'figure':<18}{'ours host/web/net':>22}{'total':>8}"
          f"{'baseline host/web/net':>24}{'total':>8}{'ratio':>7}")
    def parts(t):
        return f"{t['host']:.0f}/{t['web']:.0f}/{t['network']:.0f}"

    for row in rows:
        o, b = row["ours"], row["baseline"]
        print(f"{row['transport']:<18}{row['test']:<18}{parts(o):>22}{o['total']:>8.0f}"
              f"{parts(b):>24}{b['total']:>8.0f}{row['ratio']:>7.2f}")
    print("ratio: baseline total / ours total (1.00 = the bare engine's CPU per call)")
    print()
    print("Against a bare handler speaking the invoke protocol")
    print(f"{'transport':<18}{'figure':<18}{'protocol host/web/net':>24}{'total':>8}"
          f"{'ours/protocol':>15}{'protocol/bare':>15}")
    for row in rows:
        p = row["protocol"]
        print(f"{row['transport']:<18}{row['test']:<18}{parts(p):>24}{p['total']:>8.0f}"
              f"{row['protocol_ratio']:>15.2f}{row['baseline']['total'] / p['total']:>15.2f}")
    print("ours/protocol: the bridge's own share (1.00 = no more than the protocol costs); "
          "protocol/bare: the protocol's share")


COMPARE_TESTS = ["seq_small", "concurrent_5000"]
COMPARE_REPEATS = 3


def compare_launch(server, command, phase, target="ours"):
    """The warm figures of one launch of one phase: each small-call test run COMPARE_REPEATS
    times, the last run's figure kept."""
    tests = [test for test in COMPARE_TESTS for _ in range(COMPARE_REPEATS)]
    reports = run_target(server, target, command, plan=[(phase, phase, tests)])
    return {test: figure(reports, phase, test) for test in COMPARE_TESTS}


def compare_check(server, this, other, pairs):
    """This build against another build of the shell, for telling a change's effect from the
    machine's drift: on a shared or virtual machine one launch's rate moves by ±20% and the
    machine's speed drifts over minutes, so figures taken minutes apart cannot show a change of
    a few per cent. Each pair launches the two builds back to back (in alternating order), and
    each pair gives one ratio; the median ratio, its quartiles and the number of pairs in which
    this build was faster say whether a change stands out of the noise."""
    rows = []
    for phase in ("cp", "mc"):
        ratios = {test: [] for test in COMPARE_TESTS}
        for i in range(pairs):
            order = [("this", this), ("other", other)]
            figures = {name: compare_launch(server, command, phase)
                       for name, command in (order if i % 2 == 0 else order[::-1])}
            for test in COMPARE_TESTS:
                r = ratio(figures["this"][test], figures["other"][test], LABELS[test][1])
                if r is not None:
                    ratios[test].append(r)
        for test in COMPARE_TESTS:
            values = ratios[test]
            rows.append({"transport": TRANSPORTS[phase], "test": test, "label": LABELS[test][0],
                         **(spread(values) or {"median": None, "quartiles": None}),
                         "faster": sum(r > 1 for r in values), "pairs": len(values),
                         "ratios": values})
    return rows


def print_compare_table(rows):
    print(f"{'transport':<18}{'figure':<26}{'median':>8}{'quartiles':>14}{'faster':>10}")
    for row in rows:
        if row["median"] is None:
            print(f"{row['transport']:<18}{row['label']:<26}{'-':>8}")
            continue
        q = f"{row['quartiles'][0]:.2f}-{row['quartiles'][1]:.2f}"
        print(f"{row['transport']:<18}{row['label']:<26}{row['median']:>8.2f}{q:>14}"
              f"{row['faster']:>5}/{row['pairs']:<4}")
    print("ratio per pair: this build over the other for rates, the other over this for times "
          "(above 1 = this build faster); faster: pairs in which this build was")


# The steps from the bare engine to the shell, per transport: (name, target, phase). Each step
# adds one thing to the one before: on the message channel the relay, then the protocol (its
# page side and a bare handler answering as the host does, behind the relay), then the bridge.
SHARE_STEPS = {
    "cp": [("bare", "baseline", "cp"), ("protocol", "baseline", "cp-protocol"),
           ("ours", "ours", "cp")],
    "mc": [("bare", "baseline", "mc"), ("relay", "baseline", "relay"),
           ("protocol", "baseline", "mc-protocol"), ("ours", "ours", "mc")],
}


def shares_check(server, commands, rounds):
    """Each transport's small-call gap split into the shares of the relay, the protocol and the
    bridge. Every step runs in a launch of its own (a page's figures depend on what the process
    ran before it, so steps sharing one launch would not compare), the launches of a round back
    to back in an order that rotates from round to round; each round gives one ratio per
    share."""
    rows = []
    for transport, steps in SHARE_STEPS.items():
        ratios = {}
        # Each step over the one before, and the last over the first (the whole gap).
        pairs = list(zip(steps, steps[1:])) + [(steps[0], steps[-1])]
        for i in range(rounds):
            shift = i % len(steps)
            figures = {name: compare_launch(server, commands[target], phase, target)
                       for name, target, phase in steps[shift:] + steps[:shift]}
            for (before, _, _), (after, _, _) in pairs:
                for test in COMPARE_TESTS:
                    r = ratio(figures[after][test], figures[before][test], LABELS[test][1])
                    if r is not None:
                        ratios.setdefault((after, before, test), []).append(r)
        for (after, before, test), values in ratios.items():
            rows.append({"transport": TRANSPORTS[transport], "test": test,
                         "label": LABELS[test][0], "share": f"{after} / {before}",
                         **spread(values), "ratios": values})
    return rows


def print_shares_table(rows):
    print(f"{'transport':<18}{'figure':<26}{'step':<22}{'median':>8}{'quartiles':>14}")
    for row in rows:
        q = f"{row['quartiles'][0]:.2f}-{row['quartiles'][1]:.2f}"
        print(f"{row['transport']:<18}{row['label']:<26}{row['share']:<22}{row['median']:>8.2f}"
              f"{q:>14}")
    print("step: a figure of one step over the one before (1.00 = the step costs nothing); "
          "ours / bare is the whole gap. bare: the bare handler; relay: the same behind the "
          "message relay; protocol: a bare handler spoken to in the invoke protocol; ours: the "
          "shell")


def heaptrack_run(server, command, out_dir, calls):
    """A heap profile of the host process over `calls` small invocations per transport."""
    MEMORY_MARKS[:] = [calls]
    server.start("ours", [("cp", "cp", []), ("mc", "mc", [])], memory=True)
    out = pathlib.Path(out_dir) / f"bench-host-{calls}"
    with tempfile.TemporaryDirectory() as home:
        proc = launch(["heaptrack", "-o", str(out)] + command, server, home)
        finished = server.wait_done(3600)
        # heaptrack writes its file when the process exits: ask it to quit and wait.
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(300)
    if not finished:
        raise SystemExit("heaptrack run did not finish")
    recorded = sorted(pathlib.Path(out_dir).glob(f"bench-host-{calls}.*"))
    if not recorded:
        raise SystemExit("heaptrack wrote no file")
    printed = subprocess.run(["heaptrack_print", "--print-leaks", "1", "-n", "12", str(recorded[-1])],
                             capture_output=True, text=True).stdout
    summary = [line for line in printed.splitlines()
               if line.startswith(("total runtime", "calls to allocation", "temporary",
                                   "peak heap memory", "peak RSS", "total memory leaked"))]
    return {"file": str(recorded[-1]), "summary": summary, "report": printed}


def heaptrack_compare(server, command, out_dir):
    """Two heap profiles, one with four times the invocations of the other: memory still
    allocated at the end must not grow with the number of calls."""
    pathlib.Path(out_dir).mkdir(parents=True, exist_ok=True)
    return {str(calls): heaptrack_run(server, command, out_dir, calls) for calls in (5_000, 20_000)}


def build(preset):
    subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", preset, "-j2", "--target",
                    "vellico-bench-host", "vellico-bench-baseline"], cwd=ROOT, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=str(ROOT / "build" / "release"))
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sequential", type=int, default=3000,
                        help="sequential small calls per measurement")
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("--cpu", action="store_true",
                        help="CPU time per small call in each process instead of rates")
    parser.add_argument("--heaptrack", metavar="DIR")
    parser.add_argument("--compare", metavar="DIR",
                        help="this build against the shell built in DIR (a build directory "
                             "like --build-dir), in --runs pairs of launches (take 12 or more)")
    parser.add_argument("--shares", action="store_true",
                        help="each transport's small-call gap split into the relay's, the "
                             "protocol's and the bridge's shares, over --runs rounds of fresh "
                             "launches (take 12 or more)")
    parser.add_argument("--json", metavar="FILE", help="also write the JSON report here")
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        if not args.no_build:
            build("release")
        os.execvp(XVFB[0], XVFB + [sys.executable, __file__, "--no-build"] + sys.argv[1:])

    bench_dir = pathlib.Path(args.build_dir) / "bench" / "bridge"
    ours = [str(bench_dir / "vellico-bench-host")]
    baseline = [str(bench_dir / "vellico-bench-baseline")]
    server = Server()
    server.sequential = args.sequential
    threading.Thread(target=server.serve_forever, daemon=True).start()

    report = {"load_average_before": os.getloadavg()}
    if args.heaptrack:
        report["heaptrack"] = heaptrack_compare(server, ours, args.heaptrack)
    elif args.memory:
        report["memory"] = memory_check(server, ours)
    elif args.cpu:
        report["cpu"] = cpu_check(server, {"ours": ours, "baseline": baseline}, args.runs)
    elif args.shares:
        report["shares"] = shares_check(server, {"ours": ours, "baseline": baseline}, args.runs)
    elif args.compare:
        other = [str(pathlib.Path(args.compare) / "bench" / "bridge" / "vellico-bench-host")]
        report["compare"] = compare_check(server, ours, other, args.runs)
    else:
        runs = []
        for _ in range(args.runs):
            # Alternate the two so a change in the machine's load touches both alike.
            runs.append({"baseline": run_target(server, "baseline", baseline),
                         "ours": run_target(server, "ours", ours)})
        report["rows"] = summarise(runs)
    report["load_average_after"] = os.getloadavg()
    server.shutdown()

    text = json.dumps(report, indent=2)
    for calls, profile in report.get("heaptrack", {}).items():
        pathlib.Path(profile["file"] + ".txt").write_text(profile.pop("report"))
    text = json.dumps(report, indent=2)
    print(text)
    if args.json:
        pathlib.Path(args.json).write_text(text)
    print()
    if "rows" in report:
        print_table(report["rows"])
    if "cpu" in report:
        print_cpu_table(report["cpu"])
    if "compare" in report:
        print_compare_table(report["compare"])
    if "shares" in report:
        print_shares_table(report["shares"])
    if "memory" in report:
        for transport, m in report["memory"].items():
            print(f"{transport}: after {MEMORY_MARKS[0]:,} / {MEMORY_MARKS[1]:,} invocations:",
                  ", ".join(f"{kind.upper()} {m[kind + '_mib'][0]:.1f} / {m[kind + '_mib'][1]:.1f} MiB "
                            f"({m[kind + '_growth'] * 100:+.1f}%)" for kind in ("rss", "uss", "pss")))
    for calls, profile in report.get("heaptrack", {}).items():
        print(f"heaptrack, {int(calls):,} invocations per transport ({profile['file']}):")
        for line in profile["summary"]:
            print("   ", line)
    print(f"load average before/after: {report['load_average_before']} / "
          f"{report['load_average_after']}")


if __name__ == "__main__":
    main()
