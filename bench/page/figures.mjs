// The figures every benchmark through the page prints: each run, the medians with the runs'
// lowest and highest, and the ratio (the reference's time over ours: above 1 is faster than the
// reference). Our side and the reference take turns at going first, run by run.
import { readFileSync } from 'node:fs';

export const nowSeconds = () => Number(process.hrtime.bigint()) / 1e9;

export function median(values) {
  const xs = [...values].sort((a, b) => a - b);
  if (xs.length === 0) return NaN;
  return xs.length % 2 ? xs[(xs.length - 1) / 2] : (xs[xs.length / 2 - 1] + xs[xs.length / 2]) / 2;
}

export const low = (values) => Math.min(...values);
export const high = (values) => Math.max(...values);

/** "0.123 s (0.120-0.130)": the median of `values` with their spread. */
export function withSpread(values, digits = 3) {
  return `${median(values).toFixed(digits)} s (${low(values).toFixed(digits)}-${high(values).toFixed(digits)})`;
}

/** Runs `ours` and `theirs` (each resolving with its seconds) `runs` times, taking turns at going
 * first; `each(run, ours, theirs)` prints a run. Resolves with both sides' seconds. */
export async function takeTurns(runs, ours, theirs, each) {
  const mine = [];
  const ref = [];
  for (let run = 0; run < runs; run++) {
    if (run % 2 === 0) {
      mine.push(await ours(run));
      ref.push(await theirs(run));
    } else {
      ref.push(await theirs(run));
      mine.push(await ours(run));
    }
    each(run + 1, mine[run], ref[run]);
  }
  return { ours: mine, theirs: ref, ratios: mine.map((o, i) => ref[i] / o) };
}

/** The high-water mark of a process's resident memory, in KiB (0 when it cannot be read). */
export function peakKib(pid) {
  try {
    const found = /VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return found ? Number(found[1]) : 0;
  } catch {
    return 0;
  }
}

export const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

/** Rejects after `ms` with `what`; the timer does not hold the process. */
export function deadline(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/** Runs `cleanUp` once: when asked, or when the process gets SIGTERM or SIGINT (then it exits 130). */
export function onStop(cleanUp) {
  let done = null;
  const once = () => (done ??= cleanUp());
  for (const signal of ['SIGTERM', 'SIGINT'])
    process.once(signal, () => {
      once().finally(() => process.exit(130));
    });
  return once;
}

// A benchmark that failed: the reason, and the end of the back end's log when it had started.
export function reportFailure(error, quorv) {
  console.error(`failed: ${error?.stack ?? error}`);
  if (quorv) console.error(`quorv's log (end):\n${quorv.stderr().slice(-2000)}`);
}

/** A benchmark's run to its end: `measure()`, which resolves with the page it opened (closed here)
 * or with nothing, then `cleanUp`. A failure is reported with the end of the back end's log
 * (`backEnd()`, null until it has started). The process then exits: 0, or 1 after a failure. */
export async function runToEnd(measure, backEnd, cleanUp) {
  let status = 0;
  try {
    const page = await measure();
    page?.close();
  } catch (error) {
    reportFailure(error, backEnd());
    status = 1;
  } finally {
    await cleanUp();
  }
  process.exit(status);
}
