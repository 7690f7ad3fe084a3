#!/usr/bin/python3
"""Measures the processor time of each CTest test: user + system seconds of the test and every
process it started, daemons that left its process tree included (the runner of each test is a
child subreaper, so orphaned descendants are reparented to it and reaped there).

Usage: scripts/measure-test-cpu.py [--build DIR] [-R REGEX] [-E REGEX] [-j SLOTS] [--out FILE]
       [--repeat N] [--by-process]
  --build DIR   the build folder (default build/default)
  -R / -E       include / exclude tests whose names match (as ctest's -R and -E)
  -j SLOTS      slots in use at once (default 4); a test takes its PROCESSORS property's slots,
                RUN_SERIAL tests run alone, tests sharing a RESOURCE_LOCK one at a time
  --out FILE    also write every test's figures as JSON lines to FILE
  --repeat N    run each test N times and report the median of its CPU seconds
  --by-process  also split each test's seconds by the kind of process that spent them (Chromium's
                browser, renderer, GPU and utility processes by their --type=, Node, the back end,
                the peers, the shells ...): the runner reads /proc every 50 ms for the processes of
                the test's tree, and what ended between two reads (short-lived commands) is counted
                under its parent's kind as "short-lived children of ..."

Pin the whole run to the cores to be measured: `taskset -c 5,6 scripts/measure-test-cpu.py ...`.
A test's own processes left running 10 s after it ended are stopped and counted (as "left").
Processes started on the test's behalf by a service outside its tree (a system daemon) are not
counted. Prints the 40 most expensive tests and the sums per label and per program.
"""
import argparse
import ctypes
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PR_SET_CHILD_SUBREAPER = 36


def children_of(pid):
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(')') + 2:].split()
        if int(fields[1]) == pid and fields[0] != 'Z':
            found.append(int(entry))
    return found


def kill_children():
    for p in children_of(os.getpid()):
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass


CLK_TCK = os.sysconf('SC_CLK_TCK')


def process_kind(comm, argv):
    """The kind a process's seconds are counted under: Chromium by its --type=, Node by what it runs."""
    exe = os.path.basename(argv[0]) if argv else comm
    if comm.startswith('chrom') or exe in ('chromium', 'chrome', 'headless_shell'):
        kind = next((a[7:] for a in argv if a.startswith('--type=')), None)
        if kind == 'utility':
            sub = next((a.split('=', 1)[1] for a in argv if a.startswith('--utility-sub-type=')), '')
            kind = f"utility {sub.split('.')[0]}"
        return f'chromium {kind}' if kind else 'chromium browser'
    if comm == 'chrome_crashpad' or 'crashpad' in exe:
        return 'chromium crashpad'
    if comm in ('node', 'MainThread') or exe == 'node':
        script = next((a for a in argv[1:] if not a.startswith('-')), '')
        return f'node {os.path.basename(script)}' if script else 'node'
    if comm in ('python3', 'python') or exe.startswith('python'):
        script = next((a for a in argv[1:] if not a.startswith('-')), '')
        return f'python {os.path.basename(script)}'
    return comm


class TreeSampler:
    """Samples the own user + system seconds of every process in this runner's tree (this process
    is a subreaper, so daemons stay in it) until stopped."""

    def __init__(self, interval=0.05):
        self.interval = interval
        self.me = os.getpid()
        self.seen = {}      # pid -> {'start', 'ppid', 'comm', 'argv', 'self', 'children', 'kind'}
        self.outside = {}   # pid -> starttime of processes not in the tree
        self.done = []
        self.stop_flag = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)

    @staticmethod
    def read(pid):
        try:
            with open(f'/proc/{pid}/stat') as f:
                stat = f.read()
        except OSError:
            return None
        comm = stat[stat.find('(') + 1:stat.rfind(')')]
        fields = stat[stat.rfind(')') + 2:].split()
        return {'comm': comm, 'ppid': int(fields[1]), 'self': int(fields[11]) + int(fields[12]),
                'children': int(fields[13]) + int(fields[14]), 'start': int(fields[19])}

    @staticmethod
    def argv(pid):
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                argv = [a.decode(errors='replace') for a in f.read().split(b'\0') if a]
        except OSError:
            return []
        # A process that rewrote its title (Chromium's zygote children) has it as one string.
        return argv[0].split() if len(argv) == 1 else argv

    def scan(self):
        alive = set()
        pids = sorted(int(e) for e in os.listdir('/proc') if e.isdigit())
        for pid in pids:
            if pid == self.me:
                continue
            st = self.read(pid)
            if st is None:
                continue
            known = self.seen.get(pid)
            if known and known['start'] != st['start']:
                self.done.append(self.seen.pop(pid))
                known = None
            if not known:
                if self.outside.get(pid) == st['start']:
                    continue
                if st['ppid'] != self.me and st['ppid'] not in self.seen:
                    self.outside[pid] = st['start']
                    continue
                known = self.seen[pid] = {'start': st['start'], 'ppid': st['ppid'], 'comm': None,
                                          'argv': [], 'self': 0, 'children': 0, 'kind': None,
                                          'pid': pid, 'scans': 0}
            # A forked child takes its own command line a moment after it appears (Chromium's
            # zygote children set theirs without a new exec): read it again in its first second.
            known['scans'] += 1
            if known['comm'] != st['comm'] or known['scans'] <= 20:
                known['comm'] = st['comm']
                known['argv'] = self.argv(pid)
                known['kind'] = process_kind(st['comm'], known['argv'])
            known['ppid'] = st['ppid']
            known['self'] = max(known['self'], st['self'])
            known['children'] = max(known['children'], st['children'])
            alive.add(pid)
        for pid in [p for p in self.seen if p not in alive]:
            self.done.append(self.seen.pop(pid))

    def loop(self):
        while not self.stop_flag.is_set():
            self.scan()
            self.stop_flag.wait(self.interval)

    def start(self):
        self.thread.start()

    def stop(self, total_ticks):
        """Seconds by kind; what the samples missed goes to the parents' kinds (reaped by them)
        or to "not sampled" (reaped by this runner)."""
        self.stop_flag.set()
        self.thread.join()
        procs = self.done + list(self.seen.values())
        by_pid = {}
        for p in procs:
            by_pid.setdefault(p['pid'], []).append(p)
        kinds = {}
        for p in procs:
            kinds[p['kind']] = kinds.get(p['kind'], 0) + p['self']
        # A parent's children seconds that its sampled descendants do not explain ended unseen
        # (its last sample may also predate the reaping of a child whose samples are counted).
        tree = {}
        for p in procs:
            tree.setdefault(p['ppid'], []).append(p)

        def kids(p):
            return [c for c in tree.get(p['pid'], []) if c['start'] >= p['start'] and c is not p]

        def reaped(c):
            """What a child's end adds to its parent's children seconds, as far as it is known."""
            return max(c['self'] + c['children'], c['self'] + sum(reaped(k) for k in kids(c)))

        for p in procs:
            missing = p['children'] - sum(reaped(c) for c in kids(p))
            if missing > 0:
                key = f"short-lived children of {p['kind']}"
                kinds[key] = kinds.get(key, 0) + missing
        rest = total_ticks - sum(kinds.values())
        if rest > 0:
            kinds['not sampled'] = rest
        if os.environ.get('QUORV_MEASURE_PROCS'):
            with open(os.environ['QUORV_MEASURE_PROCS'], 'a') as f:
                for p in procs:
                    f.write(json.dumps({k: p[k] for k in ('pid', 'ppid', 'kind', 'self', 'children', 'argv')}) + '\n')
        return {k: v / CLK_TCK for k, v in kinds.items() if v}, len(procs)


def run_one(result_path, timeout, cwd, command, by_process=False):
    """Runs one test as a child subreaper and writes its figures to result_path."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    start = time.monotonic()
    sampler = TreeSampler() if by_process else None
    if sampler:
        sampler.start()
    proc = subprocess.Popen(command, cwd=cwd or None, start_new_session=True)
    status = None
    timed_out = False

    def on_alarm(*_):
        nonlocal timed_out
        timed_out = True
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    signal.signal(signal.SIGALRM, on_alarm)
    # Stopped with the runner: the test's process group and whatever it left go too.
    signal.signal(signal.SIGTERM, lambda *_: (on_alarm(), kill_children(), sys.exit(1)))
    signal.alarm(int(timeout) + 1)
    while status is None:
        pid, st = os.waitpid(-1, 0)
        if pid == proc.pid:
            status = st
    signal.alarm(0)
    wall = time.monotonic() - start
    left = 0
    grace = time.monotonic() + 10
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid:
            continue
        if time.monotonic() > grace:
            rest = children_of(os.getpid())
            left = max(left, len(rest))
            for p in rest:
                try:
                    os.kill(p, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            grace = time.monotonic() + 5
        time.sleep(0.1)
    usage = os.times()
    rc = os.waitstatus_to_exitcode(status) if status is not None else -9
    cpu = usage.children_user + usage.children_system
    result = {'rc': rc, 'wall': wall, 'cpu': cpu, 'user': usage.children_user,
              'sys': usage.children_system, 'left': left, 'timed_out': timed_out}
    if sampler:
        result['kinds'], result['processes'] = sampler.stop(round(cpu * CLK_TCK))
    with open(result_path, 'w') as f:
        json.dump(result, f)


def modify(env, changes):
    """CTest's ENVIRONMENT_MODIFICATION entries (VAR=op:value)."""
    for change in changes:
        var, _, rest = change.partition('=')
        op, _, value = rest.partition(':')
        old = env.get(var, '')
        if op == 'reset':
            env.pop(var, None)
            if var in os.environ:
                env[var] = os.environ[var]
        elif op == 'set':
            env[var] = value
        elif op == 'unset':
            env.pop(var, None)
        elif op == 'string_append':
            env[var] = old + value
        elif op == 'string_prepend':
            env[var] = value + old
        elif op in ('path_list_append', 'cmake_list_append'):
            env[var] = (old + (':' if op[0] == 'p' else ';') if old else '') + value
        elif op in ('path_list_prepend', 'cmake_list_prepend'):
            env[var] = value + ((':' if op[0] == 'p' else ';') + old if old else '')


def load_tests(build, include, exclude):
    out = subprocess.run(['ctest', '--test-dir', build, '--show-only=json-v1'], check=True,
                         capture_output=True, text=True).stdout
    tests = []
    for t in json.loads(out)['tests']:
        props = {p['name']: p['value'] for p in t.get('properties', [])}
        name = t['name']
        if include and not re.search(include, name):
            continue
        if exclude and re.search(exclude, name):
            continue
        if props.get('DISABLED') or 'command' not in t:
            continue
        labels = props.get('LABELS', [])
        kind = next((x for x in ('e2e', 'integration', 'unit', 'gate') if x in labels), 'other')
        command = t['command']
        program = os.path.basename(command[0])
        if program in ('bash', 'sh', 'env', 'python3', 'node', 'cmake') and len(command) > 1:
            program = os.path.basename(next((c for c in command[1:] if '/' in c), command[1]))
        tests.append({'name': name, 'command': command, 'env': props.get('ENVIRONMENT', []),
                      'env_mod': props.get('ENVIRONMENT_MODIFICATION', []),
                      'pass_re': props.get('PASS_REGULAR_EXPRESSION', []),
                      'fail_re': props.get('FAIL_REGULAR_EXPRESSION', []),
                      'cwd': props.get('WORKING_DIRECTORY'), 'timeout': float(props.get('TIMEOUT', 300)),
                      'slots': int(props.get('PROCESSORS', 1)), 'serial': bool(props.get('RUN_SERIAL')),
                      'locks': props.get('RESOURCE_LOCK', []), 'kind': kind, 'program': program,
                      'will_fail': bool(props.get('WILL_FAIL')),
                      'skip_rc': props.get('SKIP_RETURN_CODE')})
    return tests


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ('--run-one', '--run-one-by-process'):
        run_one(sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5:],
                by_process=sys.argv[1] == '--run-one-by-process')
        return 0
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default='build/default')
    ap.add_argument('-R')
    ap.add_argument('-E')
    ap.add_argument('-j', type=int, default=4)
    ap.add_argument('--out')
    ap.add_argument('--repeat', type=int, default=1)
    ap.add_argument('--top', type=int, default=40)
    ap.add_argument('--by-process', action='store_true')
    args = ap.parse_args()
    tests = load_tests(args.build, args.R, args.E) * args.repeat
    # The heaviest first, as CTest does with its cost data: browser tests, then the rest.
    tests.sort(key=lambda t: (-t['slots'], t['kind'] != 'integration'))
    logdir = tempfile.mkdtemp(prefix='quorv-testcpu-')
    free = args.j
    held = set()
    running = {}
    results = []
    lock = threading.Condition()
    pending = list(tests)
    out = open(args.out, 'w') if args.out else None

    def can_start(t):
        need = min(t['slots'], args.j)
        if t['serial']:
            return not running
        if any(r['serial'] for r in running.values()):
            return False
        return need <= free and not (set(t['locks']) & held)

    def finish(t, proc, result_path, log_path, t0):
        nonlocal free
        proc.wait()
        try:
            with open(result_path) as f:
                r = json.load(f)
        except (OSError, ValueError):
            r = {'rc': -1, 'wall': time.monotonic() - t0, 'cpu': 0.0, 'left': 0, 'timed_out': False}
        ok = (r['rc'] != 0) if t['will_fail'] else (r['rc'] == 0)
        if t['pass_re'] or t['fail_re']:
            with open(log_path, errors='replace') as f:
                text = f.read()
            if t['pass_re']:
                ok = any(re.search(x, text, re.S) for x in t['pass_re'])
            if any(re.search(x, text, re.S) for x in t['fail_re']):
                ok = False
        if t['skip_rc'] is not None and r['rc'] == int(t['skip_rc']):
            ok = 'skipped'
        r.update({'name': t['name'], 'kind': t['kind'], 'program': t['program'], 'ok': ok,
                  'log': log_path, 'load': open('/proc/loadavg').read().split()[0]})
        with lock:
            results.append(r)
            if out:
                out.write(json.dumps(r) + '\n')
                out.flush()
            free += min(t['slots'], args.j)
            held.difference_update(t['locks'])
            del running[t['name'] + str(id(t))]
            print(f"{len(results):4}/{len(tests)} {'ok ' if ok is True else ok if ok else 'FAIL'} "
                  f"{r['cpu']:8.1f} cpu {r['wall']:7.1f} wall  {t['name']}", flush=True)
            lock.notify_all()

    threads = []
    with lock:
        while pending or running:
            started = False
            for t in list(pending):
                if can_start(t):
                    pending.remove(t)
                    free -= min(t['slots'], args.j)
                    held.update(t['locks'])
                    running[t['name'] + str(id(t))] = t
                    safe = re.sub(r'[^A-Za-z0-9_.-]', '_', t['name'])[:150]
                    log_path = os.path.join(logdir, safe + f'.{len(results)}.log')
                    result_path = log_path + '.json'
                    env = dict(os.environ)
                    for kv in t['env']:
                        k, _, v = kv.partition('=')
                        env[k] = v
                    modify(env, t['env_mod'])
                    with open(log_path, 'w') as log:
                        proc = subprocess.Popen([sys.executable, os.path.abspath(__file__),
                                                 '--run-one-by-process' if args.by_process else '--run-one',
                                                 result_path, str(t['timeout']), t['cwd'] or '', *t['command']],
                                                env=env, stdout=log, stderr=subprocess.STDOUT,
                                                stdin=subprocess.DEVNULL)
                    th = threading.Thread(target=finish, args=(t, proc, result_path, log_path, time.monotonic()))
                    th.start()
                    threads.append(th)
                    started = True
                    if t['serial']:
                        break
            if not started:
                lock.wait()
    for th in threads:
        th.join()

    by_name = {}
    for r in results:
        by_name.setdefault(r['name'], []).append(r)
    rows = []
    for name, rs in by_name.items():
        rows.append({'name': name, 'kind': rs[0]['kind'], 'program': rs[0]['program'],
                     'cpu': statistics.median(r['cpu'] for r in rs),
                     'wall': statistics.median(r['wall'] for r in rs),
                     'left': max(r['left'] for r in rs),
                     'failed': sum(1 for r in rs if r['ok'] is False)})
    rows.sort(key=lambda r: -r['cpu'])
    print(f'\nlogs in {logdir}')
    print(f"\n{'CPU s':>8} {'wall s':>8}  test")
    for r in rows[:args.top]:
        extra = (f"  (left {r['left']})" if r['left'] else '') + (f"  FAILED {r['failed']}x" if r['failed'] else '')
        print(f"{r['cpu']:8.1f} {r['wall']:8.1f}  {r['name']} [{r['kind']}]{extra}")
    for key in ('kind', 'program'):
        sums = {}
        for r in rows:
            s = sums.setdefault(r[key], [0.0, 0.0, 0])
            s[0] += r['cpu']
            s[1] += r['wall']
            s[2] += 1
        print(f"\n{'CPU s':>8} {'wall s':>8} {'tests':>6}  {key}")
        for k, (cpu, wall, n) in sorted(sums.items(), key=lambda kv: -kv[1][0])[:args.top]:
            print(f'{cpu:8.1f} {wall:8.1f} {n:6}  {k}')
    if args.by_process:
        totals = {}
        for name, rs in by_name.items():
            kinds = {}
            for r in rs:
                for k in r.get('kinds', {}):
                    kinds[k] = statistics.median(x.get('kinds', {}).get(k, 0.0) for x in rs)
            cpu = statistics.median(r['cpu'] for r in rs)
            print(f'\n{cpu:8.1f} CPU s  {name} (median of {len(rs)}), by process kind:')
            for k, v in sorted(kinds.items(), key=lambda kv: -kv[1]):
                totals[k] = totals.get(k, 0.0) + v
                if v >= 0.05:
                    print(f'{v:8.1f} {100 * v / cpu if cpu else 0:5.1f} %  {k}')
        whole = sum(totals.values())
        print(f'\n{whole:8.1f} CPU s over {len(by_name)} tests, by process kind:')
        for k, v in sorted(totals.items(), key=lambda kv: -kv[1]):
            if v >= 0.05:
                print(f'{v:8.1f} {100 * v / whole if whole else 0:5.1f} %  {k}')
    total = sum(r['cpu'] for r in rows)
    print(f'\ntotal: {total:.1f} CPU s over {len(rows)} tests; '
          f"{sum(r['failed'] for r in rows)} failed runs; load average {open('/proc/loadavg').read().strip()}")
    return 1 if any(r['failed'] for r in rows) else 0


if __name__ == '__main__':
    sys.exit(main())
