// Small measuring helpers of the terminal benchmarks: process figures from /proc, percentiles,
// medians, and timing a command's whole process.
import { spawn } from 'node:child_process';
import { openSync, closeSync, readdirSync, readFileSync } from 'node:fs';

// Resident memory of `pid` in bytes.
export function rssBytes(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const found = /^VmRSS:\s+(\d+) kB$/m.exec(status);
  return found ? Number(found[1]) * 1024 : NaN;
}

// User plus system CPU seconds `pid` has used so far (its threads included).
export function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  // Fields after the name start at "state" (3rd); utime and stime are the 14th and 15th.
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// Context switches (voluntary and involuntary, or with `voluntaryOnly` the voluntary ones: the
// waits, which the program's design decides, where the involuntary ones follow the machine's load)
// of every thread `pid` has now; a thread that has ended takes its count with it, so take the
// difference over a span in which threads stay.
export function contextSwitches(pid, voluntaryOnly = false) {
  let total = 0;
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return NaN;
  }
  for (const task of tasks) {
    let status = '';
    try {
      status = readFileSync(`/proc/${pid}/task/${task}/status`, 'utf8');
    } catch {
      continue; // the thread ended meanwhile
    }
    const keys = voluntaryOnly ? ['voluntary_ctxt_switches'] : ['voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches'];
    for (const key of keys) {
      const found = new RegExp(`^${key}:\\s+(\\d+)$`, 'm').exec(status);
      if (found) total += Number(found[1]);
    }
  }
  return total;
}

// Load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
export function loadAverage() {
  return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
}

export function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const rank = Math.ceil((p / 100) * sorted.length) - 1;
  return sorted[Math.min(sorted.length - 1, Math.max(0, rank))];
}

export function median(values) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

export function nowMs() {
  return Number(process.hrtime.bigint()) / 1e6;
}

// Runs argv with its output to /dev/null; resolves with wall milliseconds, or throws on a
// non-zero exit. With `cpuFile` (a path) the command runs under GNU time, which writes its user
// and system CPU seconds and its voluntary and involuntary context switches there (read them with
// readCpuFile and readSwitchesFile).
export function timeCommand(argv, cpuFile) {
  return new Promise((resolve, reject) => {
    const sink = openSync('/dev/null', 'w');
    const command = cpuFile ? ['/usr/bin/time', '-f', '%U %S %w %c', '-o', cpuFile, ...argv] : argv;
    const start = nowMs();
    const child = spawn(command[0], command.slice(1), { stdio: ['ignore', sink, 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    child.on('exit', (code) => {
      const ms = nowMs() - start;
      closeSync(sink);
      if (code === 0) resolve(ms);
      else reject(new Error(`${argv.join(' ')} ended with ${code}: ${err}`));
    });
  });
}

// The figures of the last line GNU time wrote for timeCommand's `cpuFile` (a line saying how the
// command ended may come before it).
function timeFigures(path) {
  return readFileSync(path, 'utf8').trim().split('\n').pop().trim().split(/\s+/).map(Number);
}

// User plus system CPU seconds that GNU time wrote for timeCommand's `cpuFile`.
export function readCpuFile(path) {
  const [user, system] = timeFigures(path);
  return user + system;
}

// Voluntary and involuntary context switches that GNU time wrote for timeCommand's `cpuFile`.
export function readSwitchesFile(path) {
  const [, , voluntary, involuntary] = timeFigures(path);
  return { voluntary, all: voluntary + involuntary };
}

export const MiB = 1024 * 1024;

export function fmt(n, digits = 1) {
  return Number.isFinite(n) ? n.toFixed(digits) : String(n);
}
