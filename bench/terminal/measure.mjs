// Small measuring helpers of the terminal benchmarks: process figures from /proc, percentiles,
// medians, and timing a command's whole process.
import { spawn } from 'node:child_process';
import { openSync, closeSync, readFileSync } from 'node:fs';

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
// non-zero exit.
export function timeCommand(argv) {
  return new Promise((resolve, reject) => {
    const sink = openSync('/dev/null', 'w');
    const start = nowMs();
    const child = spawn(argv[0], argv.slice(1), { stdio: ['ignore', sink, 'pipe'] });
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

export const MiB = 1024 * 1024;

export function fmt(n, digits = 1) {
  return Number.isFinite(n) ? n.toFixed(digits) : String(n);
}
