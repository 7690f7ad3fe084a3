#!/usr/bin/env python3
"""Runs `./quorv.sh test` (or any command) and prints where its time went.

    scripts/ci-timeline.py [--cores 0,1] [--log FILE] [--root DIR] -- COMMAND ...

The command's output goes to FILE (default: stdout). Each line that starts a phase ("== building
(default)", "== gate: ...", "== fuzz NAME: building", ...) closes the previous phase. For each phase
the table gives its wall seconds and the busy CPU seconds of the cores the run is pinned to (all
cores when --cores is not given: other work on the machine is then counted too), read from
/proc/stat at each boundary.

After the run, the build folders under ROOT/build are read for the ten slowest compile units and
links (ninja's log) and the twenty slowest tests (CTest's cost data, the browser tests' from their
own folder), and the default build's tests are summed by label (unit, integration, e2e, ...).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time

HZ = os.sysconf("SC_CLK_TCK")


def busy_seconds(cores):
    """Busy CPU seconds so far of the given cores (None: the whole machine)."""
    total = 0
    with open("/proc/stat") as f:
        for line in f:
            if not line.startswith("cpu"):
                break
            name, *fields = line.split()
            if cores is None:
                if name != "cpu":
                    continue
            elif name == "cpu" or int(name[3:]) not in cores:
                continue
            v = [int(x) for x in fields]
            # user nice system idle iowait irq softirq steal: everything but idle and iowait
            total += v[0] + v[1] + v[2] + v[5] + v[6] + v[7]
    return total / HZ


def parse_cores(text):
    cores = set()
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            cores.update(range(int(a), int(b) + 1))
        else:
            cores.add(int(part))
    return cores


# What a "== ..." line of quorv.sh starts, as the phase's name in the table.
PHASES = [
    (r"installing .*", "install"),
    (r"building the front end", "front-end build"),
    (r"configuring \((\S+)\)", r"configure \1"),
    (r"building \((\S+)\)", r"build \1"),
    (r"testing \((\S+)\)", r"tests \1"),
    (r"gate: tests \((\S+)\)", r"tests \1"),
    (r"gate: libFuzzer.*", "fuzz"),
    (r"fuzz \S+: building", "fuzz build"),
    (r"fuzz \S+: running.*", "fuzz run"),
    (r"fuzz: building", "fuzz build"),
    (r"fuzz: running.*", "fuzz run"),
    (r"gate: AddressSanitizer.*", "asan"),
    (r"gate: ThreadSanitizer.*", "tsan"),
    (r"gate: (.*)", r"gate: \1"),
    (r"timings:.*", None),
    (r"all gates passed", None),
]


def phase_of(line):
    if not line.startswith("== "):
        return False
    text = line[3:].strip()
    for pattern, name in PHASES:
        m = re.fullmatch(pattern, text)
        if m:
            return m.expand(name) if name else None
    return False


def run(command, cores, log):
    rows = []  # [name, wall, cpu], phases of the same name added up
    index = {}
    current = "install"
    t0 = t_phase = time.monotonic()
    c_phase = busy_seconds(cores)

    def close(name):
        nonlocal t_phase, c_phase
        t, c = time.monotonic(), busy_seconds(cores)
        if name is not None:
            if name not in index:
                index[name] = len(rows)
                rows.append([name, 0.0, 0.0])
            rows[index[name]][1] += t - t_phase
            rows[index[name]][2] += c - c_phase
        t_phase, c_phase = t, c

    env = dict(os.environ)
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    out = open(log, "w") if log else sys.stdout
    for raw in proc.stdout:
        line = raw.decode("utf-8", "replace")
        out.write(line)
        out.flush()
        phase = phase_of(line)
        if phase is not False:
            close(current)
            current = phase
    rc = proc.wait()
    close(current)
    return rc, time.monotonic() - t0, rows


def ninja_edges(build_dir):
    """(seconds, output) of each edge of the last build in build_dir's ninja log."""
    path = os.path.join(build_dir, ".ninja_log")
    if not os.path.exists(path):
        return []
    edges = {}  # one entry per edge (its command hash): an edge with several outputs is logged once per output
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 5:
                continue
            start, end, output, command = int(parts[0]), int(parts[1]), parts[3], parts[4]
            kept = edges.get(command)
            if kept is None or len(output) < len(kept[1]):
                edges[command] = ((end - start) / 1000.0, output)
    return list(edges.values())


def test_costs(build_dir):
    """{test name: seconds} of the last run, from CTest's cost data."""
    path = os.path.join(build_dir, "Testing", "Temporary", "CTestCostData.txt")
    costs = {}
    if not os.path.exists(path):
        return costs
    with open(path) as f:
        for line in f:
            if line.startswith("---"):
                break
            parts = line.split()
            if len(parts) >= 3:
                try:
                    costs[parts[0]] = float(parts[2])
                except ValueError:
                    pass
    return costs


def build_test_costs(build_dir):
    """test_costs of a build folder, with those of the browser tests, which `./quorv.sh test` runs
    from their own folder (tests/e2e) beside the build."""
    costs = test_costs(os.path.join(build_dir, "tests", "e2e"))
    costs.update(test_costs(build_dir))
    return costs


def test_labels(build_dir):
    try:
        out = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    labels = {}
    for test in json.loads(out).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels[test["name"]] = prop.get("value", [])
    return labels


def report(rows, wall, cores, root):
    where = f"cores {','.join(map(str, sorted(cores)))}" if cores else f"all {os.cpu_count()} cores"
    print(f"\nphases ({where}; CPU = busy seconds of those cores)")
    print(f"{'phase':<52} {'wall s':>8} {'CPU s':>8}")
    for name, w, c in rows:
        print(f"{name:<52} {w:8.0f} {c:8.0f}")
    print(f"{'total':<52} {wall:8.0f} {sum(r[2] for r in rows):8.0f}")
    background = os.path.join(root, "build", "background")
    if os.path.isdir(background):
        print("builds in the background during the default tests (CPU = their own user + system seconds)")
        for name in sorted(os.listdir(background)):
            if name.endswith(".time"):
                try:
                    w, u, s = (float(x) for x in open(os.path.join(background, name)).read().split()[:3])
                except ValueError:
                    continue
                print(f"{'  ' + name[:-5] + ' build':<52} {w:8.0f} {u + s:8.0f}")

    builds = os.path.join(root, "build")
    dirs = sorted(d for d in os.listdir(builds) if os.path.isdir(os.path.join(builds, d))) \
        if os.path.isdir(builds) else []
    compiles, links, tests = [], [], []
    for d in dirs:
        for s, o in ninja_edges(os.path.join(builds, d)):
            (compiles if o.endswith(".o") else links).append((s, f"{d}: {o}"))
        for name, s in build_test_costs(os.path.join(builds, d)).items():
            tests.append((s, f"{d}: {name}"))
    for title, items in (("compile units", compiles), ("links and archives", links), ("tests", tests)):
        if not items:
            continue
        count = 20 if title == "tests" else 10
        print(f"\n{'twenty' if count == 20 else 'ten'} slowest {title} (wall seconds, {len(items)} in all, "
              f"{sum(s for s, _ in items):.0f} s summed)")
        for s, name in sorted(items, reverse=True)[:count]:
            print(f"{s:8.1f}  {name}")

    default = os.path.join(builds, "default")
    costs = build_test_costs(default)
    if costs:
        labels = test_labels(default)
        sums = {}
        for name, s in costs.items():
            kinds = [k for k in labels.get(name, []) if k in ("unit", "integration", "e2e", "gates", "frontend")]
            key = kinds[0] if kinds else "other"
            n, total = sums.get(key, (0, 0.0))
            sums[key] = (n + 1, total + s)
        print("\ndefault tests by label (test seconds summed; they run in parallel)")
        for key, (n, s) in sorted(sums.items(), key=lambda kv: -kv[1][1]):
            print(f"{key:<14} {n:6d} tests {s:9.0f} s")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--cores")
    ap.add_argument("--log")
    ap.add_argument("--root", default=os.getcwd())
    ap.add_argument("--report-only", action="store_true", help="only read the build folders")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cores = parse_cores(args.cores) if args.cores else None
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if args.report_only:
        report([], 0.0, cores, args.root)
        return 0
    if not command:
        ap.error("no command")
    rc, wall, rows = run(command, cores, args.log)
    report(rows, wall, cores, args.root)
    return rc


if __name__ == "__main__":
    sys.exit(main())
