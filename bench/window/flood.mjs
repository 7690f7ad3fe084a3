// Terminal floods in the real window: the program's GTK window with its WebKitGTK page under a
// private Xvfb (with openbox, so that the window can be activated and typed into), driven from
// outside with xdotool and from the page (flood_page.js). One run:
//   1. unlock; an SSH tab (a throw-away sshd on 127.0.0.1), a local tab, and a third local tab
//      running `cat`, shown beside the SSH tab;
//   2. `yes` for BENCH_FLOOD_SECONDS (60) in the SSH tab and in the local tab while real key
//      events go to the third tab every 50-100 ms: the echo's p99 (goal < 50 ms), the WebKit web
//      process's growth (goal <= 100 MB), the page's frames (goal: it keeps painting, no frame gap
//      of a second or more);
//   3. `yes` again, and the window is hidden (minimised) for BENCH_HIDDEN_SECONDS (30) meanwhile;
//      the flood ends with a marker 2 s before the window comes back. From the moment it is shown
//      again: both terminals show the marker and the prompt as their last lines, painted, and one
//      key typed into the third tab echoes (goal: each within 500 ms); and the back end kept
//      honouring flow control: the page acknowledged output while hidden, never more than the
//      flow window (512 KiB) plus one event was unacknowledged, and the back end's memory stayed flat.
// Environment: QUORV_PROGRAM, QUORV_FRONTEND_DIR, BENCH_RUNS (3), BENCH_FLOOD_SECONDS (60),
// BENCH_HIDDEN_SECONDS (30), BENCH_HIDE (minimize | unmap), BENCH_FLOODED (ssh,local: the tabs that
// run `yes`; one of them alone tells what each flooded terminal costs), BENCH_REPORT (a JSON file for
// the figures), KEEP_WORK.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { fmt, median, MiB, percentile } from '../terminal/measure.mjs';
import { sleep } from '../terminal/page_client.mjs';
import { startFloodSshd } from './flood_sshd.mjs';
import { activate, comm, descendants, profileEnv, startCollector, startX, stopChildren, xdotool } from './x_session.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const program = process.env.QUORV_PROGRAM;
if (!program) {
  console.error('QUORV_PROGRAM names the quorv executable');
  process.exit(2);
}
const frontendDir = process.env.QUORV_FRONTEND_DIR ?? join(here, '../../frontend');
const runs = Number(process.env.BENCH_RUNS ?? 3);
const floodSeconds = Number(process.env.BENCH_FLOOD_SECONDS ?? 60);
const hiddenSeconds = Number(process.env.BENCH_HIDDEN_SECONDS ?? 30);
const hideWith = process.env.BENCH_HIDE ?? 'minimize';
const flooded = (process.env.BENCH_FLOODED ?? 'ssh,local').split(',').filter((n) => n === 'ssh' || n === 'local');
const PASSWORD = 'bench flood password 7';
const GOAL = {
  echoP99Ms: 50,
  webGrowthMB: 100,
  frameGapMs: 1000,
  shownMs: 500,
  windowBytes: 512 * 1024
};

const work = mkdtempSync(join(tmpdir(), 'quorv-bench-flood-'));
const children = [];
function cleanup() {
  stopChildren(children);
  if (!process.env.KEEP_WORK) rmSync(work, { recursive: true, force: true });
}

const statusKiB = (pid, field) => {
  try {
    const found = new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return found ? Number(found[1]) : NaN;
  } catch {
    return NaN;
  }
};
const pssKiB = (pid) => {
  try {
    const found = /^Pss:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return found ? Number(found[1]) : NaN;
  } catch {
    return NaN;
  }
};

// Resident memory of the web process and the back end, sampled until stopped: peak and last.
function sampler(webPid, appPid) {
  const s = {
    web: { first: statusKiB(webPid, 'VmRSS'), peak: 0 },
    app: { first: statusKiB(appPid, 'VmRSS'), peak: 0 }
  };
  s.web.peak = s.web.first;
  s.app.peak = s.app.first;
  const timer = setInterval(() => {
    const w = statusKiB(webPid, 'VmRSS');
    const a = statusKiB(appPid, 'VmRSS');
    if (Number.isFinite(w)) s.web.peak = Math.max(s.web.peak, w);
    if (Number.isFinite(a)) s.app.peak = Math.max(s.app.peak, a);
  }, 250);
  s.stop = () => {
    clearInterval(timer);
    s.web.last = statusKiB(webPid, 'VmRSS');
    s.app.last = statusKiB(appPid, 'VmRSS');
    return s;
  };
  return s;
}

// --- one run ---------------------------------------------------------------------------------------
async function oneRun(index, env, collector, sshd, pageScript) {
  collector.reset();
  const app = spawn('setsid', [program], {
    env: { ...env, QUORV_TEST_PAGE_SCRIPT: pageScript },
    stdio: ['ignore', 'ignore', 'ignore']
  });
  children.push(app);
  const appPid = () => {
    // setsid execs the program in place (it is not a group leader), so the pid is the program's.
    return app.pid;
  };
  try {
    await collector.report('lock screen', 120_000);
    const ready = await collector.report('ready', 180_000);
    if (!ready.ok) throw new Error(`the page is not ready: ${JSON.stringify(ready.detail)}`);
    const win = xdotool(env, 'search', '--onlyvisible', '--name', 'Quorv').split('\n')[0];
    if (!win) throw new Error('no Quorv window');
    await activate(env, win);
    await sleep(500);
    const webPid = descendants(appPid()).find((p) => comm(p).startsWith('WebKitWebProc'));
    if (!webPid) throw new Error('no WebKitWebProcess under the program');
    await sleep(2000);
    const idle = {
      webRss: statusKiB(webPid, 'VmRSS'),
      webPss: pssKiB(webPid),
      appRss: statusKiB(appPid(), 'VmRSS')
    };

    // The flood in the shown window, keys typed into the third tab.
    const mem = sampler(webPid, appPid());
    collector.release('flood');
    await collector.report('flooding');
    const letters = 'abcdefghijklmnopqrstuvwxyz';
    const start = Date.now();
    let typed = 0;
    while (Date.now() - start < floodSeconds * 1000) {
      xdotool(env, 'key', '--clearmodifiers', letters[typed % letters.length]);
      typed++;
      await sleep(50 + Math.random() * 50);
    }
    collector.release('flood-measured');
    const shownFlood = await collector.report('shown flood', 120_000);
    const shownMem = mem.stop();
    const afterFlood = {
      webRss: statusKiB(webPid, 'VmRSS'),
      webPss: pssKiB(webPid)
    };

    // The flood while the window is hidden.
    await sleep(2000);
    const hiddenMem = sampler(webPid, appPid());
    collector.release('background');
    await collector.report('background flooding');
    await sleep(1000);
    const hiddenAt = Date.now();
    if (hideWith === 'minimize') xdotool(env, 'windowminimize', '--sync', win);
    else xdotool(env, 'windowunmap', '--sync', win);
    await sleep(hiddenSeconds * 1000);
    // Shown again from the moment it is asked for (the window manager's part included).
    const shownAt = Date.now();
    if (hideWith === 'minimize') await activate(env, win);
    else xdotool(env, 'windowmap', '--sync', win);
    if (hideWith !== 'minimize') await activate(env, win);
    xdotool(env, 'key', '--clearmodifiers', 'q');
    collector.release('background-measured');
    const hiddenFlood = await collector.report('hidden flood', 120_000);
    const hiddenMemory = hiddenMem.stop();
    return {
      index,
      idle,
      typed,
      shownFlood,
      shownMem,
      afterFlood,
      hiddenAt,
      shownAt,
      hiddenFlood,
      hiddenMemory,
      webPid
    };
  } finally {
    try {
      process.kill(-app.pid, 'SIGTERM');
    } catch {
      // gone
    }
    await new Promise((r) => (app.exitCode !== null || app.signalCode !== null ? r() : app.once('exit', r)));
    children.splice(children.indexOf(app), 1);
  }
}

// --- figures ---------------------------------------------------------------------------------------
function figures(r) {
  const s = r.shownFlood.detail;
  const h = r.hiddenFlood.detail;
  const echo = s.echoMs;
  const f = {
    shownFloodOk: r.shownFlood.ok,
    floodSeconds: s.seconds,
    keys: echo.length,
    lostKeys: s.lostKeys,
    echoP50Ms: percentile(echo, 50),
    echoP99Ms: percentile(echo, 99),
    echoMaxMs: echo.length ? Math.max(...echo) : NaN,
    fps: s.frames.fps,
    worstFrameGapMs: s.frames.worstGapMs,
    p99FrameGapMs: s.frames.p99GapMs,
    sshMiB: s.flow.ssh.receivedBytes / MiB,
    localMiB: s.flow.local.receivedBytes / MiB,
    sshEventKiB: s.flow.ssh.receivedBytes / Math.max(1, s.flow.ssh.events) / 1024,
    localEventKiB: s.flow.local.receivedBytes / Math.max(1, s.flow.local.events) / 1024,
    maxOutstandingKiB: Math.max(s.flow.ssh.maxOutstanding, s.flow.local.maxOutstanding) / 1024,
    largestEventKiB:
      Math.max(s.flow.ssh.largestEvent, s.flow.local.largestEvent, h.flow.ssh.largestEvent, h.flow.local.largestEvent) /
      1024,
    webRssIdleMiB: r.idle.webRss / 1024,
    webPssIdleMiB: r.idle.webPss / 1024,
    webPeakMiB: r.shownMem.web.peak / 1024,
    webGrowthMB: ((r.shownMem.web.peak - r.shownMem.web.first) * 1024) / 1e6,
    webGrowthAfterMB: ((r.afterFlood.webRss - r.idle.webRss) * 1024) / 1e6,
    appRssIdleMiB: r.idle.appRss / 1024,
    appPeakMiB: r.shownMem.app.peak / 1024,
    hiddenOk: r.hiddenFlood.ok,
    hiddenMs: r.shownAt - r.hiddenAt,
    pageSawHidden: h.visibility.some((v) => v.state === 'hidden'),
    pageShownAfterMs: h.shownAt === null ? NaN : h.shownAt - r.shownAt,
    currentSshMs: h.currentAt.ssh ? h.currentAt.ssh - r.shownAt : NaN,
    currentLocalMs: h.currentAt.local ? h.currentAt.local - r.shownAt : NaN,
    paintedMs: h.framedAt ? h.framedAt - r.shownAt : NaN,
    echoAfterShownMs: h.echo ? h.echo.echoedAt - r.shownAt : NaN,
    hiddenEchoKeyToEchoMs: h.echo ? h.echo.ms : NaN,
    hiddenAcks: h.flow.ssh.hiddenAcks + h.flow.local.hiddenAcks,
    hiddenAckMiB: (h.flow.ssh.hiddenAckBytes + h.flow.local.hiddenAckBytes) / MiB,
    hiddenReceivedMiB: (h.flow.ssh.hiddenReceived + h.flow.local.hiddenReceived) / MiB,
    hiddenSshMiB: h.flow.ssh.receivedBytes / MiB,
    hiddenLocalMiB: h.flow.local.receivedBytes / MiB,
    hiddenSshEventKiB: h.flow.ssh.receivedBytes / Math.max(1, h.flow.ssh.events) / 1024,
    hiddenLocalEventKiB: h.flow.local.receivedBytes / Math.max(1, h.flow.local.events) / 1024,
    hiddenMaxOutstandingKiB: Math.max(h.flow.ssh.maxOutstanding, h.flow.local.maxOutstanding) / 1024,
    hiddenAppGrowthMiB: (r.hiddenMemory.app.peak - r.hiddenMemory.app.first) / 1024,
    hiddenWebGrowthMB: ((r.hiddenMemory.web.peak - r.hiddenMemory.web.first) * 1024) / 1e6
  };
  f.shownCurrentMs = Math.max(f.currentSshMs, f.currentLocalMs, f.paintedMs);
  return f;
}

function lines(f, run) {
  const mark = (ok) => (ok ? 'met' : 'NOT MET');
  return [
    `run ${run}:`,
    `  shown window, yes for ${fmt(f.floodSeconds, 0)} s in the SSH tab (shown) and the local tab (behind), keys typed into the third tab (shown):`,
    `    echo over ${f.keys} keys (${f.lostKeys} lost): p50 ${fmt(f.echoP50Ms)} ms, p99 ${fmt(f.echoP99Ms)} ms, max ${fmt(f.echoMaxMs)} ms` +
      `   goal p99 < ${GOAL.echoP99Ms} ms: ${mark(f.echoP99Ms < GOAL.echoP99Ms && f.lostKeys === 0)}`,
    `    WebKit web process RSS: ${fmt(f.webRssIdleMiB)} MiB before (PSS ${fmt(f.webPssIdleMiB)} MiB), peak ${fmt(f.webPeakMiB)} MiB:` +
      ` grew ${fmt(f.webGrowthMB)} MB (${fmt(f.webGrowthAfterMB)} MB after the flood)   goal <= ${GOAL.webGrowthMB} MB: ${mark(f.webGrowthMB <= GOAL.webGrowthMB)}`,
    `    page frames: ${fmt(f.fps)} per second, gap p99 ${fmt(f.p99FrameGapMs)} ms, worst ${fmt(f.worstFrameGapMs)} ms` +
      `   goal: keeps painting (no gap >= ${GOAL.frameGapMs} ms): ${mark(f.worstFrameGapMs < GOAL.frameGapMs)}`,
    `    flood through the page: SSH ${fmt(f.sshMiB)} MiB, local ${fmt(f.localMiB)} MiB (events of ${fmt(f.sshEventKiB)} and ${fmt(f.localEventKiB)} KiB on average); most unacknowledged ${fmt(f.maxOutstandingKiB)} KiB;` +
      ` (largest event ${fmt(f.largestEventKiB)} KiB); back end RSS ${fmt(f.appRssIdleMiB)} MiB before, peak ${fmt(f.appPeakMiB)} MiB; marker shown after the flood: ${f.shownFloodOk ? 'yes' : 'NO'}`,
    `  hidden window (${hideWith}) for ${fmt(f.hiddenMs / 1000)} s during the flood (the page saw itself hidden: ${f.pageSawHidden ? 'yes' : 'NO'}; visible again ${fmt(f.pageShownAfterMs, 0)} ms after the map):`,
    `    from shown again: SSH terminal current ${fmt(f.currentSshMs, 0)} ms, local terminal current ${fmt(f.currentLocalMs, 0)} ms,` +
      ` painted ${fmt(f.paintedMs, 0)} ms   goal < ${GOAL.shownMs} ms: ${mark(f.shownCurrentMs < GOAL.shownMs)}`,
    `    a key typed at once echoes ${fmt(f.echoAfterShownMs, 0)} ms after shown (keydown to echo ${fmt(f.hiddenEchoKeyToEchoMs, 0)} ms)` +
      `   goal < ${GOAL.shownMs} ms: ${mark(f.echoAfterShownMs < GOAL.shownMs)}`,
    `    flow control while hidden: ${f.hiddenAcks} acknowledgements (${fmt(f.hiddenAckMiB, 2)} MiB) sent, ${fmt(f.hiddenReceivedMiB, 2)} MiB received;` +
      ` most unacknowledged ${fmt(f.hiddenMaxOutstandingKiB)} KiB (window ${GOAL.windowBytes / 1024} KiB + the largest event, ${fmt(f.largestEventKiB)} KiB);` +
      ` back end RSS grew ${fmt(f.hiddenAppGrowthMiB)} MiB, web process ${fmt(f.hiddenWebGrowthMB)} MB` +
      `   honoured: ${mark(f.hiddenAcks > 0 && f.hiddenMaxOutstandingKiB <= GOAL.windowBytes / 1024 + f.largestEventKiB)}`,
    `    whole hidden phase through the page: SSH ${fmt(f.hiddenSshMiB)} MiB, local ${fmt(f.hiddenLocalMiB)} MiB (events of ${fmt(f.hiddenSshEventKiB)} and ${fmt(f.hiddenLocalEventKiB)} KiB on average); both markers current: ${f.hiddenOk ? 'yes' : 'NO'}`
  ];
}

async function main() {
  const env = profileEnv(work);
  console.log(
    `floods in the real window (flooded: ${flooded.join(' and ')}; ${cpus().length} CPUs, load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')})`
  );
  await startX(env, work, children);
  execFileSync('node', [join(here, 'make_identity.mjs'), program, frontendDir, PASSWORD], { env, stdio: 'inherit' });
  // The throw-away login user reads its authorized keys in here (the profile's folders stay private).
  chmodSync(work, 0o755);
  const sshDir = join(work, 'sshd');
  mkdirSync(sshDir);
  const sshd = await startFloodSshd(sshDir);
  const collector = await startCollector();
  const config = {
    stepUrl: `http://127.0.0.1:${collector.port}/step`,
    password: PASSWORD,
    sshPort: sshd.port,
    sshUser: sshd.user,
    sshKey: sshd.clientKey,
    hiddenFloodSeconds: hiddenSeconds - 1,
    flooded
  };
  const pageScript = join(work, 'flood_page.js');
  writeFileSync(
    pageScript,
    readFileSync(join(here, '../../tests/e2e/page_prelude.js'), 'utf8').replaceAll(
      '__REPORT_URL__',
      `http://127.0.0.1:${collector.port}/report`
    ) + readFileSync(join(here, 'flood_page.js'), 'utf8').replace('__CONFIG__', JSON.stringify(config))
  );
  const all = [];
  try {
    for (let i = 1; i <= runs; i++) {
      const r = await oneRun(i, env, collector, sshd, pageScript);
      const f = figures(r);
      for (const rep of [r.shownFlood, r.hiddenFlood])
        if (!rep.ok) console.log(`  ${rep.name}: the terminals end with ${JSON.stringify(rep.detail.text)}`);
      all.push(f);
      for (const line of lines(f, i)) console.log(line);
    }
  } finally {
    collector.server.close();
    await sshd.stop().catch(() => {});
  }
  // Printed for a single run too: scripts/bench-all.sh reads these lines of its quick form.
  if (all.length > 0) {
    const m = (k) => median(all.map((f) => f[k]));
    const worst = (k) => Math.max(...all.map((f) => f[k]));
    console.log(`over ${all.length} run${all.length > 1 ? 's' : ''} (median / worst):`);
    console.log(`  echo p99 ${fmt(m('echoP99Ms'))} / ${fmt(worst('echoP99Ms'))} ms (goal < ${GOAL.echoP99Ms} ms)`);
    console.log(
      `  web process growth ${fmt(m('webGrowthMB'))} / ${fmt(worst('webGrowthMB'))} MB (goal <= ${GOAL.webGrowthMB} MB)`
    );
    console.log(
      `  frames ${fmt(m('fps'))} per second, worst gap ${fmt(m('worstFrameGapMs'))} / ${fmt(worst('worstFrameGapMs'))} ms (goal: keeps painting)`
    );
    console.log(
      `  shown again: current and painted ${fmt(m('shownCurrentMs'), 0)} / ${fmt(worst('shownCurrentMs'), 0)} ms, key echoed ${fmt(m('echoAfterShownMs'), 0)} / ${fmt(worst('echoAfterShownMs'), 0)} ms (goal < ${GOAL.shownMs} ms)`
    );
    console.log(
      `  most unacknowledged while hidden ${fmt(worst('hiddenMaxOutstandingKiB'))} KiB; acknowledgements while hidden, fewest ${Math.min(...all.map((f) => f.hiddenAcks))}`
    );
  }
  if (process.env.BENCH_REPORT)
    writeFileSync(process.env.BENCH_REPORT, JSON.stringify({ date: new Date().toISOString(), runs: all }, null, 2));
}

process.on('SIGINT', () => {
  cleanup();
  process.exit(130);
});
main()
  .catch((error) => {
    console.error(error.message);
    process.exitCode = 1;
  })
  .finally(cleanup);
