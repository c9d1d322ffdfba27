"""Turns the figures bench.py measured into BENCHMARKS.md."""

import argparse
import os
import platform
import shlex
import statistics

NOTES = os.path.join(os.path.dirname(__file__), "NOTES.md")


def cmd(c):
    return " ".join(shlex.quote(x) for x in c)


def verdict(ok):
    return "met" if ok else "**missed**"


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor()


def polls_section(r, targets):
    out = ["## 1-2. Poll throughput and tail latency: relay against nginx", "",
           "wrk, 2 threads, 50 connections, `Connection: close`, target `/p?k1#x` for both; run A B A B "
           "(relay, then nginx, in turn). Each line is one pair.", "",
           "| pair | relay polls/s | nginx polls/s | relay/nginx | relay p50 ms | nginx p50 ms | relay p99 ms "
           "| nginx p99 ms | p99 relay/nginx | CPU µs per poll relay / nginx | socket errors relay / nginx "
           "| load (1 min) |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    ratios, p99s = [], []
    for i, p in enumerate(r["pairs"], 1):
        a, b = p["relay"], p["nginx"]
        ratio, p99 = a["rps"] / b["rps"], a["p99"] / b["p99"]
        ratios.append(ratio)
        p99s.append(p99)
        out.append(f"| {i} | {a['rps']:.0f} | {b['rps']:.0f} | {ratio:.2f} | {a['p50']:.2f} | {b['p50']:.2f} "
                   f"| {a['p99']:.2f} | {b['p99']:.2f} | {p99:.2f} | {a['cpu_us']:.1f} / {b['cpu_us']:.1f} "
                   f"| {a['errors']} / {b['errors']} | {a['load']} |")
    med, med99 = statistics.median(ratios), statistics.median(p99s)
    out.append(f"| **median** | {statistics.median(p['relay']['rps'] for p in r['pairs']):.0f} "
               f"| {statistics.median(p['nginx']['rps'] for p in r['pairs']):.0f} | **{med:.2f}** | | | "
               f"{statistics.median(p['relay']['p99'] for p in r['pairs']):.2f} "
               f"| {statistics.median(p['nginx']['p99'] for p in r['pairs']):.2f} | **{med99:.2f}** "
               f"| {statistics.median(p['relay']['cpu_us'] for p in r['pairs']):.1f} / "
               f"{statistics.median(p['nginx']['cpu_us'] for p in r['pairs']):.1f} | | |")
    c = r["poll_checks"]
    out += ["", "CPU µs per poll: the server process's user and system time during the run (from "
            "/proc/<pid>/stat; the relay's UI thread included) divided by the polls answered. It depends "
            "less on the machine's other load than the rates do, and shows where the gap lies.",
            "", f"Checks: the first two polls with that exact target got `{c['first_reply']}` from the relay "
            f"(nginx: `{c['nginx_reply']}`), and so did a poll after all runs (`{c['last_reply']}`). "
            f"The upstream saw {c['downloads_of_key']} download of the key for all of them (its reply is "
            f"held, trickling one byte a second, so the key stays queued), and the relay had "
            f"{c['threads_after']} threads after the runs against {c['idle_threads']} at idle: one worker, "
            f"no second one queued. Restarted during the runs (log.txt written, process gone): "
            f"{'yes' if c['relay_restarted'] else 'no'}.", ""]
    targets.append(("1. polls/s relay/nginx (median of pairs)", ">= 1.0", f"{med:.2f}", med >= 1.0))
    targets.append(("2. p99 relay/nginx (median of pairs)", "<= 1.2", f"{med99:.2f}", med99 <= 1.2))
    return out


def grid_cells(results):
    """The CPU-by-load runs grouped by (connections, wrk threads)."""
    cells = {}
    for run in results.get("cpu_grid", []):
        cells.setdefault((run["connections"], run["threads"]), []).append(run)
    return cells


def ratio_median(runs, key):
    """The median of each pair's relay/nginx ratio."""
    return statistics.median(run["relay"][key] / max(run["nginx"][key], 1e-9) for run in runs)


def cpu_grid_section(r, targets):
    out = ["## 1b. CPU per poll by load: relay against nginx", "",
           "Same target and servers; wrk at each number of connections with 1 and with 2 threads, "
           "`Connection: close`, relay then nginx in turn, "
           f"{r['args'].get('grid_pairs', '?')} pairs of {r['args'].get('grid_seconds', '?')} s each. "
           "CPU µs per poll split into user and system time (from /proc/<pid>/stat, every thread of the "
           "server). The ratios are medians of each pair's ratio.", "",
           "| connections | wrk threads | relay user / system µs | nginx user / system µs "
           "| CPU relay/nginx | polls/s relay/nginx | relay / nginx polls/s | socket errors relay / nginx |",
           "|---|---|---|---|---|---|---|---|"]
    worst_cpu, worst_rps = {}, {}
    for (c, t), runs in sorted(grid_cells(r).items()):
        def med(side, key):
            return statistics.median(run[side][key] for run in runs)
        cpu, rps = ratio_median(runs, "cpu_us"), ratio_median(runs, "rps")
        errors = (sum(run["relay"]["errors"] for run in runs), sum(run["nginx"]["errors"] for run in runs))
        out.append(f"| {c} | {t} | {med('relay', 'cpu_user_us'):.1f} / {med('relay', 'cpu_system_us'):.1f} "
                   f"| {med('nginx', 'cpu_user_us'):.1f} / {med('nginx', 'cpu_system_us'):.1f} "
                   f"| **{cpu:.2f}** | **{rps:.2f}** | {med('relay', 'rps'):.0f} / {med('nginx', 'rps'):.0f} "
                   f"| {errors[0]} / {errors[1]} |")
        if c in (10, 50, 100):
            worst_cpu[(c, t)], worst_rps[(c, t)] = cpu, rps
    out.append("")
    if worst_cpu:
        cpu_at, cpu = max(worst_cpu.items(), key=lambda item: item[1])
        rps_at, rps = min(worst_rps.items(), key=lambda item: item[1])
        targets.append(("1b. CPU per poll relay/nginx at 10, 50, 100 connections, wrk -t1 and -t2 (the worst "
                        "median of pairs)", "<= 0.9", f"{cpu:.2f} ({cpu_at[0]} conn., -t{cpu_at[1]})", cpu <= 0.9))
        targets.append(("1c. polls/s relay/nginx at the same loads (the worst median of pairs)", ">= 1.0",
                        f"{rps:.2f} ({rps_at[0]} conn., -t{rps_at[1]})", rps >= 1.0))
    return out




def before_after_section(r):
    """The same figures from a run of an earlier program (bench.py --before)."""
    b = r["before"]
    out = ["## Before and after", "",
           f"The figures above against a run of the program before the change ({b['label']}), same "
           f"machine and method, run {b['started']}; `bench/{b['file']}` holds that run's results. "
           "Ratios are relay/nginx, medians of pairs; µs are the relay's CPU per poll (user + system).", "",
           "| connections | wrk threads | CPU relay/nginx before | after | polls/s relay/nginx before | after "
           "| relay µs per poll before | after |", "|---|---|---|---|---|---|---|---|"]

    old, new = grid_cells(b), grid_cells(r)
    for cell in sorted(set(old) & set(new)):
        o, n = old[cell], new[cell]
        out.append(f"| {cell[0]} | {cell[1]} | {ratio_median(o, 'cpu_us'):.2f} | **{ratio_median(n, 'cpu_us'):.2f}** "
                   f"| {ratio_median(o, 'rps'):.2f} | **{ratio_median(n, 'rps'):.2f}** "
                   f"| {statistics.median(run['relay']['cpu_us'] for run in o):.1f} "
                   f"| {statistics.median(run['relay']['cpu_us'] for run in n):.1f} |")
    out += ["", "| figure | before | after |", "|---|---|---|"]
    if "pairs" in b and "pairs" in r:
        out.append(f"| 1. polls/s relay/nginx, wrk -t2 -c50 | {ratio_median(b['pairs'], 'rps'):.2f} "
                   f"| {ratio_median(r['pairs'], 'rps'):.2f} |")
        out.append(f"| 1. CPU relay/nginx, wrk -t2 -c50 | {ratio_median(b['pairs'], 'cpu_us'):.2f} "
                   f"| {ratio_median(r['pairs'], 'cpu_us'):.2f} |")
    old_scaling = {s["connections"]: s for s in b.get("scaling", [])}
    for s in r.get("scaling", []):
        if s["connections"] in old_scaling:
            o = old_scaling[s["connections"]]
            n = s["connections"]
            out.append(f"| 3. polls/s relay/nginx at {n:,} connection{'' if n == 1 else 's'} "
                       f"| {o['relay']['rps'] / o['nginx']['rps']:.2f} | {s['relay']['rps'] / s['nginx']['rps']:.2f} |")

    def idle_change(results):
        return statistics.median(x["with"]["rps"] / x["without"]["rps"] for x in results["idle"] if x["side"] == "relay")

    if "idle" in b and "idle" in r:
        out.append(f"| 3. relay polls/s with {r['args']['idle']:,} idle connections / without "
                   f"| {idle_change(b):.2f} | {idle_change(r):.2f} |")
    if "cycle" in b and "cycle" in r:
        def cycle(results):
            return (statistics.median(float(run["relay"]["keys_per_s"]) for run in results["cycle"]),
                    statistics.median(float(run["relay"]["keys_per_s"]) / run["raw"]["rps"] for run in results["cycle"]))
        (old_rate, old_ratio), (new_rate, new_ratio) = cycle(b), cycle(r)
        out.append(f"| 4. download cycle, relay downloads/s | {old_rate:.0f} | {new_rate:.0f} |")
        out.append(f"| 4. download cycle, relay/raw | {old_ratio:.2f} | {new_ratio:.2f} |")
    return out + [""]


def scaling_section(r, targets):
    out = ["## 3. Scaling", "",
           "Same target; wrk with 1 thread at 1 connection, 2 threads otherwise. "
           "Where a server's backlog overflows (at 1,000 connections), the kernel drops SYNs and "
           "wrk's connects wait for the retransmission a second later, which the p99 shows.", "",
           "| connections | relay polls/s | relay p99 ms | nginx polls/s | nginx p99 ms | relay/nginx "
           "| socket errors relay / nginx |", "|---|---|---|---|---|---|---|"]
    for s in r["scaling"]:
        a, b = s["relay"], s["nginx"]
        out.append(f"| {s['connections']} | {a['rps']:.0f} | {a['p99']:.2f} | {b['rps']:.0f} | {b['p99']:.2f} "
                   f"| {a['rps'] / b['rps']:.2f} | {a['errors']} / {b['errors']} |")
    idle = r["idle"]
    n_idle = r["args"]["idle"]
    out += ["", f"With {n_idle:,} idle connections held open on the side (connected, nothing sent), "
            "50 polling connections, runs without and with them in turn:", "",
            "| server | polls/s without | polls/s with | with/without | p99 ms without | p99 ms with | load |",
            "|---|---|---|---|---|---|---|"]
    changes = []
    for x in idle:
        change = x["with"]["rps"] / x["without"]["rps"]
        if x["side"] == "relay":
            changes.append(change)
        out.append(f"| {x['side']} | {x['without']['rps']:.0f} | {x['with']['rps']:.0f} | {change:.2f} "
                   f"| {x['without']['p99']:.2f} | {x['with']['p99']:.2f} | {x['with']['load']} |")
    med = statistics.median(changes)
    targets.append((f"3. relay polls/s with {n_idle:,} idle connections / without (median)", ">= 0.90",
                    f"{med:.2f}", med >= 0.9))
    return out + [""]


def cycle_section(r, targets):
    a = r["args"]
    out = ["## 4. Download cycle: relay against a raw keep-alive client", "",
           f"{a['keys']:,} distinct keys `/files/r.txt?k<n>#<n>`, {a['lanes']} polled at a time, each polled "
           "until served; the upstream is nginx on 127.0.0.1:80 serving a "
           f"{len(r['file_body'])}-byte file with keep-alive. The raw client is wrk with one thread and one "
           "kept connection fetching the same URLs (`/files/r.txt?<n>`) in turn from the same nginx. "
           "Every served body was checked against the file.", "",
           "| pair | relay downloads/s | polls per download | raw requests/s | relay/raw | upstream requests "
           "| relay's fetches/s seen by the upstream | core without window, downloads/s | load |",
           "|---|---|---|---|---|---|---|---|---|"]
    ratios = []
    for i, run in enumerate(r["cycle"], 1):
        rel, raw = run["relay"], run["raw"]
        rate = float(rel["keys_per_s"])
        ratio = rate / raw["rps"]
        ratios.append(ratio)
        out.append(f"| {i} | {rate:.0f} | {int(rel['polls']) / int(rel['keys']):.2f} | {raw['rps']:.0f} "
                   f"| {ratio:.2f} | {rel['upstream_requests']} | {rel['upstream_rate']:.0f} "
                   f"| {float(run['core']['keys_per_s']):.0f} | {raw['load']} |")
    med = statistics.median(ratios)
    raw_med = statistics.median(run["raw"]["rps"] for run in r["cycle"])
    if "pairs" in r:
        nginx_med = statistics.median(p["nginx"]["rps"] for p in r["pairs"])
        out += ["", f"The ceiling: every download through the relay takes at least two polls, each on a new "
                f"connection (one that queues the key, one that collects the reply). nginx, answering nothing "
                f"but \"wait\", managed {nginx_med:.0f} polls/s in figure 1 with the machine's both cores; "
                f"so even a relay whose downloads cost nothing, polled by a client that never polls in vain, "
                f"would reach {nginx_med / 2:.0f} downloads/s, **{nginx_med / 2 / raw_med:.2f}** of the raw "
                f"client's {raw_med:.0f}/s."]
    conns = r["cycle_connections"]
    out += ["", f"TCP connections the relay opened to the upstream over all pairs: **{len(conns)}** "
            f"(nginx connection numbers {', '.join(conns)}). Restarted: "
            f"{'yes' if r['cycle_restarted'] else 'no'}.", ""]
    targets.append(("4. downloads/s relay/raw (median)", ">= 0.8", f"{med:.2f}", med >= 0.8))
    targets.append(("4. upstream connections opened by the relay", "1", str(len(conns)), len(conns) == 1))
    return out


def memory_section(r, targets):
    m = r["memory"]
    a = r["args"]

    def row(name, s, idle):
        return f"| {name} | {s['rss_mib']:.1f} | {s['rss_mib'] - idle['rss_mib']:+.1f} | {s['threads']} |"

    idle, idle2 = m["idle"], m["idle_2"]
    out = ["## 5. Memory and threads", "",
           "VmRSS and Threads from /proc/<pid>/status of the headless program; a fresh program for each "
           "load, compared with its own figure at idle.", "",
           "| state | RSS MiB | vs idle MiB | threads |", "|---|---|---|---|",
           row("idle, just started", idle, idle),
           row(f"{a['idle']:,} idle connections open", m["idle_connections"], idle),
           row("idle, just started (second program)", idle2, idle2),
           row(f"{a['workers']:,} workers pending behind one slow download", m["workers"], idle2),
           row(f"after those workers have ended ({m['workers_done_after_s']} s later)", m["after_workers"], idle2),
           "",
           f"The pending workers: `{m['worker_polls']}`: one poll that queues a download the upstream sends "
           "at ten bytes a second, then one poll for each other key, every one answered \"wait\". Each poll "
           "for a new key starts a worker; the queue is emptied whenever it passes 100 lines, so most workers "
           "find nothing to fetch once their turn comes. Each ended worker returns its stack; what stays "
           "above idle afterwards is heap the allocator keeps. "
           f"Restarted: {'yes' if m['restarted'] else 'no'}.", ""]
    d_conn = m["idle_connections"]["rss_mib"] - idle["rss_mib"]
    d_work = m["workers"]["rss_mib"] - idle2["rss_mib"]
    targets.append((f"5. RSS with {a['idle']:,} idle connections", "<= +30 MiB", f"{d_conn:+.1f} MiB", d_conn <= 30))
    targets.append((f"5. RSS with {a['workers']:,} pending workers", "<= +30 MiB", f"{d_work:+.1f} MiB", d_work <= 30))
    targets.append(("5. threads after the workers", f"= idle ({idle2['threads']})",
                    str(m["after_workers"]["threads"]), m["after_workers"]["threads"] == idle2["threads"]))
    if "idle_3" in m:
        idle3, big, burst = m["idle_3"], m["big_reply"], m["head_burst"]
        out += ["| state (third program) | RSS MiB | vs idle MiB | threads |", "|---|---|---|---|",
                row("idle, just started", idle3, idle3),
                row(f"a {big['mib']} MiB reply downloaded and handed out ({big['seconds']} s)",
                    m["after_big_reply"], idle3),
                row(f"{burst['connections']:,} connections holding {burst['head_bytes']:,} bytes of an "
                    "unfinished head each", m["head_burst_held"], idle3),
                row("2 s after they went away", m["after_head_burst"], idle3),
                "",
                f"The big reply: {big['body_bytes']:,} bytes handed out. The unfinished heads: each "
                "connection's parser holds what came, up to the head's limit of 64 KiB, until the client "
                "goes away.", ""]
        d_big = m["after_big_reply"]["rss_mib"] - idle3["rss_mib"]
        d_burst = m["after_head_burst"]["rss_mib"] - idle3["rss_mib"]
        targets.append((f"5. RSS after a {big['mib']} MiB reply was handed out", "<= +30 MiB",
                        f"{d_big:+.1f} MiB", d_big <= 30))
        targets.append((f"5. RSS after {burst['connections']:,} unfinished heads went away", "<= +30 MiB",
                        f"{d_burst:+.1f} MiB", d_burst <= 30))
    return out


def queue_view_section(r, targets):
    q = r["queue_view"]
    p, c = q["program"], q["core"]
    out = ["## 7. The queue's lines during a flood of long keyless polls", "",
           f"{p['flood_polls']:,} polls without a key, each with a path of {p['path_bytes']:,} bytes, over "
           f"{p['lanes']} connections at a time: every one is queued (the queue empties itself past 100 "
           "lines) and shown as a line of the hidden queue box. Meanwhile one keyed poll after another is "
           "polled every 10 ms until its reply comes; the time from its first poll to its reply is its "
           "latency. The same flood against the relay's core on a plain thread instead of the window "
           "shows what the queue's order (newest first) costs a keyed line by itself. UI thread: the "
           "program's main thread, or the core's busiest.", "",
           "| | program | core, no window |", "|---|---|---|"]
    for label, key, unit in (("flood took", "flood_seconds", " s"),
                             ("UI thread busy meanwhile", "ui_thread_busy_seconds", " s"),
                             ("downloads of flood lines", "flood_downloads", ""),
                             ("keyed poll, quiet (median of 10)", "keyed_quiet_median_ms", " ms"),
                             ("keyed polls during the flood", "keyed_during_count", ""),
                             ("their latency, median", "keyed_during_median_ms", " ms"),
                             ("their latency, worst", "keyed_during_max_ms", " ms")):
        out.append(f"| {label} | {p[key]}{unit} | {c[key]}{unit} |")
    out += ["", f"Restarted: {'yes' if p['restarted'] else 'no'}.", ""]
    targets.append(("7. keyed poll during the flood, median", "<= 250 ms (the queue box's interval)",
                    f"{p['keyed_during_median_ms']} ms", p["keyed_during_median_ms"] <= 250))
    return out

def burst_figures(run):
    """Polls, those over a second, unanswered, p50 / p99 / worst ms (an
    unanswered poll counts as slower than any answered one)."""
    ms = sorted(run["ms"]) + [float("inf")] * run["unanswered"]

    def pct(p):
        return ms[min(len(ms) - 1, int(len(ms) * p / 100))]
    return {"polls": len(ms), "over_1s": sum(1000 < x < float("inf") for x in ms), "unanswered": run["unanswered"],
            "p50": pct(50), "p99": pct(99), "max": ms[-1]}


def shown_ms(x):
    return "unanswered" if x == float("inf") else f"{x:,.1f}"


def burst_rows(burst, label=""):
    rows = []
    for run in burst["runs"]:
        f = burst_figures(run)
        c = run["tcp_ext"]
        rows.append(f"| {run['polls_at_once']:,} | {label}{run['side']} | {f['polls']:,} | {f['over_1s']} "
                    f"| {f['unanswered']} | {run['not_wait']} | {shown_ms(f['p50'])} | {shown_ms(f['p99'])} "
                    f"| {shown_ms(f['max'])} | {c['ListenOverflows']} | {c['TCPReqQFullDoCookies']} "
                    f"| {c['TCPDeferAcceptDrop']} | {run['load']} |")
    return rows


def burst_section(r, targets):
    b = r["burst"]
    out = ["## 8. A burst of polls at one instant", "",
           f"N polls start at once, as indicators on many charts poll when a bar opens: one client thread "
           "opens N connections back to back, as fast as the system takes the connects, and sends each its "
           "poll as soon as it is connected. Each poll has a key of its own, so the relay answers each "
           "`wait` and queues a download from the working upstream (nginx serving a file). Latency runs "
           "from the burst's start to the poll's whole reply; a poll not answered within 5 s is "
           f"unanswered. {b['rounds']} bursts of each size against one server, {b['pause_s']} s apart, "
           "then the next server. The relay listens with the system's maximum backlog "
           f"(net.core.somaxconn here: {b['somaxconn']}); nginx once with its default backlog (511) and "
           "once with a backlog of 15, the relay's before. The kernel's counters of the run's network "
           "namespace (`/proc/net/netstat`, TcpExt) over the bursts of a line: listen overflows "
           "(a handshake dropped because the accept queue was full), handshakes answered with SYN cookies "
           "because the queue of half-open ones was full, and bare ACKs dropped while the server defers "
           "accepts.", "",
           "| N at once | server | polls | answered after 1 s | unanswered | not `wait` | p50 ms | p99 ms | worst ms "
           "| listen overflows | SYN cookies | deferred ACKs dropped | load (1 min) |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    out += burst_rows(b)
    before = r.get("before", {}).get("burst")
    if before:
        out += ["", f"Before ({r['before']['label']}, run {r['before']['started']}, `bench/{r['before']['file']}`):",
                "", out[-len(b["runs"]) - 2], out[-len(b["runs"]) - 1]]
        out += burst_rows(before)
    out += ["", f"Restarted during the bursts: {'yes' if b['restarted'] else 'no'}.", ""]
    by_size = {}
    for run in b["runs"]:
        by_size.setdefault(run["polls_at_once"], {})[run["side"]] = burst_figures(run)
    for n, sides in sorted(by_size.items()):
        relay, nginx = sides.get("relay"), sides.get("nginx, default backlog")
        if not relay or not nginx:
            continue
        ok = relay["unanswered"] == 0 and (n > 200 or relay["over_1s"] == 0) and relay["p99"] <= nginx["p99"]
        targets.append((f"8. {n:,} polls at once: unanswered, over 1 s, p99 relay / nginx default backlog",
                        "0" + (", 0" if n <= 200 else ", -") + ", <= nginx",
                        f"{relay['unanswered']}, {relay['over_1s']}, {shown_ms(relay['p99'])} / "
                        f"{shown_ms(nginx['p99'])} ms", ok))
    return out


def broker_section(r, targets):
    out = ["## 6. Broker operations (Google Benchmark, median of 3 repetitions)", "",
           "| benchmark | case | time ns | CPU ns |", "|---|---|---|---|"]
    worst = 0
    for b in r["broker"]:
        name = b["run_name"]
        out.append(f"| {name} | {b.get('label', '')} | {b['real_time']:.0f} | {b['cpu_time']:.0f} |")
        worst = max(worst, b["real_time"])
    out += ["", "FindInBuffer scans 90 entries of a 512-byte reply each; FindInQueue 101 lines; the handler "
            "cases run one whole decision with 89 replies buffered and 100 lines queued: a poll for a queued "
            "key (\"wait\"), a poll for a new key (\"wait\", queued, worker started; the queue is emptied "
            "every 101st time) and a poll that collects its reply (followed by storing it again).", ""]
    targets.append(("6. broker operations", "microseconds", f"slowest {worst / 1000:.2f} µs", worst < 10_000))
    return out


def write(results, args, path):
    r = dict(results)
    r.setdefault("args", vars(args))  # a rewritten report keeps the run's own options
    targets = []
    body = []
    if "pairs" in r:
        body += polls_section(r, targets)
        if r.get("cpu_grid"):
            body += cpu_grid_section(r, targets)
        body += scaling_section(r, targets)
    if "before" in r and any(key in r["before"] for key in ("pairs", "cpu_grid", "scaling", "idle", "cycle")):
        body += before_after_section(r)
    if "cycle" in r:
        body += cycle_section(r, targets)
    if "memory" in r:
        body += memory_section(r, targets)
    if "broker" in r:
        body += broker_section(r, targets)
    if "queue_view" in r:
        body += queue_view_section(r, targets)
    if "burst" in r:
        body += burst_section(r, targets)

    head = ["# Benchmarks", "",
            "Generated by `bench/run.sh` (see the commands at the end); do not edit by hand, except "
            "`bench/NOTES.md`, which is copied in.", "",
            f"Run {r['started']} on {os.cpu_count()} cores ({cpu_model()}), Linux {platform.release()}, "
            f"loopback inside a private network namespace. Load average at the start `{r['load_start']}`, "
            f"at the end `{r['load_end']}`; the per-run column gives the 1-minute load when each run ended. "
            "The relay is the real program (`build-bench/quorvex-lumetra`, Release), headless; nginx is "
            "Debian's, one worker.", "",
            "## Targets", "", "| figure | target | measured | |", "|---|---|---|---|"]
    head += [f"| {name} | {target} | {got} | {verdict(ok)} |" for name, target, got, ok in targets]
    head.append("")

    a = argparse.Namespace(**r["args"])
    commands = ["## Reproducing", "", "Everything, as above (installs what is missing, builds, runs in "
                "`unshare -n`; a few minutes):", "", "    bench/run.sh", "",
                "Options (`bench/run.sh --help`): this run used "
                f"`--pairs {a.pairs} --seconds {a.seconds} --scale-seconds {a.scale_seconds} "
                f"--idle {a.idle} --keys {a.keys} --lanes {a.lanes} --workers {a.workers}"
                + (f" --grid {' '.join(map(str, a.grid))} --grid-pairs {a.grid_pairs} "
                   f"--grid-seconds {a.grid_seconds}" if getattr(a, "grid", None) else "")
                + (f" --burst {' '.join(map(str, a.burst))} --burst-rounds {a.burst_rounds} "
                   f"--burst-pause {a.burst_pause}" if getattr(a, "burst", None) else "")
                + (f" --only {' '.join(a.only)}" if getattr(a, "only", None) else "")
                + (f" --before bench/{r['before']['file']} --before-label '{r['before']['label']}'"
                   if "before" in r else "") + "`.", "",
                "The single measurements, as the script runs them:", ""]
    seen = set()
    samples = []
    if "pairs" in r:
        samples += [r["pairs"][0]["relay"]["cmd"], r["pairs"][0]["nginx"]["cmd"]]
    if "cycle" in r:
        samples.append(r["cycle"][0]["raw"]["cmd"])
    for c in samples:
        # The scripts live in the run's temporary folder; shown by name.
        line = cmd(c).replace(r.get("workdir", "//") + "/", "")
        if line not in seen:
            seen.add(line)
            commands.append("    " + line)
    commands += ["", "with `poll.lua` holding `wrk.path = \"/p?k1#x\"` (given in the URL, wrk would take \"#x\" for a "
                 "fragment and not send it; given as %23, the relay would see no key) and `files-N.lua` cycling through `/files/r.txt?<n>`; the relay polls of the "
                 "download cycle come from `build-bench/bench/bench_client cycle 800 /files/r.txt FIRST KEYS "
                 "LANES BODY`, the idle connections from `bench_client hold PORT COUNT`, the pending workers "
                 "from `bench_client queue`, the bursts from `bench_client burst PORT /files/r.txt FIRST N`. The nginx configurations are written by `bench/servers.py`.", ""]

    notes = []
    if os.path.exists(NOTES):
        with open(NOTES) as f:
            notes = [f.read().rstrip(), ""]
    with open(path, "w") as f:
        f.write("\n".join(head + body + notes + commands))
