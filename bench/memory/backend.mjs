// The back end's memory: `quorv --headless` on a fresh profile makes its identity, is started
// again and unlocked with the master password (as a user's day begins), opens one SSH terminal
// (a throw-away sshd on 127.0.0.1) and one local terminal through the page channel, and is read
// from /proc/<pid>/status and smaps_rollup when idle; then `yes` floods one terminal for
// BENCH_FLOOD_SECONDS while the page acknowledges every piece, and the figures are read again.
// No peer exists for this figure: the goals (idle under 50 MB resident, the flood adding at most
// 20 MB) are printed beside it.
// Environment: QUORV_PROGRAM, QUORV_FRONTEND_DIR (its node_modules give `ws`), BENCH_RUNS (3),
// BENCH_FLOOD_SECONDS (60), BENCH_FLOOD_TERMINAL (ssh | local), BENCH_REPORT (a JSON file).
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, hostname, tmpdir } from 'node:os';
import { join } from 'node:path';

import { connectTerminal, openPage, requireFrom, sleep, startHeadless, stopChild, headlessProfile } from '../terminal/page_client.mjs';
import { fmt, median } from '../terminal/measure.mjs';
import { startSshd, stopSshd } from '../terminal/sshd.mjs';

const program = process.env.QUORV_PROGRAM;
if (!program) {
  console.error('QUORV_PROGRAM names the quorv executable');
  process.exit(2);
}
const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const runs = Number(process.env.BENCH_RUNS ?? 3);
const floodSeconds = Number(process.env.BENCH_FLOOD_SECONDS ?? 60);
const floodTerminal = process.env.BENCH_FLOOD_TERMINAL ?? 'ssh';
const cipher = 'chacha20-poly1305@openssh.com';
const PASSWORD = 'bench master password 7';
const WebSocket = requireFrom(frontendDir)('ws');

// VmRSS, VmHWM, RssAnon, RssFile (status) and Pss, Anonymous (smaps_rollup), in MiB.
export function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (text, name) => {
    const found = new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm').exec(text);
    return found ? Number(found[1]) / 1024 : NaN;
  };
  return {
    rss: kb(status, 'VmRSS'),
    hwm: kb(status, 'VmHWM'),
    anon: kb(status, 'RssAnon'),
    file: kb(status, 'RssFile'),
    pss: kb(rollup, 'Pss'),
    threads: Number(/^Threads:\s+(\d+)$/m.exec(status)?.[1])
  };
}

// Output of a local terminal, acknowledged as it is read.
function watchLocal(page, id) {
  const state = { bytes: 0, tail: '' };
  page.on(`pty-data-${id}`, (payload) => {
    const text = typeof payload === 'string' ? payload : Buffer.from(payload).toString('utf8');
    const bytes = Buffer.byteLength(text, 'utf8');
    state.bytes += bytes;
    state.tail = (state.tail + text).slice(-512);
    page.ack(`pty-data-${id}`, bytes);
  });
  return state;
}

// The back end's log lines about SSH (its log file in the run's profile), the latest `limit` of them.
function sshLogLines(work, limit = 40) {
  try {
    const text = readFileSync(join(work, 'home/.local/share/com.quorv.app/logs/quorv.log'), 'utf8');
    return text
      .split('\n')
      .filter((line) => /ssh/i.test(line))
      .slice(-limit)
      .join('\n');
  } catch (e) {
    return `(no log: ${e.message})`;
  }
}

async function waitUntil(check, limitMs, what) {
  const start = Date.now();
  while (!check()) {
    if (Date.now() - start > limitMs) throw new Error(`no ${what} within ${limitMs} ms`);
    await sleep(50);
  }
}

// Polls the memory every 250 ms until `ms` have passed; returns the highest resident figure seen.
async function watchPeak(pid, ms) {
  let peak = 0;
  const end = Date.now() + ms;
  while (Date.now() < end) {
    peak = Math.max(peak, memoryOf(pid).rss);
    await sleep(250);
  }
  return peak;
}

async function oneRun(sshd) {
  const work = mkdtempSync(join(tmpdir(), 'quorv-bench-memory-'));
  const env = headlessProfile(work);
  // The back end running now: stopped however the run ends, so a failed run leaves nothing behind.
  let quorv;
  try {
    // First start: the identity is made (the first-run screen's work), then the program ends.
    quorv = await startHeadless(program, env);
    let page = await openPage(WebSocket, quorv.address, quorv.port);
    await page.invoke('vault_init_identity', { password: PASSWORD });
    page.close();
    await stopChild(quorv.child);

    // The measured start: unlock, one SSH and one local terminal.
    quorv = await startHeadless(program, env);
    const pid = quorv.child.pid;
    await sleep(1000);
    const started = memoryOf(pid);
    page = await openPage(WebSocket, quorv.address, quorv.port);
    if ((await page.invoke('vault_unlock', { password: PASSWORD })) !== true) throw new Error('the vault did not unlock');
    const ssh = await connectTerminal(page, {
      id: 'mem-ssh',
      host: '127.0.0.1',
      port: sshd.port,
      username: sshd.user,
      authMethod: 'key',
      keyPath: sshd.clientKey,
      cols: 120,
      rows: 40
    });
    const sshReady = ssh.waitFor(/READY-2-MARK/, 30_000);
    await ssh.send('echo READY-$((1+1))-MARK\n');
    try {
      await sshReady;
    } catch (e) {
      // What the back end and sshd said of the terminal tells whether the typed line left, was refused
      // or was never read back.
      throw new Error(`${e.message}\nthe back end's log of it:\n${sshLogLines(work)}\nsshd's log:\n${sshd.log().slice(-2000)}`);
    }
    const local = watchLocal(page, 'mem-local');
    await page.invoke('pty_spawn', { id: 'mem-local', shell: '/bin/sh', args: [], cols: 120, rows: 40 });
    await page.invoke('pty_write', { id: 'mem-local', data: [...Buffer.from('echo LOCAL-$((2+2))-MARK\n')] });
    await waitUntil(() => /LOCAL-4-MARK/.test(local.tail), 20_000, 'local terminal prompt');
    // Idle: what was allocated for the work so far has been given back or is kept.
    await sleep(3000);
    const idle = memoryOf(pid);

    const command = 'yes\n';
    if (floodTerminal === 'local') {
      await page.invoke('pty_write', { id: 'mem-local', data: [...Buffer.from(command)] });
    } else {
      await ssh.send(command);
    }
    const bytesBefore = floodTerminal === 'local' ? local.bytes : ssh.bytes;
    const peak = await watchPeak(pid, floodSeconds * 1000);
    const during = memoryOf(pid);
    const bytesAfter = floodTerminal === 'local' ? local.bytes : ssh.bytes;
    // Ctrl-C ends the flood; what remains after it has drained is the figure "after".
    if (floodTerminal === 'local') {
      await page.invoke('pty_write', { id: 'mem-local', data: [3] });
    } else {
      await ssh.send('\x03');
    }
    await sleep(3000);
    const after = memoryOf(pid);
    page.close();
    await stopChild(quorv.child);
    return { started, idle, during, peak, after, floodMiB: (bytesAfter - bytesBefore) / (1024 * 1024) };
  } finally {
    if (quorv) await stopChild(quorv.child);
    rmSync(work, { recursive: true, force: true });
  }
}

const sshdDir = mkdtempSync(join(tmpdir(), 'quorv-bench-memory-sshd-'));
const sshd = await startSshd(sshdDir, cipher);
const rows = [];
try {
  console.log(
    `back-end memory (${hostname()}: ${cpus().length} CPUs, load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}); ` +
      `flood: ${floodSeconds} s of yes in the ${floodTerminal} terminal`
  );
  for (let i = 0; i < runs; i++) {
    const r = await oneRun(sshd);
    rows.push(r);
    console.log(
      `  run ${i + 1}: started ${fmt(r.started.rss)} MiB RSS; idle with two terminals ${fmt(r.idle.rss)} MiB RSS ` +
        `(anon ${fmt(r.idle.anon)}, file ${fmt(r.idle.file)}, PSS ${fmt(r.idle.pss)}, peak so far ${fmt(r.idle.hwm)}, ` +
        `${r.idle.threads} threads); flood of ${fmt(r.floodMiB, 0)} MiB: peak ${fmt(r.peak)} MiB, ` +
        `at its end ${fmt(r.during.rss)} (anon ${fmt(r.during.anon)}), after it ${fmt(r.after.rss)} MiB RSS`
    );
  }
} finally {
  stopSshd(sshd);
  rmSync(sshdDir, { recursive: true, force: true });
}
const idle = median(rows.map((r) => r.idle.rss));
const growth = median(rows.map((r) => r.peak - r.idle.rss));
const summary = {
  idleRssMiB: idle,
  idleAnonMiB: median(rows.map((r) => r.idle.anon)),
  idlePssMiB: median(rows.map((r) => r.idle.pss)),
  idleHwmMiB: median(rows.map((r) => r.idle.hwm)),
  floodPeakMiB: median(rows.map((r) => r.peak)),
  floodGrowthMiB: growth,
  afterFloodRssMiB: median(rows.map((r) => r.after.rss)),
  runs: rows
};
const MB = 1e6 / (1024 * 1024);
console.log(
  `median of ${runs}: idle ${fmt(idle)} MiB RSS (goal < 50 MB = ${fmt(50 * MB)} MiB), anon ${fmt(summary.idleAnonMiB)} MiB, ` +
    `PSS ${fmt(summary.idlePssMiB)} MiB; flood growth ${fmt(growth)} MiB (goal <= 20 MB = ${fmt(20 * MB)} MiB), ` +
    `${fmt(summary.afterFloodRssMiB)} MiB after the flood`
);
if (process.env.BENCH_REPORT) writeFileSync(process.env.BENCH_REPORT, JSON.stringify(summary, null, 2));
