#!/usr/bin/env python3
"""Measures the relay side by side with nginx and a raw keep-alive client and
writes BENCHMARKS.md. bench/run.sh builds everything and starts this inside a
private network namespace, where the relay may bind 127.0.0.1:800 and its
upstream 127.0.0.1:80."""

import argparse
import datetime
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from servers import Nginx, Relay, wait_for_port, proc_status

POLL_TARGET = "/p?k1#x"  # the key "k1#" stays queued: its download is held
RELAY_PORT = 800
NGINX_PORT = 801
CORE_PORT = 802
NGINX_DEFAULT_BACKLOG_PORT = 803
NGINX_BACKLOG_15_PORT = 804
UPSTREAM_PORT = 80
FILE_BODY = "R" + "indicator reply " * 16  # the small file of the download cycle


def somaxconn():
    with open("/proc/sys/net/core/somaxconn") as f:
        return int(f.read())


# What the kernel did with the handshakes of this network namespace.
TCP_EXT_COUNTERS = ("ListenOverflows", "ListenDrops", "TCPDeferAcceptDrop", "TCPReqQFullDoCookies",
                    "TCPReqQFullDrop", "SyncookiesSent", "SyncookiesRecv", "SyncookiesFailed")


def tcp_ext():
    with open("/proc/net/netstat") as f:
        lines = f.read().splitlines()
    for names, values in zip(lines[::2], lines[1::2]):
        if names.startswith("TcpExt:"):
            counters = dict(zip(names.split()[1:], map(int, values.split()[1:])))
            return {name: counters.get(name, 0) for name in TCP_EXT_COUNTERS}
    return dict.fromkeys(TCP_EXT_COUNTERS, 0)


def loadavg():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


# ---------------------------------------------------------------- wrk ----

def to_ms(text):
    value, unit = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text).groups()
    return float(value) * {"us": 0.001, "ms": 1, "s": 1000, "m": 60000}[unit]


def wrk(port, connections, seconds, script, extra=(), threads=None):
    threads = min(threads or 2, connections)
    cmd = ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--latency",
           *extra, "-s", script, f"http://127.0.0.1:{port}/"]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    result = {"cmd": cmd, "load": loadavg()}
    result["rps"] = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    for pct in ("50", "99"):
        result["p" + pct] = to_ms(re.search(rf"^\s+{pct}%\s+(\S+)", out, re.M).group(1))
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    result["errors"] = sum(int(x) for x in errors.groups()) if errors else 0
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    result["non2xx"] = int(non2xx.group(1)) if non2xx else 0
    result["requests"] = int(re.search(r"(\d+) requests in", out).group(1))
    return result


def poll_script(workdir):
    """wrk sends its URL's path as given; "#" must reach the servers raw."""
    path = os.path.join(workdir, "poll.lua")
    with open(path, "w") as f:
        f.write(f'wrk.path = "{POLL_TARGET}"\n')
    return path


def files_script(workdir, count, first):
    """Cycles through the same URLs the relay fetches in the download cycle."""
    path = os.path.join(workdir, f"files-{first}.lua")
    with open(path, "w") as f:
        f.write(f"local n = 0\nfunction request()\n"
                f"  local path = \"/files/r.txt?\" .. ({first} + n % {count})\n"
                f"  n = n + 1\n  return wrk.format(nil, path)\nend\n")
    return path


def cpu_split(pid):
    """The process's user and system CPU seconds so far, all its threads."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / tick, int(fields[12]) / tick


def cpu_seconds(pid):
    return sum(cpu_split(pid))


def measured_wrk(pid, port, connections, seconds, script, extra=(), threads=None):
    """wrk, and the server's own CPU time per request while it ran: in all,
    in user space and in the kernel."""
    user_before, system_before = cpu_split(pid)
    result = wrk(port, connections, seconds, script, extra, threads)
    user_after, system_after = cpu_split(pid)
    per_poll = 1e6 / max(result["requests"], 1)
    result["cpu_user_us"] = (user_after - user_before) * per_poll
    result["cpu_system_us"] = (system_after - system_before) * per_poll
    result["cpu_us"] = result["cpu_user_us"] + result["cpu_system_us"]
    return result


def curl_target(port, target):
    return subprocess.run(["curl", "-s", "--max-time", "5", "--request-target", target,
                           f"http://127.0.0.1:{port}/"], capture_output=True, text=True).stdout


def raw_poll(port, target):
    """One poll over a socket of its own, the target sent as given; the body."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        chunks = []
        while chunk := s.recv(1 << 20):
            chunks.append(chunk)
    return b"".join(chunks).partition(b"\r\n\r\n")[2]


def poll_until_served(port, target, patience=300):
    """Polls every 10 ms until the reply comes; seconds taken and the body."""
    start = time.monotonic()
    while time.monotonic() - start < patience:
        body = raw_poll(port, target)
        if body != b"wait":
            return time.monotonic() - start, body
        time.sleep(0.01)
    sys.exit(f"{target[:60]} was not served within {patience} s")


def thread_cpu_seconds(pid, tid):
    fields = open(f"/proc/{pid}/task/{tid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# ------------------------------------------------------------ figures ----

class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.workdir = tempfile.mkdtemp(prefix="lumetra-bench-")
        os.chmod(self.workdir, 0o755)  # nginx's workers read the files as nobody
        self.client = os.path.join(self.build, "bench", "bench_client")
        self.results = {"file_body": FILE_BODY, "workdir": self.workdir, "args": vars(args)}
        print(f"working folder {self.workdir}", flush=True)
        self.upstream = Nginx(os.path.join(self.workdir, "upstream"), UPSTREAM_PORT, "upstream", FILE_BODY)
        # Listens as the relay does, with the system's maximum backlog.
        self.poll_nginx = Nginx(os.path.join(self.workdir, "nginx"), NGINX_PORT, "poll", backlog=somaxconn())

    def relay(self):
        return Relay(os.path.join(self.build, "quorvex-lumetra"), os.path.join(self.workdir, "relay"),
                     RELAY_PORT)

    def log(self, text):
        print(f"[{time.strftime('%H:%M:%S')} load {loadavg()}] {text}", flush=True)

    # Figures 1-3 share one relay whose poll key stays queued throughout.
    def polls(self):
        a = self.args
        script = poll_script(self.workdir)
        relay = self.relay()
        time.sleep(1)
        idle_threads = proc_status(relay.pid)["threads"]
        try:
            before = self.upstream.count_requests("/p?")
            reply = curl_target(RELAY_PORT, POLL_TARGET)
            again = curl_target(RELAY_PORT, POLL_TARGET)
            nginx_reply = curl_target(NGINX_PORT, POLL_TARGET)
            self.log(f"relay answers {reply!r} then {again!r}; nginx {nginx_reply!r}")
            if reply != "wait" or again != "wait" or nginx_reply != "wait":
                sys.exit("a poll was not answered \"wait\"")
            pairs = []
            for i in range(a.pairs):
                self.log(f"poll pair {i + 1}/{a.pairs}")
                r = measured_wrk(relay.pid, RELAY_PORT, 50, a.seconds, script, ["-H", "Connection: close"])
                n = measured_wrk(self.poll_nginx.worker_pid(), NGINX_PORT, 50, a.seconds, script,
                                 ["-H", "Connection: close"])
                pairs.append({"relay": r, "nginx": n})
                self.log(f"  relay {r['rps']:.0f}/s p99 {r['p99']}ms   nginx {n['rps']:.0f}/s p99 {n['p99']}ms")
            self.results["pairs"] = pairs

            # CPU per poll at each load, wrk at one and two threads, each
            # comparison as pairs taken in turn.
            grid = []
            for c in a.grid:
                for t in (1, 2):
                    if t > c:
                        continue
                    for i in range(a.grid_pairs):
                        self.log(f"CPU by load: {c} connections, wrk -t{t}, pair {i + 1}/{a.grid_pairs}")
                        r = measured_wrk(relay.pid, RELAY_PORT, c, a.grid_seconds, script,
                                         ["-H", "Connection: close"], threads=t)
                        n = measured_wrk(self.poll_nginx.worker_pid(), NGINX_PORT, c, a.grid_seconds, script,
                                         ["-H", "Connection: close"], threads=t)
                        grid.append({"connections": c, "threads": t, "relay": r, "nginx": n})
            self.results["cpu_grid"] = grid

            scaling = []
            for c in a.scaling:
                self.log(f"scaling at {c} connections")
                r = wrk(RELAY_PORT, c, a.scale_seconds, script, ["-H", "Connection: close"])
                n = wrk(NGINX_PORT, c, a.scale_seconds, script, ["-H", "Connection: close"])
                scaling.append({"connections": c, "relay": r, "nginx": n})
            self.results["scaling"] = scaling

            idle = []
            for i in range(a.idle_pairs):
                for side, port in (("relay", RELAY_PORT), ("nginx", NGINX_PORT)):
                    self.log(f"{side}: 50 connections without and with {a.idle} idle ones ({i + 1})")
                    without = wrk(port, 50, a.seconds, script, ["-H", "Connection: close"])
                    with self.hold(port, a.idle):
                        held = wrk(port, 50, a.seconds, script, ["-H", "Connection: close"])
                    idle.append({"side": side, "without": without, "with": held})
            self.results["idle"] = idle

            # Every key newly queued starts a worker, and every worker but
            # the one whose download is held would wait for it: one thread
            # more than at idle means the key was queued once for all polls.
            threads = proc_status(relay.pid)["threads"]
            self.results["poll_checks"] = {
                "first_reply": reply, "nginx_reply": nginx_reply, "idle_threads": idle_threads,
                "threads_after": threads, "relay_restarted": relay.restarted(),
                "last_reply": curl_target(RELAY_PORT, POLL_TARGET)}
        finally:
            relay.stop()
        # nginx logs the held request once the relay has closed its connection.
        time.sleep(1.2)
        self.results["poll_checks"]["downloads_of_key"] = self.upstream.count_requests("/p?") - before
        self.log(f"poll checks: {self.results['poll_checks']}")

    def hold(self, port, count, head_bytes=0):
        bench = self

        class Held:
            def __enter__(self):
                self.proc = subprocess.Popen([bench.client, "hold", str(port), str(count), str(head_bytes)],
                                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                line = self.proc.stdout.readline()
                if not line.startswith("held"):
                    sys.exit("could not hold the idle connections")
                time.sleep(2)  # the last ones are accepted by now
                return self

            def __exit__(self, *exc):
                self.proc.stdin.close()
                self.proc.wait()
                time.sleep(1)  # the servers see the closes
        return Held()

    # Figure 4.
    def cycle(self):
        a = self.args
        relay = self.relay()
        expected = FILE_BODY[1:]  # the handler drops the key and one more character
        try:
            runs = []
            for i in range(a.pairs):
                first = (i + 1) * 100_000
                self.log(f"download cycle pair {i + 1}/{a.pairs}: {a.keys} keys, {a.lanes} lanes")
                time.sleep(1.2)
                log_before = self.upstream.log_lines()
                out = subprocess.run([self.client, "cycle", str(RELAY_PORT), "/files/r.txt", str(first),
                                      str(a.keys), str(a.lanes), expected],
                                     check=True, capture_output=True, text=True, timeout=300).stdout
                if relay.restarted():
                    sys.exit("the relay restarted during the download cycle: see " + relay.log_path)
                r = dict(kv.split("=") for kv in out.split())
                time.sleep(1.2)
                lines = self.upstream.log_lines()[len(log_before):]
                r["connections"] = sorted({line.split()[0] for line in lines})
                r["upstream_requests"] = len(lines)
                # The relay's own pace of downloads, as the upstream saw it.
                times = [float(line.split()[3]) for line in lines]
                r["upstream_rate"] = (len(times) - 1) / (max(times) - min(times)) if len(times) > 1 else 0
                raw = wrk(UPSTREAM_PORT, 1, a.raw_seconds, files_script(self.workdir, a.keys, first))
                core = self.core_cycle(first + 50_000, expected)
                runs.append({"relay": r, "raw": raw, "core": core})
                self.log(f"  relay {float(r['keys_per_s']):.0f} downloads/s over {len(r['connections'])} "
                         f"connection(s), {r['polls']} polls; raw {raw['rps']:.0f}/s; "
                         f"core without window {float(core['keys_per_s']):.0f}/s")
            self.results["cycle"] = runs
            self.results["cycle_restarted"] = relay.restarted()
            self.results["cycle_connections"] = sorted({c for run in runs for c in run["relay"]["connections"]})
        finally:
            relay.stop()

    def core_cycle(self, first, expected):
        """The same cycle through the relay's core on a plain UI thread."""
        core = subprocess.Popen([os.path.join(self.build, "bench", "relay_core"), str(CORE_PORT),
                                 "http://127.0.0.1"], stdin=subprocess.DEVNULL)
        try:
            wait_for_port(CORE_PORT, core)
            out = subprocess.run([self.client, "cycle", str(CORE_PORT), "/files/r.txt", str(first),
                                  str(self.args.keys), str(self.args.lanes), expected],
                                 check=True, capture_output=True, text=True, timeout=300).stdout
        finally:
            core.send_signal(signal.SIGTERM)
            core.wait()
        if core.returncode != 0:
            sys.exit("the relay's core ended with a failed download")
        return dict(kv.split("=") for kv in out.split())

    # Figure 5: a fresh relay for each load, so each has its own idle figure.
    def memory(self):
        a = self.args
        mem = {}
        relay = self.relay()
        try:
            time.sleep(2)
            mem["idle"] = proc_status(relay.pid)
            with self.hold(RELAY_PORT, a.idle):
                mem["idle_connections"] = proc_status(relay.pid)
            mem["restarted"] = relay.restarted()
        finally:
            relay.stop()
        relay = self.relay()
        try:
            time.sleep(2)
            mem["idle_2"] = proc_status(relay.pid)
            # One download held up by a slow upstream, the rest waiting for it.
            first = subprocess.run([self.client, "queue", str(RELAY_PORT), "/slow", "0", "1"],
                                   check=True, capture_output=True, text=True).stdout
            # Let its worker take it before newer keys arrive: workers take
            # the newest queued line.
            time.sleep(1)
            rest = subprocess.run([self.client, "queue", str(RELAY_PORT), "/files/r.txt", "1",
                                   str(a.workers - 1)], check=True, capture_output=True, text=True).stdout
            time.sleep(1)
            mem["workers"] = proc_status(relay.pid)
            mem["worker_polls"] = first.strip() + " | " + rest.strip()
            deadline = time.time() + 120
            while time.time() < deadline and proc_status(relay.pid)["threads"] > mem["idle_2"]["threads"]:
                time.sleep(0.5)
            mem["workers_done_after_s"] = round(time.time() - (deadline - 120), 1)
            mem["after_workers"] = proc_status(relay.pid)
            mem["restarted"] = mem["restarted"] or relay.restarted()
        finally:
            relay.stop()
        relay = self.relay()
        try:
            time.sleep(2)
            mem["idle_3"] = proc_status(relay.pid)
            # A big reply downloaded, stored and handed out: nothing of it
            # should stay resident once the indicator has it.
            big = os.path.join(self.upstream.folder, "files", "big.txt")
            with open(big, "wb") as f:
                f.write(b"B" * (a.big_reply_mib << 20))
            seconds, body = poll_until_served(RELAY_PORT, "/files/big.txt?big#x")
            os.remove(big)
            mem["big_reply"] = {"mib": a.big_reply_mib, "body_bytes": len(body), "seconds": round(seconds, 1)}
            del body
            time.sleep(2)
            mem["after_big_reply"] = proc_status(relay.pid)
            # Connections that each sent most of a long head and went away.
            with self.hold(RELAY_PORT, a.head_burst, a.head_bytes):
                mem["head_burst_held"] = proc_status(relay.pid)
            time.sleep(2)  # the server trims at most once a second
            mem["head_burst"] = {"connections": a.head_burst, "head_bytes": a.head_bytes}
            mem["after_head_burst"] = proc_status(relay.pid)
            mem["restarted"] = mem["restarted"] or relay.restarted()
        finally:
            relay.stop()
        self.results["memory"] = mem
        self.log(f"memory: {json.dumps(mem)}")

    # Figure 7: the window's queue lines kept up to date during a flood of
    # keyless polls with long paths (each one queued), while a keyed poll is
    # served again and again; the same flood against the relay's core without
    # a window shows what the queue's order costs by itself.
    def queue_view(self):
        result = {}
        relay = self.relay()
        try:
            time.sleep(1)
            result["program"] = self.flood(RELAY_PORT, relay.pid, "program")
            result["program"]["restarted"] = relay.restarted()
        finally:
            relay.stop()
        core = subprocess.Popen([os.path.join(self.build, "bench", "relay_core"), str(CORE_PORT),
                                 "http://127.0.0.1"], stdin=subprocess.DEVNULL)
        try:
            wait_for_port(CORE_PORT, core)
            result["core"] = self.flood(CORE_PORT, core.pid, "core")
        finally:
            core.send_signal(signal.SIGTERM)
            core.wait()
        self.results["queue_view"] = result

    def flood(self, port, pid, name):
        a = self.args
        path = "/files/r.txt?" + "q" * a.flood_path_bytes
        sent = [0]
        lock = threading.Lock()

        def lane():
            while True:
                with lock:
                    if sent[0] >= a.flood_polls:
                        return
                    sent[0] += 1
                    n = sent[0]
                raw_poll(port, f"{path}{n}")

        # The UI thread: the program's main thread; the core's stand-in is
        # the one that ran most, found after the flood.
        def threads_cpu():
            cpu = {}
            for tid in os.listdir(f"/proc/{pid}/task"):
                try:
                    cpu[tid] = thread_cpu_seconds(pid, tid)
                except FileNotFoundError:
                    pass  # a download worker that has just ended
            return cpu

        quiet = [poll_until_served(port, f"/files/r.txt?{name}-quiet{i}#x")[0] for i in range(10)]
        downloads_before = self.upstream.count_requests("/files/r.txt?q")
        cpu_before = threads_cpu()
        start = time.monotonic()
        lanes = [threading.Thread(target=lane) for _ in range(a.flood_lanes)]
        for t in lanes:
            t.start()
        during = []
        while any(t.is_alive() for t in lanes):
            during.append(poll_until_served(port, f"/files/r.txt?{name}-flood{len(during)}#x")[0])
        for t in lanes:
            t.join()
        flood_seconds = time.monotonic() - start
        cpu_after = threads_cpu()
        busy = {tid: cpu_after[tid] - cpu_before.get(tid, 0) for tid in cpu_after}  # long-lived threads
        ui_tid = str(pid) if name == "program" else max(busy, key=busy.get)
        time.sleep(1.2)  # nginx writes its log once a second
        r = {"flood_polls": a.flood_polls, "path_bytes": a.flood_path_bytes, "lanes": a.flood_lanes,
             "flood_seconds": round(flood_seconds, 2), "ui_thread_busy_seconds": round(busy[ui_tid], 2),
             "flood_downloads": self.upstream.count_requests("/files/r.txt?q") - downloads_before,
             "keyed_quiet_median_ms": round(statistics.median(quiet) * 1000, 1),
             "keyed_during_count": len(during),
             "keyed_during_median_ms": round(statistics.median(during) * 1000, 1),
             "keyed_during_max_ms": round(max(during) * 1000, 1)}
        self.log(f"queue view, {name}: {r}")
        return r

    # Figure 8: polls that all start at one instant, each with a key of its
    # own (so the relay answers each "wait" and queues a download from the
    # working upstream), round after round against one server, then the next.
    def burst(self):
        a = self.args
        servers = [Nginx(os.path.join(self.workdir, "nginx-default-backlog"), NGINX_DEFAULT_BACKLOG_PORT, "poll"),
                   Nginx(os.path.join(self.workdir, "nginx-backlog-15"), NGINX_BACKLOG_15_PORT, "poll",
                         backlog=15)]
        for server in servers:
            server.start()
        relay = self.relay()
        sides = (("relay", RELAY_PORT), ("nginx, default backlog", NGINX_DEFAULT_BACKLOG_PORT),
                 ("nginx, backlog 15", NGINX_BACKLOG_15_PORT))
        runs = []
        first = 1_000_000
        try:
            time.sleep(1)
            for n in a.burst:
                for side, port in sides:
                    self.log(f"burst: {n} polls at once, {side}, {a.burst_rounds} rounds")
                    run = {"polls_at_once": n, "side": side, "ms": [], "unanswered": 0, "not_wait": 0,
                           "load": loadavg()}
                    counters_before = tcp_ext()
                    for _ in range(a.burst_rounds):
                        out = subprocess.run([self.client, "burst", str(port), "/files/r.txt", str(first), str(n)],
                                             check=True, capture_output=True, text=True, timeout=60).stdout
                        first += n
                        r = dict(kv.split("=", 1) for kv in out.split())
                        run["ms"] += [float(x) for x in r["ms"].split(",") if x]
                        run["unanswered"] += int(r["unanswered"])
                        run["not_wait"] += int(r["not_wait"])
                        time.sleep(a.burst_pause)
                    counters_after = tcp_ext()
                    run["tcp_ext"] = {k: counters_after[k] - counters_before[k] for k in TCP_EXT_COUNTERS}
                    ms = sorted(run["ms"])
                    self.log(f"  answered {len(ms)}, unanswered {run['unanswered']}, "
                             f"over 1 s {sum(x > 1000 for x in ms)}, p50 {ms[len(ms) // 2] if ms else '-'} ms, "
                             f"counters {run['tcp_ext']}")
                    runs.append(run)
            self.results["burst"] = {"rounds": a.burst_rounds, "pause_s": a.burst_pause, "runs": runs,
                                     "somaxconn": somaxconn(), "restarted": relay.restarted()}
        finally:
            relay.stop()
            for server in servers:
                server.stop()

    # Figure 6.
    def broker(self):
        out = os.path.join(self.workdir, "broker.json")
        subprocess.run([os.path.join(self.build, "bench", "broker_bench"), f"--benchmark_out={out}",
                        "--benchmark_out_format=json", "--benchmark_repetitions=3",
                        "--benchmark_report_aggregates_only=true"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(out) as f:
            self.results["broker"] = [b for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"]

    def run(self):
        self.results["started"] = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
        self.results["load_start"] = open("/proc/loadavg").read().strip()
        self.upstream.start()
        self.poll_nginx.start()
        try:
            for figure in self.args.only or FIGURES:
                getattr(self, figure)()
        finally:
            self.poll_nginx.stop()
            self.upstream.stop()
        self.results["load_end"] = open("/proc/loadavg").read().strip()
        with open(os.path.join(self.workdir, "results.json"), "w") as f:
            json.dump(self.results, f, indent=1)
        return self.results


FIGURES = ["broker", "polls", "cycle", "memory", "queue_view", "burst"]


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", default="build-bench")
    p.add_argument("--out", default="BENCHMARKS.md")
    p.add_argument("--pairs", type=int, default=3, help="A B pairs per comparison")
    p.add_argument("--seconds", type=int, default=10)
    p.add_argument("--scale-seconds", type=int, default=5)
    p.add_argument("--scaling", type=int, nargs="+", default=[1, 10, 100, 1000])
    p.add_argument("--grid", type=int, nargs="*", default=[1, 10, 50, 100],
                   help="connections at which CPU per poll is compared, wrk at 1 and 2 threads (none: skip)")
    p.add_argument("--grid-pairs", type=int, default=3)
    p.add_argument("--grid-seconds", type=int, default=5)
    p.add_argument("--idle", type=int, default=10_000, help="idle connections held on the side")
    p.add_argument("--idle-pairs", type=int, default=2)
    p.add_argument("--keys", type=int, default=5000, help="keys per download cycle")
    p.add_argument("--lanes", type=int, default=4, help="keys polled at once in the download cycle")
    p.add_argument("--raw-seconds", type=int, default=5)
    p.add_argument("--workers", type=int, default=1000)
    p.add_argument("--big-reply-mib", type=int, default=256, help="the reply handed out in the memory figure")
    p.add_argument("--head-burst", type=int, default=10_000, help="connections leaving an unfinished head")
    p.add_argument("--head-bytes", type=int, default=60_000, help="what each of them sends")
    p.add_argument("--flood-polls", type=int, default=3000, help="keyless polls of the queue-view figure")
    p.add_argument("--flood-path-bytes", type=int, default=60_000)
    p.add_argument("--flood-lanes", type=int, default=4, help="connections the flood polls over at once")
    p.add_argument("--burst", type=int, nargs="+", default=[50, 100, 200, 1000],
                   help="polls at one instant, one burst figure each")
    p.add_argument("--burst-rounds", type=int, default=5, help="bursts of each size against each server")
    p.add_argument("--burst-pause", type=float, default=0.3, help="seconds between two bursts")
    p.add_argument("--only", nargs="+", choices=FIGURES,
                   help="measure these figures alone (the report then holds only them)")
    p.add_argument("--before", metavar="JSON",
                   help="an earlier program's results.json (kept in bench/) to show beside these figures")
    p.add_argument("--before-label", default="the previous commit", help="what that earlier program was")
    p.add_argument("--from-results", metavar="JSON",
                   help="write the report from an earlier run's results.json, measuring nothing")
    args = p.parse_args()
    if args.from_results:
        with open(args.from_results) as f:
            results = json.load(f)
    else:
        results = Bench(args).run()
    if args.before:
        with open(args.before) as f:
            before = json.load(f)
        results["before"] = {key: before[key] for key in ("started", "pairs", "cpu_grid", "scaling", "idle", "cycle",
                                                          "burst")
                             if key in before}
        results["before"].update(label=args.before_label, file=os.path.basename(args.before))
    import report
    report.write(results, args, args.out)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
