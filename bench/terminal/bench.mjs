// The SSH terminal's benchmarks: figures measured against a reference in the same run, printed as
// a report (never pass/fail: the goals are printed beside the figures).
//   (a) `cat` of a large file in a terminal shell, read by a headless page that acknowledges every
//       output event, against OpenSSH's `ssh host cat file > /dev/null` on the same sshd with the
//       same cipher (over an open master connection, and as a whole new connection), and against
//       `ssh -tt host cat file` run in a terminal, whose bytes come through a remote terminal as a
//       terminal's do.
//   (b) `yes` flooding one terminal while a second terminal of the same page echoes typed keys:
//       the echo round trip's percentiles and the back end's resident memory growth.
//   (c) the same flood in the real page in headless Chromium: the page's frame rate and the other
//       tab's echo (see page_flood.mjs).
// Environment: QUORV_PROGRAM (the quorv executable), QUORV_FRONTEND_DIR (its node_modules give
// `ws` and `playwright-core`), BENCH_PARTS (a,b,c), BENCH_FILE_MIB (256), BENCH_RUNS (5),
// BENCH_FLOOD_SECONDS (60), BENCH_CIPHER (chacha20-poly1305@openssh.com), BENCH_REPORT (a JSON
// file for the figures), CHROMIUM (/usr/bin/chromium), BENCH_SYSCALLS=1 (after the timed runs of
// (a), one untimed round of each side counted by perf's system call tracepoints: the counting slows
// both, so it never runs beside a timed one).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync, readFileSync } from 'node:fs';
import { cpus, hostname, tmpdir } from 'node:os';
import { join } from 'node:path';

import { connectTerminal, openPage, requireFrom, sleep, startHeadless, stopChild, headlessProfile } from './page_client.mjs';
import {
  contextSwitches,
  cpuSeconds,
  fmt,
  loadAverage,
  median,
  MiB,
  nowMs,
  percentile,
  readCpuFile,
  readSwitchesFile,
  rssBytes,
  timeCommand
} from './measure.mjs';
import { startSshd, stopSshd } from './sshd.mjs';

const program = process.env.QUORV_PROGRAM;
if (!program) {
  console.error('QUORV_PROGRAM names the quorv executable');
  process.exit(2);
}
const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const parts = (process.env.BENCH_PARTS ?? 'a,b,c').split(',').map((p) => p.trim());
const fileMiB = Number(process.env.BENCH_FILE_MIB ?? 256);
const runs = Number(process.env.BENCH_RUNS ?? 5);
const floodSeconds = Number(process.env.BENCH_FLOOD_SECONDS ?? 60);
const slowAckMs = Number(process.env.BENCH_SLOW_ACK_MS ?? 250);
const cipher = process.env.BENCH_CIPHER ?? 'chacha20-poly1305@openssh.com';
const countCalls = process.env.BENCH_SYSCALLS === '1';
const WebSocket = requireFrom(frontendDir)('ws');

const work = mkdtempSync(join(tmpdir(), 'quorv-bench-terminal-'));
const report = {
  date: new Date().toISOString(),
  machine: `${hostname()}: ${cpus().length} × ${cpus()[0]?.model ?? 'cpu'}, load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`,
  cipher,
  parts: {}
};
const children = [];

function connectArgs(sshd, id) {
  return {
    id,
    host: '127.0.0.1',
    port: sshd.port,
    username: sshd.user,
    authMethod: 'key',
    keyPath: sshd.clientKey,
    cols: 200,
    rows: 50
  };
}

// A terminal whose shell has printed its prompt and runs what is typed.
async function openShell(page, sshd, id) {
  const terminal = await connectTerminal(page, connectArgs(sshd, id));
  const ready = terminal.waitFor(/READY-2-MARK/, 30_000);
  await terminal.send('echo READY-$((1+1))-MARK\n');
  await ready;
  await terminal.settle(300);
  return terminal;
}

function writeTextFile(path, bytes) {
  // Printable lines of 76 characters: the terminal's text is what a shell shows, and the same
  // bytes reach OpenSSH's reader.
  execFileSync('sh', ['-c', `base64 -w 76 /dev/urandom | head -c ${bytes} > '${path}'`]);
}

async function startMaster(sshd) {
  const socket = join(work, 'master.sock');
  const master = spawn('ssh', ['-F', sshd.config, '-M', '-S', socket, '-N', 'bench'], { stdio: 'ignore' });
  children.push(master);
  for (let i = 0; i < 200; i++) {
    try {
      execFileSync('ssh', ['-F', sshd.config, '-S', socket, '-O', 'check', 'bench'], { stdio: 'ignore' });
      return { master, socket };
    } catch {
      await sleep(50);
    }
  }
  throw new Error('the OpenSSH master connection did not start');
}

const PERF_SYSCALLS = ['stat', '-x,', '-e', 'syscalls:sys_enter_*'];

// The counts perf stat wrote (CSV, one tracepoint a line) by system call.
function readSyscalls(path) {
  const counts = new Map();
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    const [count, , event] = line.split(',');
    if (!line.startsWith('#') && Number.isFinite(Number(count)) && Number(count) > 0 && event)
      counts.set(event.replace('syscalls:sys_enter_', ''), Number(count));
  }
  return counts;
}

function sumSyscalls(path) {
  return [...readSyscalls(path).values()].reduce((a, b) => a + b, 0);
}

// The most frequent calls, "name count" each, scaled by `scale`.
function topSyscalls(path, scale, n = 8) {
  return [...readSyscalls(path)]
    .sort((x, y) => y[1] - x[1])
    .slice(0, n)
    .map(([name, count]) => `${name} ${fmt(count * scale, 0)}`)
    .join(', ');
}

// The system calls of the processes `pids` (every thread) while `fn` runs, and fn's value.
async function countSyscalls(pids, fn) {
  const out = join(work, `syscalls-${pids.join('-')}-${Date.now()}.txt`);
  const perf = spawn('perf', [...PERF_SYSCALLS, '-o', out, '-p', pids.join(',')], { stdio: 'ignore' });
  const exited = new Promise((resolve) => perf.on('exit', resolve));
  await sleep(500);
  if (perf.exitCode !== null) throw new Error('perf stat could not count system calls (BENCH_SYSCALLS=1)');
  const value = await fn();
  perf.kill('SIGINT');
  await exited;
  return { value, calls: sumSyscalls(out), file: out };
}

// (a) Bulk output through the terminal against OpenSSH.
async function benchCat(quorv, page, sshd) {
  const file = join(work, 'bulk.txt');
  const size = Math.round(fileMiB * MiB);
  writeTextFile(file, size);
  const terminal = await openShell(page, sshd, 'bench-bulk');
  const { master, socket } = await startMaster(sshd);

  const ours = async () => {
    const before = terminal.bytes;
    const pieces = terminal.pieces;
    const cpu = cpuSeconds(quorv.pid);
    const switches = contextSwitches(quorv.pid);
    const waits = contextSwitches(quorv.pid, true);
    const done = terminal.waitFor(/BENCH-42-END/, 600_000);
    const start = nowMs();
    await terminal.send(`cat '${file}'; echo BENCH-$((6*7))-END\n`);
    await done;
    const ms = nowMs() - start;
    const result = {
      ms,
      bytes: terminal.bytes - before,
      pieces: terminal.pieces - pieces,
      backendCpuS: cpuSeconds(quorv.pid) - cpu,
      // Per 64 MiB of the file, the figure the budget names.
      switchesPer64MiB: ((contextSwitches(quorv.pid) - switches) * 64 * MiB) / size,
      voluntarySwitchesPer64MiB: ((contextSwitches(quorv.pid, true) - waits) * 64 * MiB) / size
    };
    await terminal.settle(200);
    return result;
  };
  const muxed = () => timeCommand(['ssh', '-F', sshd.config, '-S', socket, 'bench', 'cat', file]);
  // The former reference, for comparison only: `ssh -tt` without a terminal (every mode off).
  const rawPty = () => timeCommand(['ssh', '-tt', '-F', sshd.config, '-S', socket, 'bench', 'cat', file]);
  const plain = () => timeCommand(['ssh', '-F', sshd.config, 'bench', 'cat', file]);
  // The same bytes through a remote pseudo terminal, as every terminal's output goes: sshd reads
  // them from the terminal's line discipline rather than from a pipe. `ssh -tt` copies the modes of
  // the terminal it runs in to the remote one, so it runs in one (`script`), as a user's does, its
  // output going to /dev/null: without a terminal of its own it asks for a remote terminal with
  // every mode off (no output processing, not even the carriage return before each new line),
  // which no terminal user gets and in which the remote `cat` costs about a fifth of what it costs
  // in an ordinary terminal. The paths reach `script`'s shell line through its environment.
  const ptyCpuFile = join(work, 'pty-cpu.txt');
  Object.assign(process.env, { BENCH_SSH_CONFIG: sshd.config, BENCH_SSH_SOCKET: socket, BENCH_FILE: file });
  const ptyCommand = [
    'script',
    '-qec',
    'exec ssh -tt -F "$BENCH_SSH_CONFIG" -S "$BENCH_SSH_SOCKET" bench cat "$BENCH_FILE" > /dev/null',
    '/dev/null'
  ];
  // Over the master the client only hands its descriptors over: the master does the SSH work, so
  // its CPU seconds over the run count with the client's.
  let ptyMasterCpuS = 0;
  let ptyMasterSwitches = { all: 0, voluntary: 0 };
  const pty = async () => {
    const before = cpuSeconds(master.pid);
    const switchesBefore = { all: contextSwitches(master.pid), voluntary: contextSwitches(master.pid, true) };
    const ms = await timeCommand(ptyCommand, ptyCpuFile);
    ptyMasterCpuS = cpuSeconds(master.pid) - before;
    ptyMasterSwitches = {
      all: contextSwitches(master.pid) - switchesBefore.all,
      voluntary: contextSwitches(master.pid, true) - switchesBefore.voluntary
    };
    return ms;
  };

  // One untimed round each: the file in the page cache, the paths warm.
  await ours();
  await muxed();
  await plain();
  await pty();
  await rawPty();
  // OpenSSH's fixed cost of a command over the master (session open, the remote shell's start,
  // exit): subtracted for the transfer-only figure, since our terminal's shell is already running.
  const setup = [];
  for (let i = 0; i < Math.max(runs, 5); i++)
    setup.push(await timeCommand(['ssh', '-F', sshd.config, '-S', socket, 'bench', 'true']));
  const setupMs = median(setup);
  const rows = [];
  for (let i = 0; i < runs; i++) {
    const a = await ours();
    const m = await muxed();
    const p = await plain();
    const t = await pty();
    const raw = await rawPty();
    const ptyCpuS = readCpuFile(ptyCpuFile) + ptyMasterCpuS;
    // The client's and the master's switches, per 64 MiB as ours.
    const client = readSwitchesFile(ptyCpuFile);
    const ptySwitchesPer64MiB = ((client.all + ptyMasterSwitches.all) * 64 * MiB) / size;
    const ptyVoluntaryPer64MiB = ((client.voluntary + ptyMasterSwitches.voluntary) * 64 * MiB) / size;
    const load = loadAverage();
    rows.push({ ours: a, muxedMs: m, plainMs: p, ptyMs: t, rawPtyMs: raw, ptyCpuS, ptySwitchesPer64MiB, ptyVoluntaryPer64MiB, load });
    console.log(
      `  run ${i + 1} (load ${load}): ours ${fmt(a.ms, 0)} ms (${a.pieces} events, back end ${fmt(a.backendCpuS, 2)} s CPU, ` +
        `${fmt(a.switchesPer64MiB, 0)} context switches per 64 MiB, ${fmt(a.voluntarySwitchesPer64MiB, 0)} of them waits), ` +
        `OpenSSH over a master ${fmt(m, 0)} ms, new connection ` +
        `${fmt(p, 0)} ms, through a remote terminal ${fmt(t, 0)} ms (ssh -tt ${fmt(ptyCpuS, 2)} s CPU, ` +
        `${fmt(ptySwitchesPer64MiB, 0)} context switches per 64 MiB, ${fmt(ptyVoluntaryPer64MiB, 0)} waits), ` +
        `ratio to ssh -tt ${fmt(t / a.ms, 2)}x, to the pipe ${fmt(p / a.ms, 2)}x; ` +
        `ssh -tt without a terminal ${fmt(raw, 0)} ms (${fmt(raw / a.ms, 2)}x)`
    );
  }
  // System calls of one more round each: our back end's; the terminal's `ssh -tt` with `script`
  // around it and the master that does its SSH work.
  let syscalls = null;
  if (countCalls) {
    const counted = await countSyscalls([quorv.pid], ours);
    const commandFile = join(work, 'pty-syscalls.txt');
    const ptyCounted = await countSyscalls([master.pid], () =>
      timeCommand(['perf', ...PERF_SYSCALLS, '-o', commandFile, '--', ...ptyCommand])
    );
    const scale = (256 * MiB) / size;
    syscalls = { oursPer256MiB: counted.calls * scale, opensshPtyPer256MiB: (ptyCounted.calls + sumSyscalls(commandFile)) * scale };
    console.log(
      `  system calls per 256 MiB (one untimed round, load ${loadAverage()}): ours ${fmt(syscalls.oursPer256MiB, 0)}, ` +
        `ssh -tt in a terminal ${fmt(syscalls.opensshPtyPer256MiB, 0)} (its client, script and the master), ` +
        `ratio ${fmt(syscalls.oursPer256MiB / syscalls.opensshPtyPer256MiB, 2)}x (goal <= 1.2x)`
    );
    console.log(`    ours: ${topSyscalls(counted.file, scale)}`);
    console.log(`    ssh -tt's master: ${topSyscalls(ptyCounted.file, scale)}; client and script: ${topSyscalls(commandFile, scale)}`);
  }
  const oursMs = median(rows.map((r) => r.ours.ms));
  const muxedMs = median(rows.map((r) => r.muxedMs));
  const plainMs = median(rows.map((r) => r.plainMs));
  const ratioMuxed = median(rows.map((r) => r.muxedMs / r.ours.ms));
  const ratioPlain = median(rows.map((r) => r.plainMs / r.ours.ms));
  const ptyMs = median(rows.map((r) => r.ptyMs));
  const ratioPty = median(rows.map((r) => r.ptyMs / r.ours.ms));
  const result = {
    fileBytes: size,
    terminalBytes: median(rows.map((r) => r.ours.bytes)),
    events: median(rows.map((r) => r.ours.pieces)),
    oursMs,
    oursMiBs: size / MiB / (oursMs / 1000),
    backendCpuS: median(rows.map((r) => r.ours.backendCpuS)),
    switchesPer64MiB: median(rows.map((r) => r.ours.switchesPer64MiB)),
    voluntarySwitchesPer64MiB: median(rows.map((r) => r.ours.voluntarySwitchesPer64MiB)),
    opensshPtySwitchesPer64MiB: median(rows.map((r) => r.ptySwitchesPer64MiB)),
    opensshPtyVoluntaryPer64MiB: median(rows.map((r) => r.ptyVoluntaryPer64MiB)),
    opensshPtyCpuS: median(rows.map((r) => r.ptyCpuS)),
    loads: rows.map((r) => r.load),
    opensshMasterMs: muxedMs,
    opensshMasterMiBs: size / MiB / (muxedMs / 1000),
    opensshNewMs: plainMs,
    opensshNewMiBs: size / MiB / (plainMs / 1000),
    ratioVsMaster: ratioMuxed,
    ratioVsMasterRange: [Math.min(...rows.map((r) => r.muxedMs / r.ours.ms)), Math.max(...rows.map((r) => r.muxedMs / r.ours.ms))],
    ratioVsNew: ratioPlain,
    opensshPtyMs: ptyMs,
    opensshPtyMiBs: size / MiB / (ptyMs / 1000),
    ratioVsPty: ratioPty,
    ratioVsPtyRange: [Math.min(...rows.map((r) => r.ptyMs / r.ours.ms)), Math.max(...rows.map((r) => r.ptyMs / r.ours.ms))],
    opensshRawPtyMs: median(rows.map((r) => r.rawPtyMs)),
    ratioVsRawPty: median(rows.map((r) => r.rawPtyMs / r.ours.ms)),
    opensshSetupMs: setupMs,
    syscalls,
    opensshTransferMiBs: size / MiB / ((muxedMs - setupMs) / 1000),
    ratioVsTransfer: median(rows.map((r) => (r.muxedMs - setupMs) / r.ours.ms)),
    runs
  };
  await page.invoke('ssh_disconnect', { connectionId: 'bench-bulk' });
  return result;
}

// (b) A `yes` flood in one terminal, keystrokes echoed in another of the same page. With
// `ackDelayMs` the flooded terminal is a slow page: each acknowledgement leaves that long after
// its event arrived (the flow window, not the reader's speed, then paces the flood).
async function benchFlood(quorv, page, sshd, ackDelayMs = 0) {
  const suffix = ackDelayMs ? '-slow' : '';
  const flood = await openShell(page, sshd, `bench-flood${suffix}`);
  const echo = await openShell(page, sshd, `bench-echo${suffix}`);
  flood.ackDelayMs = ackDelayMs;
  // The echoing side: `cat` on the terminal, so every key comes back as the terminal's echo.
  await echo.send('cat\n');
  await echo.settle(300);
  await sleep(1000);
  const rssBefore = rssBytes(quorv.pid);
  let rssPeak = rssBefore;
  const sampler = setInterval(() => {
    rssPeak = Math.max(rssPeak, rssBytes(quorv.pid));
  }, 200);

  const cpu = cpuSeconds(quorv.pid);
  const floodBytes = flood.bytes;
  const floodStart = nowMs();
  await flood.send('yes\n');
  const rtts = [];
  let lost = 0;
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  let i = 0;
  while (nowMs() - floodStart < floodSeconds * 1000) {
    const key = letters[i % letters.length];
    const seen = echo.waitFor(new RegExp(key), 5_000);
    const start = nowMs();
    await echo.send(key);
    try {
      await seen;
      rtts.push(nowMs() - start);
    } catch {
      lost++;
      rtts.push(5_000);
    }
    i++;
    if (i % 60 === 0) {
      await echo.send('\x15');
      await sleep(20);
    }
    await sleep(50 + Math.random() * 50);
  }
  const floodMs = nowMs() - floodStart;
  const floodReceived = flood.bytes - floodBytes;
  const cpuUsed = cpuSeconds(quorv.pid) - cpu;
  const rssAtEnd = rssBytes(quorv.pid);
  // Ctrl+C, and how long until the shell answers again (a slow page keeps its pace meanwhile).
  const stopped = flood.waitFor(/STOPPED-7/, 60_000);
  const stopFrom = nowMs();
  await flood.send('\x03');
  await flood.send('echo STOPPED-$((3+4))\n');
  const stopMs = await stopped.then(
    () => nowMs() - stopFrom,
    () => NaN
  );
  clearInterval(sampler);
  await echo.send('\x03');
  await sleep(1000);
  const rssAfter = rssBytes(quorv.pid);
  await page.invoke('ssh_disconnect', { connectionId: flood.id });
  await page.invoke('ssh_disconnect', { connectionId: echo.id });
  return {
    ackDelayMs,
    seconds: floodMs / 1000,
    floodBytes: floodReceived,
    floodMiBs: floodReceived / MiB / (floodMs / 1000),
    backendCpuPercent: (100 * cpuUsed) / (floodMs / 1000),
    probes: rtts.length,
    lost,
    echoP50Ms: percentile(rtts, 50),
    echoP90Ms: percentile(rtts, 90),
    echoP99Ms: percentile(rtts, 99),
    echoMaxMs: Math.max(...rtts),
    rssBeforeMiB: rssBefore / MiB,
    rssPeakMiB: rssPeak / MiB,
    rssEndMiB: rssAtEnd / MiB,
    rssAfterStopMiB: rssAfter / MiB,
    rssGrowthMiB: (rssPeak - rssBefore) / MiB,
    stopMs
  };
}

function printReport() {
  const out = [];
  out.push(`SSH terminal benchmarks, ${report.date}`);
  out.push(`machine: ${report.machine}`);
  out.push(`cipher: ${report.cipher} (sshd offers only this one)`);
  const a = report.parts.a;
  if (a) {
    out.push(
      `(a) cat of ${fmt(a.fileBytes / MiB, 0)} MiB through a terminal shell to a headless page acknowledging ` +
        `each of ${a.events} events (${fmt(a.terminalBytes / MiB, 1)} MiB of terminal text), median of ${a.runs} runs:`
    );
    out.push(
      `    ours: ${fmt(a.oursMs, 0)} ms = ${fmt(a.oursMiBs)} MiB/s (back end ${fmt(a.backendCpuS, 2)} s CPU, ` +
        `${fmt((a.backendCpuS * 256 * MiB) / a.fileBytes, 2)} s per 256 MiB; ${fmt(a.switchesPer64MiB, 0)} context switches per 64 MiB, ` +
        `${fmt(a.voluntarySwitchesPer64MiB, 0)} of them waits)`
    );
    out.push(`    load average at each run: ${a.loads.join(' | ')}`);
    out.push(`    ssh host cat file > /dev/null over an open master: ${fmt(a.opensshMasterMs, 0)} ms = ${fmt(a.opensshMasterMiBs)} MiB/s`);
    out.push(`    ssh host cat file > /dev/null, new connection:     ${fmt(a.opensshNewMs, 0)} ms = ${fmt(a.opensshNewMiBs)} MiB/s`);
    out.push(
      `    ssh -tt host cat file > /dev/null over the master, from a terminal (the remote terminal's path): ${fmt(a.opensshPtyMs, 0)} ms = ${fmt(a.opensshPtyMiBs)} MiB/s ` +
        `(ssh ${fmt(a.opensshPtyCpuS, 2)} s CPU, ${fmt((a.opensshPtyCpuS * 256 * MiB) / a.fileBytes, 2)} s per 256 MiB; ` +
        `${fmt(a.opensshPtySwitchesPer64MiB, 0)} context switches per 64 MiB, ${fmt(a.opensshPtyVoluntaryPer64MiB, 0)} of them waits)`
    );
    out.push(
      `    OpenSSH's transfer alone (its ${fmt(a.opensshSetupMs, 0)} ms of 'ssh host true' over the master taken off): ` +
        `${fmt(a.opensshTransferMiBs)} MiB/s`
    );
    out.push(
      `    throughput ratio ours/OpenSSH: ${fmt(a.ratioVsTransfer, 2)}x against the transfer alone, ${fmt(a.ratioVsMaster, 2)}x against the master ` +
        `(runs ${fmt(a.ratioVsMasterRange[0], 2)}..${fmt(a.ratioVsMasterRange[1], 2)}), ${fmt(a.ratioVsNew, 2)}x against a new connection (goal >= 0.9x)`
    );
    out.push(
      `    against OpenSSH through a remote terminal as ours goes: ${fmt(a.ratioVsPty, 2)}x ` +
        `(runs ${fmt(a.ratioVsPtyRange[0], 2)}..${fmt(a.ratioVsPtyRange[1], 2)})`
    );
    out.push(
      `    (ssh -tt without a terminal, whose remote terminal has every mode off: ${fmt(a.opensshRawPtyMs, 0)} ms, ` +
        `ours ${fmt(a.ratioVsRawPty, 2)}x of it)`
    );
    if (a.syscalls)
      out.push(
        `    system calls per 256 MiB (one untimed round each): ours ${fmt(a.syscalls.oursPer256MiB, 0)}, ` +
          `ssh -tt in a terminal ${fmt(a.syscalls.opensshPtyPer256MiB, 0)}, ` +
          `ratio ${fmt(a.syscalls.oursPer256MiB / a.syscalls.opensshPtyPer256MiB, 2)}x (goal <= 1.2x)`
      );
  }
  for (const b of [report.parts.b, report.parts.bSlow]) {
    if (!b) continue;
    out.push(
      `(b) yes for ${fmt(b.seconds, 0)} s in one terminal, keys echoed by cat in a second one of the same page` +
        (b.ackDelayMs ? `; the flooded terminal acknowledges each event ${b.ackDelayMs} ms late (a slow page):` : ':')
    );
    out.push(`    flood delivered ${fmt(b.floodBytes / MiB, 0)} MiB = ${fmt(b.floodMiBs)} MiB/s, back end ${fmt(b.backendCpuPercent, 0)}% of a core`);
    out.push(
      `    echo round trip over ${b.probes} keys (${b.lost} lost): p50 ${fmt(b.echoP50Ms)} ms, p90 ${fmt(b.echoP90Ms)} ms, ` +
        `p99 ${fmt(b.echoP99Ms)} ms, max ${fmt(b.echoMaxMs)} ms (goal p99 < 50 ms)`
    );
    out.push(
      `    back-end RSS: ${fmt(b.rssBeforeMiB)} MiB before, peak ${fmt(b.rssPeakMiB)} MiB, ${fmt(b.rssEndMiB)} MiB at the end, ` +
        `${fmt(b.rssAfterStopMiB)} MiB after; growth ${fmt(b.rssGrowthMiB)} MiB (goal <= 20 MB = 19.1 MiB)`
    );
    out.push(`    Ctrl+C to the shell's next answer: ${Number.isFinite(b.stopMs) ? `${fmt(b.stopMs, 0)} ms` : 'none within 60 s'}`);
  }
  const c = report.parts.c;
  if (c) {
    for (const line of c.lines ?? []) out.push(line);
  }
  console.log(`\n${out.join('\n')}`);
  if (process.env.BENCH_REPORT) writeFileSync(process.env.BENCH_REPORT, JSON.stringify(report, null, 2));
}

let quorv;
let sshd;
let status = 0;
async function cleanUp() {
  for (const child of children.reverse()) await stopChild(child);
  children.length = 0;
  if (sshd) await stopSshd(sshd);
  sshd = undefined;
  rmSync(work, { recursive: true, force: true });
}
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    console.error(`bench interrupted (${signal}): cleaning up`);
    cleanUp().finally(() => process.exit(130));
  });
}
try {
  sshd = await startSshd(work, cipher);
  if (parts.includes('a') || parts.includes('b')) {
    quorv = await startHeadless(program, headlessProfile(work));
    children.push(quorv.child);
    const page = await openPage(WebSocket, quorv.address, quorv.port);
    const backend = { pid: quorv.child.pid };
    console.log(`back end: pid ${backend.pid}`);
    if (parts.includes('a')) {
      console.log(`(a) cat of ${fileMiB} MiB, ${runs} runs`);
      report.parts.a = await benchCat(backend, page, sshd);
    }
    if (parts.includes('b')) {
      console.log(`(b) yes flood for ${floodSeconds} s`);
      report.parts.b = await benchFlood(backend, page, sshd);
      console.log(`(b) the same with a slow page (${slowAckMs} ms per acknowledgement)`);
      report.parts.bSlow = await benchFlood(backend, page, sshd, slowAckMs);
    }
    page.close();
    await stopChild(quorv.child);
  }
  if (parts.includes('c')) {
    const { benchPage } = await import('./page_flood.mjs');
    console.log(`(c) yes flood for ${floodSeconds} s in the page`);
    report.parts.c = await benchPage({ program, env: headlessProfile(work), frontendDir, sshd, floodSeconds, work });
  }
  printReport();
} catch (error) {
  console.error(`bench failed: ${error?.stack ?? error}`);
  if (quorv) console.error(`quorv's log (end):\n${quorv.stderr().slice(-4000)}`);
  status = 1;
} finally {
  await cleanUp();
}
process.exit(status);
