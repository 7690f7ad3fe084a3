#!/usr/bin/env python3
"""The rows of scripts/bench-all.sh: reads one benchmark's log into rows, and prints the table.

  bench_all_table.py rows NAME LOG EXIT_CODE SECONDS LOAD LEFT_PIDS LEFT_FILES   one row per figure (TSV)
  bench_all_table.py table ROWS_TSV                                             the table; exit 1 if a row failed

A row is: benchmark, value, reference, ratio, goal, met (yes / no / "-"), the runs' spread (each run's
ratio, or its distance to the reference, lowest to highest; "-" where the log has no per-run figures),
load at its start. A row
whose value starts with "failed:" is a failure: the benchmark failed, timed out, printed none of its
figures, or left a process or a file behind.
"""

import re
import sys

NUM = r"([-\d.]+)"


def first(pattern, text):
    m = re.search(pattern, text, re.M)
    return m.groups() if m else None


def f(x):
    try:
        return float(x)
    except (TypeError, ValueError):
        return None


def seconds(x):
    """A time from its raw figure in seconds: under a millisecond in microseconds, else as seconds."""
    v = f(x)
    if v is None:
        return "?"
    return f"{v * 1e6:.0f} us" if v < 0.001 else f"{v:.3f} s"


def has_figure(cell):
    """Whether a cell gives a figure: a number other than zero ("0.0 ms", "?" and "" give none)."""
    return any(float(n) != 0 for n in re.findall(r"\d+(?:\.\d+)?", cell))


def at_least(value, goal):
    v = f(value)
    return "-" if v is None else ("yes" if v >= goal else "no")


def at_most(value, goal):
    v = f(value)
    return "-" if v is None else ("yes" if v <= goal else "no")


def median(values):
    xs = sorted(values)
    return xs[len(xs) // 2] if xs else None


def spread(values, fmt="{:.2f}"):
    """The runs' figures from lowest to highest, with how many there were: "0.91 to 1.02 (3 runs)"."""
    xs = sorted(v for v in values if v is not None)
    if not xs:
        return "-"
    if len(xs) == 1:
        return fmt.format(xs[0]) + " (1 run)"
    return f"{fmt.format(xs[0])} to {fmt.format(xs[-1])} ({len(xs)} runs)"


def channel(t):
    rows = []
    for clients, floor, goal in ((1, 20000, ">= 0.5x, >= 20,000 calls/s"), (8, 100000, ">= 0.5x, >= 100,000 calls/s, p99 < 1 ms")):
        m = first(
            rf"MEDIAN {clients} client\(s\): quorv {NUM} calls/s, p50 {NUM} us, p99 {NUM} us \| echo-shared {NUM} \| "
            rf"echo-loops {NUM} \| ratio to the faster echo {NUM}",
            t,
        )
        if not m:
            continue
        rate, _, p99, shared, loops, ratio = m
        ok = f(ratio) >= 0.5 and f(rate) >= floor and (clients == 1 or f(p99) < 1000)
        # Each round prints its three servers in turn: quorv against the faster echo of that round.
        per = {}
        for server, n, calls in re.findall(r"^(echo-shared|quorv|echo-loops)\s+(\d+)\s+(\d+)", t, re.M):
            if int(n) == clients:
                per.setdefault(server, []).append(float(calls))
        rounds = [q / max(a, b) for q, a, b in zip(per.get("quorv", []), per.get("echo-shared", []), per.get("echo-loops", []))
                  if max(a, b) > 0]
        rows.append((f"channel, {clients} client{'s' if clients > 1 else ''}", f"{float(rate):.0f} calls/s (p99 {p99} us)",
                     f"{max(float(shared), float(loops)):.0f} calls/s (Beast echo)", ratio, goal, "yes" if ok else "no",
                     spread(rounds)))
    return rows


def knownhosts(t):
    ref = first(r"^\s+ssh-keygen -F\s+" + NUM, t)
    ours = first(r"^\s+library, the check's read \(host's lines\)\s+" + NUM, t)
    ratio = first(r"^\s+ratio library / ssh-keygen \(goal <= 1\)\s+" + NUM, t)
    if not ratio:
        return []
    span = first(r"^\s+ratio library / ssh-keygen \(goal <= 1\)\s+[-\d.]+\s+\[" + NUM + r"\.\." + NUM + r"\]", t)
    return [("known_hosts lookup (time)", f"{ours[0] if ours else '?'} ms", f"{ref[0] if ref else '?'} ms (ssh-keygen -F)",
             ratio[0], "<= 1 (time)", at_most(ratio[0], 1.0), f"{span[0]} to {span[1]} (runs' range)" if span else "-")]


def pty(t):
    runs = re.findall(r"plain forkpty reader\s+" + NUM + r" .*local tab over /ipc\s+" + NUM, t)
    ratio = first(r"median ratio \(local tab / plain reader\): " + NUM, t)
    if not ratio:
        return []
    med = lambda i: f"{median(float(r[i]) for r in runs):.1f} MiB/s" if runs else "?"
    per = re.findall(r"ratios " + NUM + " / " + NUM + " / " + NUM, t)
    rows = [("local terminal cat", med(1), med(0) + " (forkpty reader)", ratio[0], ">= 0.95x", at_least(ratio[0], 0.95),
             spread(float(r[0]) for r in per))]
    one = first(r"median ratio \(local tab read by a page of one thread / plain reader\): " + NUM, t)
    if one:
        rates = [float(r) for r in re.findall(r"page of one thread\s+" + NUM, t)]
        value = f"{median(rates):.1f} MiB/s" if rates else "?"
        rows.append(("local terminal cat, page of one thread", value, med(0) + " (forkpty reader)", one[0], "-", "-",
                     spread(float(r[2]) for r in per)))
    return rows


def sftp(t):
    # The explorer's commands as the page sends them over its WebSocket (bench/page/sftp.mjs), against an sftp
    # session fed by a pipe and ssh/scp over an open ControlMaster, every side logged in before the clock; the
    # spread is each run's ratio.
    # Each run's line: ours and each reference, the wire alone (the host's base64 into /dev/null, text sent
    # by ssh into cat) where the log has it.
    runs = re.findall(r"^run \d+(?: \(load [^)]*\))?: download " + NUM + r"s \(ssh base64 " + NUM
                      + r"s, (?:ssh base64 >/dev/null " + NUM + r"s, )?sftp " + NUM + r"s, scp " + NUM
                      + r"s\)  upload " + NUM + r"s \(ssh base64 " + NUM + r"s, (?:base64 \| ssh cat >/dev/null "
                      + NUM + r"s, )?sftp " + NUM + r"s, scp " + NUM + "s", t, re.M)
    rows = []
    for way, verb, base in (("download", "get", 0), ("upload", "put", 5)):
        m = first(rf"^{way}:\s+{NUM} MiB/s, ratio to ssh base64 {NUM}", t)
        if not m:
            continue
        rate = float(m[0])
        more = first(rf"^{way}:.*, to sftp {verb} {NUM}, to scp {NUM}", t)
        wire = first(rf"^{way}:.*, to the wire alone {NUM}", t)
        refs = []
        if more:
            refs.append((f"sftp {verb}, a piped session", more[0], 0.8, 3))
        refs.append(("ssh base64 over a ControlMaster", m[1], 0.9, 1))
        if wire:
            refs.append(("the wire alone, nothing decoded", wire[0], None, 2))
        if more:
            refs.append(("scp over a ControlMaster", more[1], None, 4))
        for ref, ratio, goal, col in refs:
            value = float(ratio)
            per_run = [float(r[base + col]) / float(r[base]) for r in runs if float(r[base]) > 0 and r[base + col]]
            rows.append((f"sftp {way} (explorer commands)", f"{rate:.1f} MiB/s", f"{rate / value:.1f} MiB/s ({ref})" if value else "?",
                         ratio, f">= {goal}x" if goal else "-", at_least(ratio, goal) if goal else "-", spread(per_run)))
    return rows


def tunnel(t):
    # Each path's median rate each way from its runs' lines, with the client's CPU per 256 MiB from the summary.
    rates = {}
    for name, down, up in re.findall(r"^  (\S+)\s+down\s+" + NUM + r" MiB/s\s+up\s+" + NUM + " MiB/s", t, re.M):
        rates.setdefault((name, "down"), []).append(float(down))
        rates.setdefault((name, "up"), []).append(float(up))
    rate = lambda name, way: f"{median(rates[(name, way)]):.1f} MiB/s" if rates.get((name, way)) else "?"
    rows = []
    refs = {"openssh-L": "ssh -N -L", "openssh-D": "ssh -N -D"}
    summary = (r"^(\S+)\s+down ([\d.]+)x\s+up ([\d.]+)x of (openssh-L|openssh-D)(?: \(median of \d+; client CPU per 256 "
               r"MiB down ([\d.]+) s against ([\d.]+) s, up ([\d.]+) s against ([\d.]+) s)?")
    for name, down, up, ref, cpu_down, ref_down, cpu_up, ref_up in re.findall(summary, t, re.M):
        for way, r, cpu, ref_cpu in (("down", down, cpu_down, ref_down), ("up", up, cpu_up, ref_up)):
            ours = rate(name, way) + (f" (client {cpu} s CPU per 256 MiB)" if cpu else "")
            theirs = rate(ref, way) + (f", {ref_cpu} s CPU" if ref_cpu else "") + f" ({refs[ref]})"
            per = [a / b for a, b in zip(rates.get((name, way), []), rates.get((ref, way), [])) if b > 0]
            rows.append((f"tunnel {name} {way}", ours, theirs, r, ">= 0.9x", at_least(r, 0.9), spread(per)))
    return rows


def terminal(t):
    rows = []
    ours = first(r"ours: " + NUM + r" ms = " + NUM + r" MiB/s \(back end [-\d.]+ s CPU, " + NUM + r" s per 256 MiB", t)
    pty_ref = first(r"ssh -tt host cat file > /dev/null over the master.*?: " + NUM + r" ms = " + NUM
                    + r" MiB/s \(ssh [-\d.]+ s CPU, " + NUM + r" s per 256 MiB", t)
    pipe = first(r"ssh host cat file > /dev/null over an open master: " + NUM + r" ms = " + NUM + " MiB/s", t)
    vs_pty = first(r"against OpenSSH through a remote terminal as ours goes: " + NUM + r"x", t)
    vs_pipe = first(r"throughput ratio ours/OpenSSH: [-\d.]+x against the transfer alone, " + NUM + r"x against the master", t)
    value = f"{ours[1]} MiB/s (back end {ours[2]} s CPU per 256 MiB)" if ours else "?"
    pty_value = f"{pty_ref[1]} MiB/s, {pty_ref[2]} s CPU (ssh -tt)" if pty_ref else "? (ssh -tt)"
    per = re.findall(r"^  run \d+ .*?: ours " + NUM + r" ms .*?OpenSSH over a master " + NUM + r" ms.*?ratio to ssh -tt "
                     + NUM + "x", t, re.M)
    if vs_pty:
        rows.append(("SSH terminal cat", value, pty_value, vs_pty[0], ">= 1.0x",
                     at_least(vs_pty[0], 1.0), spread(float(r[2]) for r in per)))
    if vs_pipe:
        rows.append(("SSH terminal cat vs a pipe", value, f"{pipe[1] if pipe else '?'} MiB/s (ssh cat)", vs_pipe[0], ">= 0.5x",
                     at_least(vs_pipe[0], 0.5), spread(float(r[1]) / float(r[0]) for r in per if float(r[0]) > 0)))
    return rows


def sync(t):
    m = first(r"median ratio ours/reference: writes " + NUM + r", reads " + NUM, t)
    if not m:
        return []
    runs = re.findall(r"writes/s ours " + NUM + " reference " + NUM + r" \([-\d.]+\)\s+reads/s ours " + NUM
                      + " reference " + NUM, t)
    per_s = lambda i: f"{median(float(r[i]) for r in runs):.0f}/s" if runs else "?"
    ratio = lambda i: spread(float(r[i]) / float(r[i + 1]) for r in runs if float(r[i + 1]) > 0)
    return [("cloud database writes", per_s(0), f"{per_s(1)} (hrana client)", m[0], ">= 0.8x", at_least(m[0], 0.8), ratio(0)),
            ("cloud database reads", per_s(2), f"{per_s(3)} (hrana client)", m[1], ">= 0.8x", at_least(m[1], 0.8), ratio(2))]


def memory(t):
    m = first(r"median of \d+: idle " + NUM + r" MiB RSS .*?flood growth " + NUM + " MiB", t)
    if not m:
        return []
    idle = [float(x) for x in re.findall(r"^\s+run \d+: .*?idle with two terminals " + NUM + " MiB RSS", t, re.M)]
    growth = [float(p) - float(i) for i, p in re.findall(r"^\s+run \d+: .*?idle with two terminals " + NUM
                                                          + r" MiB RSS .*?; flood of [-\d.]+ MiB: peak " + NUM + " MiB", t, re.M)]
    return [("back end idle RSS", f"{m[0]} MiB", "none", "-", "< 50 MB (47.7 MiB)", "yes" if float(m[0]) < 47.68 else "no",
             spread(idle, "{:.1f} MiB")),
            ("back end flood growth", f"{m[1]} MiB", "none", "-", "<= 20 MB (19.1 MiB)", "yes" if float(m[1]) <= 19.07 else "no",
             spread(growth, "{:.1f} MiB"))]


def share(t):
    m = first(r"bare channel " + NUM + r" MiB/s, SharePeer " + NUM + r" MiB/s; ratio " + NUM + r" \(goal >= " + NUM, t)
    if not m:
        return []
    per = [float(x) for x in re.findall(r"^\s*run \d+: .*?, ratio " + NUM, t, re.M)]
    return [("terminal sharing", f"{m[1]} MiB/s", f"{m[0]} MiB/s (RTCDataChannel)", m[2], f">= {m[3]}x", at_least(m[2], float(m[3])),
             spread(per))]


def desktop_turns(t, what):
    """A log's turns as (text, name): one per desktop size and scene ("== 1920x1080, scene small, ..."), named by
    them, or the whole log under `what` when it has no such headers."""
    turns = re.split(r"^== (\S+), scene (\S+),.*$", t, flags=re.M)
    if len(turns) < 4:
        return [(t, what)]
    return [(turns[i + 2], f"{what} {turns[i]} {turns[i + 1]}") for i in range(1, len(turns) - 2, 3)]


def desktop(t, frames_goal, latency_goal, what):
    """One row per pair and figure; a log of several desktop sizes or scenes ("== 1920x1080, scene small, ...")
    gives each its own rows, named by its size and scene, with that turn's own figures beside its ratios."""
    rows = []
    for text, name in desktop_turns(t, what):
        rows += desktop_turn(text, frames_goal, latency_goal, name)
    return rows


def desktop_turn(t, frames_goal, latency_goal, what):
    rows = []
    fps = dict(re.findall(r"^  (\S.*?)\s+" + NUM + r" frames/s  latency median", t, re.M))
    lat = dict(re.findall(r"^  (\S.*?)\s+[-\d.]+ frames/s  latency median\s+" + NUM + " ms", t, re.M))
    pairs = re.findall(r"^  (\S.*?)\s+vs (\S.*?)\s+frames/s ratio\s+" + NUM + r"\s+latency ratio\s+" + NUM, t, re.M)
    rounds = {}
    for rnd, viewer, frames, latency in re.findall(r"^round (\d+)  (\S.*?)\s+" + NUM + r" frames/s  latency median\s+" + NUM
                                                   + " ms", t, re.M):
        rounds.setdefault(viewer, {})[rnd] = (float(frames), float(latency))
    def per_round(ours, ref, i, theirs_over_ours):
        a, b = rounds.get(ours, {}), rounds.get(ref, {})
        out = []
        for k in a.keys() & b.keys():
            num, den = (b[k][i], a[k][i]) if theirs_over_ours else (a[k][i], b[k][i])
            if den > 0:
                out.append(num / den)
        return spread(out)
    for ours, ref, fr, lr in pairs:
        rows.append((f"{what} frames, {ours} vs {ref}", f"{fps.get(ours, '?')} frames/s", f"{fps.get(ref, '?')} frames/s", fr,
                     f">= {frames_goal}x", at_least(fr, frames_goal), per_round(ours, ref, 0, False)))
        rows.append((f"{what} latency, {ours} vs {ref}", f"{lat.get(ours, '?')} ms", f"{lat.get(ref, '?')} ms", lr,
                     f">= {latency_goal}x (theirs / ours)", at_least(lr, latency_goal), per_round(ours, ref, 1, True)))
    return rows


def rdp(t):
    rows = desktop(t, 0.9, 0.9, "RDP")
    # Reported without a goal: a click's echo beside the reference's, and what our session sends to the panel.
    echo = dict(re.findall(r"^  (\S.*?)\s+[-\d.]+ frames/s  latency median\s+[-\d.]+ ms  click echo\s+" + NUM + " ms", t, re.M))
    panel = re.findall(r"^  (\S.*?)\s+[-\d.]+ frames/s  latency median.*?\s" + NUM + r" MiB/s to the panel", t, re.M)
    # Each round's line (its note gives the bytes to the panel), then its click echo on a line of its own.
    round_echo, round_panel = {}, {}
    for rnd, viewer, line, more in re.findall(r"^round (\d+)  (\S.*?)\s+[-\d.]+ frames/s  latency median(.*)\n((?:[ ]{9}.*\n?)*)",
                                              t, re.M):
        e = first(r"click echo median\s+" + NUM + " ms", more)
        if e:
            round_echo.setdefault(viewer, {})[rnd] = float(e[0])
        b = first(NUM + r" MiB/s to the panel", line)
        if b:
            round_panel.setdefault(viewer, []).append(float(b[0]))
    for ours, ref in re.findall(r"^  (\S.*?)\s+vs (\S.*?)\s+frames/s ratio", t, re.M):
        if ours in echo and ref in echo and f(echo[ours]):
            a, b = round_echo.get(ours, {}), round_echo.get(ref, {})
            per = [b[k] / a[k] for k in a.keys() & b.keys() if a[k] > 0]
            rows.append((f"RDP click echo, {ours} vs {ref}", f"{echo[ours]} ms", f"{echo[ref]} ms",
                         f"{float(echo[ref]) / float(echo[ours]):.2f}", "none (theirs / ours)", "-", spread(per)))
    for ours, mib in panel:
        rows.append((f"RDP bytes to the panel, {ours}", f"{mib} MiB/s", "none", "-", "none", "-",
                     spread(round_panel.get(ours, []), "{:.2f} MiB/s")))
    return rows


def rdp_window(t):
    """The real window's rows: ours as the X server has its pictures ("..., on the X screen", read by the reader of
    xfreerdp's screen) judged against the references; ours as the page read them in its canvas beside them without
    a goal; and, per turn, the time from the canvas to the screen (each round's median, the median of those)."""
    rows = []
    for text, name in desktop_turns(t, "RDP window"):
        for r in desktop_turn(text, 0.9, 0.9, name):
            if ", in the page's canvas vs " in r[0]:
                r = (*r[:4], "none (read in the page's canvas, not on the screen)", "-", *r[6:])
            rows.append(r)
        per = {}
        for viewer, median_ms, p95_ms in re.findall(r"^round \d+  (\S.*?), on the X screen\s+[-\d.]+ frames/s.*"
                                                    r"from the canvas to the screen median " + NUM + r" ms p95 " + NUM
                                                    + " ms", text, re.M):
            per.setdefault(viewer, []).append((float(median_ms), float(p95_ms)))
        for viewer, figures in per.items():
            mid = median([m for m, _ in figures])
            p95 = median([p for _, p in figures])
            rows.append((f"{name} from the canvas to the X screen, {viewer}", f"{mid:.1f} ms (p95 {p95:.1f} ms)", "none",
                         "-", "none", "-", spread([m for m, _ in figures], "{:.1f} ms")))
    return rows


def vnc(t):
    rows = []
    for r in desktop(t, 1.0, 1.0, "VNC"):
        # Against the viewer with its own defaults (it may choose lossy JPEG rectangles): our session offers the
        # lossless encoding list it must offer, so the pair is bounded by that list and judged by no goal.
        if re.search(r" vs xtigervncviewer$", r[0]):
            r = (r[0] + " (its own defaults)", r[1], r[2], r[3], "none: bounded by the lossless encoding list", "-", *r[6:])
        rows.append(r)
    ours = first(r"^  ours\s+median\s+" + NUM + " ms", t)
    snap = first(r"^  vncsnapshot\s+median\s+" + NUM + " ms", t)
    ratio = first(r"ratio \(vncsnapshot / ours, goal at least 0.9\)\s+" + NUM, t)
    if ratio:
        tries = [float(b) / float(a) for a, b in re.findall(r"^  try \d+: ours " + NUM + r" ms, vncsnapshot " + NUM + " ms", t, re.M)
                 if float(a) > 0 and float(b) >= 0]
        rows.append(("VNC first whole desktop", f"{ours[0]} ms", f"{snap[0]} ms (vncsnapshot)", ratio[0], ">= 0.9x (theirs / ours)",
                     at_least(ratio[0], 0.9), spread(tries)))
    return rows


def window(t):
    rows = []
    m = first(r"start-up, median of \d+: quorv " + NUM + r" ms, bare WebKitGTK window " + NUM + r" ms; quorv - bare " + NUM, t)
    if m:
        # Judged as the user sees it: the lock screen is whole once the splash's fade has ended. The figure with
        # the fade taken off stands beside it.
        apart = first(r"start-up with the splash's (\d+) ms fade apart: quorv - bare " + NUM + " ms", t)
        runs = [float(q) - float(b) for b, q in
                re.findall(r"start-up run \d+: bare window " + NUM + r" ms, quorv lock screen " + NUM + " ms", t)]
        note = f" (+{float(apart[1]):.0f} ms with the {apart[0]} ms fade apart)" if apart else ""
        rows.append(("window first paint, as seen (fade included)", f"{m[0]} ms", f"{m[1]} ms (bare WebKitGTK)",
                     f"+{m[2]} ms{note}", "<= +300 ms, fade included", at_most(m[2], 300), spread(runs, "{:+.0f} ms")))
    m = first(r"memory, median of \d+ \(PSS MiB\): bare window " + NUM + r"; quorv lock screen " + NUM + r"; two terminal tabs "
              + NUM + r"; two tabs - bare " + NUM, t)
    if m:
        lock_above = float(m[1]) - float(m[0])
        runs = re.findall(r"memory run \d+ \(PSS MiB\): bare window " + NUM + r" .*?; quorv lock screen " + NUM
                          + r" .*?; two terminal tabs " + NUM, t)
        rows.append(("window PSS, lock screen", f"{m[1]} MiB", f"{m[0]} MiB (bare WebKitGTK)", f"+{lock_above:.1f} MiB",
                     "<= +40 MiB", "yes" if lock_above <= 40 else "no",
                     spread([float(r[1]) - float(r[0]) for r in runs], "{:+.1f} MiB")))
        rows.append(("window PSS, two terminal tabs", f"{m[2]} MiB", f"{m[0]} MiB (bare WebKitGTK)", f"+{m[3]} MiB",
                     "<= +60 MiB", at_most(m[3], 60), spread([float(r[2]) - float(r[0]) for r in runs], "{:+.1f} MiB")))
    return rows


def window_flood(t):
    # The summary's medians, each row with its runs' own figures ("run N:" blocks) for the spread.
    runs = re.split(r"^run \d+:$", t, flags=re.M)[1:]
    per = lambda pattern: [float(x[0] if isinstance(x, tuple) else x) for r in runs for x in re.findall(pattern, r)[:1]]
    rows = []
    m = first(r"echo p99 " + NUM + r" / " + NUM + " ms", t)
    if m:
        rows.append(("flood: key echo p99", f"{m[0]} ms", "none", "-", "< 50 ms", "yes" if float(m[0]) < 50 else "no",
                     spread(per(r"echo over \d+ keys .*?p99 " + NUM + " ms"), "{:.1f} ms")))
    m = first(r"web process growth " + NUM + r" / " + NUM + " MB", t)
    if m:
        rows.append(("flood: web process growth", f"{m[0]} MB", "none", "-", "<= 100 MB", at_most(m[0], 100),
                     spread(per(r"WebKit web process RSS: .*?grew " + NUM + " MB"), "{:.1f} MB")))
    m = first(r"worst gap " + NUM + r" / " + NUM + " ms", t)
    if m:
        rows.append(("flood: worst frame gap", f"{m[0]} ms", "none", "-", "< 500 ms", "yes" if float(m[0]) < 500 else "no",
                     spread(per(r"page frames: .*?, worst " + NUM + " ms"), "{:.0f} ms")))
    m = first(r"shown again: current and painted " + NUM + r" / " + NUM + r" ms, key echoed " + NUM, t)
    if m:
        worst = max(float(m[0]), float(m[2]))
        back = []
        for r in runs:
            shown = first(r"from shown again: SSH terminal current " + NUM + r" ms, local terminal current " + NUM
                          + r" ms,\s+painted " + NUM + " ms", r)
            key = first(r"a key typed at once echoes " + NUM + " ms", r)
            if shown and key:
                back.append(max(float(x) for x in (*shown, *key)))
        rows.append(("flood: hidden-window return", f"{worst:.0f} ms", "none", "-", "< 500 ms", "yes" if worst < 500 else "no",
                     spread(back, "{:.0f} ms")))
    return rows


def db(t):
    # One row per engine that printed its summary ("postgres", and "mariadb" once it has a half).
    rows = []
    for engine, tool in (("postgres", "psql"), ("mariadb", "mariadb")):
        m = first(engine + r" median: ours " + NUM + r" s \(" + NUM + r" rows/s\), \S+ " + NUM + " s", t)
        ratio = first(engine + r" ratio ours / \S+ \(rate, goal >= 1.0\): " + NUM, t)
        if m and ratio:
            if engine == "postgres":
                per = [float(b) / float(a) for a, b in re.findall(r"^run \d+: ours " + NUM + r" s, psql " + NUM + " s", t, re.M)]
            else:
                per = [float(b) / float(a) for b, a in re.findall(r"^run \d+: mariadb " + NUM + r" s  ours " + NUM + " s", t, re.M)]
            rows.append((f"db rows: {engine}", f"{m[0]} s", f"{m[2]} s ({tool})", ratio[0], ">= 1.0x", at_least(ratio[0], 1.0),
                         spread(per)))
    # The query tab's command sent by a page over its WebSocket, against the client reading from a pipe, both
    # logged in before the clock (bench/page/query.mjs).
    for engine, label, tool in (("pg", "postgres", "psql"), ("m", "mariadb", "mariadb")):
        m = first(rf"^{engine} first rows median: ours {NUM} s, client {NUM} s, ratio client / ours \(goal >= {NUM}\): {NUM}", t)
        if m:
            goal, ratio_text = m[2], m[3]
            runs = re.findall(rf"^{engine} first 1000 of \d+ rows, run \d+: ours {NUM} s, client .*? {NUM} s$", t, re.M)
            rows.append((f"db page: {label}, query tab's first 1,000 rows", seconds(m[0]), f"{seconds(m[1])} ({tool}, a piped session)",
                         ratio_text, f">= {goal}x (theirs / ours)", at_least(ratio_text, float(goal)),
                         spread([float(c) / float(o) for o, c in runs if float(o) > 0])))
        m = first(rf"^{engine} whole result median: ours {NUM} s, client {NUM} s, ratio client / ours: {NUM}", t)
        if m:
            runs = re.findall(rf"^{engine} whole result, run \d+: ours {NUM} s .*?, client .*? {NUM} s$", t, re.M)
            reply = first(rf"^{engine} reply: (\d+) bytes, (\d+) of (\d+) rows(, truncated at the byte cap)?; peak RSS (\d+) KiB", t)
            note = (f" (reply {int(reply[0]) / 1048576:.1f} MiB, {reply[1]} rows{', cut at the cap' if reply[3] else ''}, "
                    f"peak {int(reply[4]) / 1024:.0f} MiB)") if reply else ""
            rows.append((f"db page: {label}, whole result", f"{m[0]} s{note}", f"{m[1]} s ({tool}, a piped session)", m[2],
                         "none (the reply is cut at its cap)", "-",
                         spread([float(c) / float(o) for o, c in runs if float(o) > 0])))
    # Redis: the key browser's walk as the page asks for it, in process (its ratio is the median of each run's).
    m = first(r"key pages of (\d+) keys\S* \(COUNT 500, TYPE and PTTL, JSON\): median " + NUM + r" s, redis-cli --scan "
              + NUM + r" s, ratio " + NUM + "x", t)
    if m:
        per = [float(x) for x in re.findall(r"^run \d+: .*?key pages \(COUNT 500, TYPE, PTTL, JSON\) [-\d.]+ s \(" + NUM + "x\)", t, re.M)]
        # redis-cli --scan walks with COUNT 10 and asks no TYPE or PTTL: another walk, shown without a goal. The key
        # browser against a client doing its own wire work is the "redis-page" row.
        rows.append((f"db: Redis key pages in process, {int(m[0]):,} keys", f"{m[1]} s",
                     f"{m[2]} s (redis-cli --scan, COUNT 10, no TYPE or PTTL)", m[3],
                     "none (another walk; see the Redis key browser row)", "-", spread(per)))
    return rows


def tofu(t):
    ref = first(r"curl \+ sha256sum -c \+ tar xzf\s+median\s+" + NUM + " ms", t)
    ours = first(r"toolchain installer\s+median\s+" + NUM + " ms", t)
    peak = first(r"installer peak memory\s+median\s+" + NUM + " MiB", t)
    ratio = first(r"ratio \(ours / reference\) median " + NUM, t)
    if not ratio:
        return []
    value = f"{ours[0] if ours else '?'} ms" + (f" (peak {peak[0]} MiB)" if peak else "")
    per = [float(x) for x in re.findall(r"^run \d+: .*?, ratio \(ours / reference\) " + NUM, t, re.M)]
    return [("tofu install, 30 MB", value, f"{ref[0] if ref else '?'} ms (curl + sha256sum -c + tar xzf)", ratio[0],
             "<= 1.3x (time)", at_most(ratio[0], 1.3), spread(per))]


def lua(t):
    rows = []
    for kind, goal in (("cpu", 0.9), ("match", 0.5)):
        m = first(rf"^{kind}: ours {NUM} ms, bare hooked host {NUM} ms, ratio \(bare / ours\) {NUM}", t)
        if m:
            what = "plug-in sandbox, CPU-bound script" if kind == "cpu" else "plug-in matcher, ordinary patterns"
            per = [float(x) for x in re.findall(rf"^{kind} run \d+: .*?, ratio \(bare / ours\) {NUM}", t, re.M)]
            rows.append((what, f"{m[0]} ms", f"{m[1]} ms (bare hooked Lua host)", m[2], f">= {goal}x",
                         at_least(m[2], goal), spread(per)))
    plain = first(rf"^cpu: plain lua5.4 \(no hook, whole process\) {NUM} ms, ratio \(plain / ours\) {NUM}", t)
    if plain:
        ours = [float(x) for x in re.findall(rf"^cpu run \d+: ours {NUM} ms", t, re.M)]
        theirs = [float(x) for x in re.findall(rf"^cpu plain lua5.4 run \d+: {NUM} ms", t, re.M)]
        rows.append(("plug-in sandbox against plain lua5.4", "-", f"{plain[0]} ms (lua5.4, no hook)", plain[1], "-", "-",
                     spread([b / a for a, b in zip(ours, theirs) if a > 0])))
    return rows


def containers(t):
    # "<engine> ratio (their time / ours): <rival> 1.23x (goal 1.0x) ..." with its median line above.
    rows = []
    for label, rest in re.findall(r"^(\S+) ratio \(their time / ours\):(.*)$", t, re.M):
        med = first(re.escape(label) + r" median: ctr_logs " + NUM + r" s", t)
        for rival, ratio, goal in re.findall(r" (.+?) " + NUM + r"x \(goal " + NUM + r"x\)", rest):
            theirs = first(re.escape(label) + r" median: .*?, " + re.escape(rival) + r" " + NUM + r" s", t)
            per = [float(b) / float(a) for a, b in re.findall(
                "^" + re.escape(label) + r" run \d+ .*?: ctr_logs " + NUM + r" s .*?, " + re.escape(rival) + " " + NUM + " s", t, re.M)
                if float(a) > 0]
            rows.append((f"container log, {label} vs {rival}", f"{med[0] if med else '?'} s",
                         f"{theirs[0] if theirs else '?'} s ({rival})", ratio, f">= {goal}x (theirs / ours)",
                         at_least(ratio, float(goal)), spread(per)))
    return rows


def k8s(t):
    # "<pods|logs> median: ours 0.123 s, curl on one connection 0.100 s (0.81x), kubectl 1.234 s (10.03x)": the
    # goal is against curl over the connection it already holds, as ours is; kubectl (its start, kubeconfig and
    # TLS inside its time) is beside it without a goal.
    rows = []
    for label, ours, rest in re.findall(r"^(pods|logs) median: ours " + NUM + r" s(.*)$", t, re.M):
        for rival, theirs, ratio in re.findall(r", (.+?) " + NUM + r" s \(" + NUM + r"x\)", rest):
            goal = 1.0 if rival == "curl on one connection" else None
            per = [float(b) / float(a) for a, b in re.findall(
                "^" + label + r" run \d+: ours " + NUM + r" s(?:, .+? [-\d.]+ s)*?, " + re.escape(rival) + " " + NUM + " s", t, re.M)
                if float(a) > 0]
            rows.append((f"kubernetes {label}, vs {rival}", f"{ours} s", f"{theirs} s ({rival})", ratio,
                         ">= 1.0x (theirs / ours)" if goal else "none (starts a process and TLS)",
                         at_least(ratio, goal) if goal else "-",
                         spread(per)))
    return rows


def ansible(t):
    # Per part: "<what>, N runs", "<reference> median X ms", "ansible_run_command median Y ms",
    # "ratio (ours / reference) median R  goal <= G  met".
    # Each part's "  run N: ..." lines come just before its header.
    rows = []
    for runs, what, ref_name, ref, ours, ratio, goal in re.findall(
            r"((?:^  run \d+: .*\n)*)^(.+?), \d+ runs\n(.+?)\s+median\s+" + NUM + r" ms\nansible_run_command\s+median\s+" + NUM
            + r" ms\nratio \(ours / reference\) median " + NUM + r"\s+goal <= " + NUM, t, re.M):
        per = [float(x) for x in re.findall(r"ratio \(ours / reference\) " + NUM, runs)]
        rows.append((f"ansible: {what}", f"{ours} ms", f"{ref} ms ({ref_name.strip()})", ratio, f"<= {goal}x (time)",
                     at_most(ratio, float(goal)), spread(per)))
    return rows


def monitoring(t):
    m = first(r"median: ours " + NUM + r" ms, ssh ControlMaster " + NUM + r" ms; ratio " + NUM + r"x", t)
    if not m:
        return []
    per = [float(a) / float(b) for a, b in re.findall(r"^run\s+\d+: ours\s+" + NUM + r" ms, ssh ControlMaster\s+" + NUM + " ms", t, re.M)
           if float(b) > 0]
    return [("monitoring cycle", f"{m[0]} ms", f"{m[1]} ms (ssh ControlMaster)", m[2], "<= 1.0x (time)",
             at_most(m[2], 1.0), spread(per))]


def redis_page(t):
    # The key browser through the page's WebSocket (scripts/bench-redis-page.sh, bench/page/redis.mjs): its summary line
    # "redis-page median: ours X s, <reference> Y s, ratio R" (theirs / ours), with "run N: ours X s, ... Y s" lines.
    m = first(r"^redis-page median: ours " + NUM + r" s, (.+?) " + NUM + r" s, ratio " + NUM, t)
    if not m:
        return []
    runs = re.findall(r"^redis-page run \d+: ours " + NUM + r" s, .+? " + NUM + r" s", t, re.M)
    return [("db page: Redis key browser", f"{m[0]} s", f"{m[2]} s ({m[1]})", m[3], ">= 1.0x (theirs / ours)",
             at_least(m[3], 1.0), spread([float(r[1]) / float(r[0]) for r in runs if float(r[0]) > 0]))]


PARSERS = {
    "channel": channel, "knownhosts": knownhosts, "pty": pty, "sftp": sftp, "tunnel": tunnel, "terminal": terminal,
    "sync": sync, "memory": memory, "share": share, "rdp": rdp, "vnc": vnc, "window": window, "window-flood": window_flood,
    "db": db, "tofu": tofu, "lua": lua, "containers": containers, "k8s": k8s, "ansible": ansible,
    "monitoring": monitoring, "rdp-page": lambda t: desktop(t, 0.9, 0.9, "RDP page"),
    "rdp-window": rdp_window, "redis-page": redis_page,
}


def reason_from(text, rc):
    if rc == 124 or rc == 137:
        return "timed out"
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    for l in reversed(lines):
        if re.search(r"error|cannot|not |fail|missing|refused|skipped", l, re.I):
            return l[:110]
    return (lines[-1][:110] if lines else "no output") + (f" (exit {rc})" if rc else "")


def rows(name, log, rc, seconds, load, left, left_files):
    text = open(log, errors="replace").read()
    rc = int(rc)
    found = PARSERS[name](text) if name in PARSERS else []
    out = []
    if rc != 0 or not found:
        why = reason_from(text, rc) if rc != 0 else "printed none of its figures: " + reason_from(text, rc)
        out.append((name, f"failed: {why}", "", "", "", "", "", load))
    for r in found:
        r = tuple(r)
        r = (*r, *(["-"] * (7 - len(r))))
        # A row with a goal but without its figures (a value or reference of "0.0 ms" or "?", a ratio of 0) is a
        # failed row: the benchmark printed its lines without having measured.
        _, value, reference, ratio, goal, *_ = r
        missing = [what for what, cell, needed in (
            ("value", value, value != "-"),
            ("reference", reference, not reference.startswith(("none", "-"))),
            ("ratio", ratio, ratio != "-" and not ratio.startswith(("+", "-")))) if needed and not has_figure(cell)]
        if missing and goal not in ("-", "none") and not goal.startswith("none"):
            out.append((r[0], f"failed: no figure for its {' or '.join(missing)} ({value}, {reference}, {ratio})", "", "", "", "",
                        "", load))
            continue
        out.append((*r, load))
    if left.strip():
        out.append((name, f"failed: left processes running ({len(left.split())}, ended)", "", "", "", "", "", load))
    if left_files.strip():
        out.append((name, f"failed: left files in its temporary folder ({left_files.strip()[:60]})", "", "", "", "", "", load))
    for r in out:
        print("\t".join(str(c).replace("\t", " ") for c in r))
    print(f"{name} took {seconds} s", file=sys.stderr)


def table(path):
    head = ("benchmark", "value", "reference", "ratio", "goal", "met", "runs' spread", "load")
    n = len(head)
    data = []
    for line in open(path):
        cells = line.rstrip("\n").split("\t")
        if len(cells) == 2:  # a benchmark that never ran: name, reason
            cells = [cells[0], cells[1]]
        data.append((cells + [""] * n)[:n])
    widths = [max(len(head[i]), *(len(r[i]) for r in data)) if data else len(head[i]) for i in range(n)]
    fmt = lambda r: "| " + " | ".join(c.ljust(widths[i]) for i, c in enumerate(r)) + " |"
    print(fmt(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in data:
        print(fmt(r))
    failed = [r for r in data if r[1].startswith("failed")]
    missed = [r for r in data if r[5] == "no"]
    print(f"\n{len(data)} rows: {len(failed)} failed, {len(missed)} goals not met")
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1] == "rows":
        rows(*sys.argv[2:9])
    else:
        sys.exit(table(sys.argv[2]))
