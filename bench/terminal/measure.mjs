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

// Context switches (voluntary and involuntary) of every thread `pid` has now; a thread that has
// ended takes its count with it, so take the difference over a span in which threads stay.
export function contextSwitches(pid) {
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
    for (const key of ['voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches']) {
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
// and system CPU seconds there (read them with readCpuFile).
export function timeCommand(argv, cpuFile) {
  return new Promise((resolve, reject) => {
    const sink = openSync('/dev/null', 'w');
    const command = cpuFile ? ['/usr/bin/time', '-f', '%U %S', '-o', cpuFile, ...argv] : argv;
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

// User plus system CPU seconds that GNU time wrote for timeCommand's `cpuFile`.
export function readCpuFile(path) {
  const [user, system] = readFileSync(path, 'utf8').trim().split(/\s+/).slice(-2).map(Number);
  return user + system;
}

export const MiB = 1024 * 1024;

export function fmt(n, digits = 1) {
  return Number.isFinite(n) ? n.toFixed(digits) : String(n);
}
