// (c) The `yes` flood in the real page: `quorv --headless` and the front end in headless Chromium.
// Two SSH tabs split side by side: the left one runs `yes`, the right one runs `cat` and gets a key
// typed through the keyboard every 50-100 ms. Measured in the page: the frames it paints per
// second (requestAnimationFrame) before and during the flood and its longest frame gap, and the
// echo of each key from the keydown to the arrival of its echo event; from outside, the back
// end's resident memory and how much of the flood the page wrote.
import { copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { requireFrom, sleep, startHeadless, stopChild } from './page_client.mjs';
import { fmt, MiB, rssBytes } from './measure.mjs';

// In the page: every terminal's output text as its events arrive (kept short), the arrival times
// of awaited echoes, and a frame counter.
function installProbes() {
  const w = window;
  w.__bench = { text: {}, bytes: {}, frames: [], echo: null, rtts: [] };
  const frame = (t) => {
    w.__bench.frames.push(t);
    if (w.__bench.frames.length > 100_000) w.__bench.frames.splice(0, 50_000);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  // The key whose echo is awaited, stamped when the page sees it go down.
  window.addEventListener(
    'keydown',
    (e) => {
      if (w.__bench.echo && w.__bench.echo.key === e.key && w.__bench.echo.down === null)
        w.__bench.echo.down = performance.now();
    },
    true
  );
}

async function watchTerminal(page, id) {
  await page.evaluate(async (cid) => {
    const w = window;
    w.__bench.text[cid] = '';
    w.__bench.bytes[cid] = 0;
    await w.__quorv.listen(`ssh-data-${cid}`, (event) => {
      const payload = String(event.payload ?? '');
      w.__bench.bytes[cid] += payload.length;
      const t = w.__bench.text[cid] + payload;
      w.__bench.text[cid] = t.length > 4000 ? t.slice(-4000) : t;
      const echo = w.__bench.echo;
      if (echo && echo.id === cid && echo.down !== null && echo.at === null && payload.includes(echo.key)) {
        echo.at = performance.now();
        w.__bench.rtts.push(echo.at - echo.down);
      }
    });
  }, id);
}

const textOf = (page, id) => page.evaluate((cid) => window.__bench.text[cid] ?? '', id);


function frameFigures(times) {
  if (times.length < 2) return { fps: 0, worstGapMs: NaN, p99GapMs: NaN };
  const gaps = [];
  for (let i = 1; i < times.length; i++) gaps.push(times[i] - times[i - 1]);
  gaps.sort((a, b) => a - b);
  return {
    fps: (1000 * (times.length - 1)) / (times[times.length - 1] - times[0]),
    worstGapMs: gaps[gaps.length - 1],
    p99GapMs: gaps[Math.min(gaps.length - 1, Math.ceil(0.99 * gaps.length) - 1)]
  };
}

async function framesBetween(page, from, to) {
  return page.evaluate(({ a, b }) => window.__bench.frames.filter((t) => t >= a && t <= b), { a: from, b: to });
}

const pageNow = (page) => page.evaluate(() => performance.now());

export async function benchPage({ program, env, frontendDir, sshd, floodSeconds, work }) {
  const { chromium } = requireFrom(frontendDir)('playwright-core');
  const e2e = (name) => import(pathToFileURL(join(frontendDir, 'e2e', name)).href);
  const { passVaultGate } = await e2e('vault-gate.mjs');
  const { until } = await e2e('harness.mjs');
  const { openKeyTab } = await e2e('ssh-tab.mjs');
  // Connects through the page's own command layer and opens the SSH tab, accepting the host key in
  // its dialog as the user would.
  const openSshTab = (page, sshd) =>
    openKeyTab(page, { port: sshd.port, user: sshd.user, key: sshd.clientKey }, { timeout: 30_000, watch: watchTerminal });
  const browserPath =
    process.env.CHROMIUM ?? ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((p) => existsSync(p)) ?? 'chromium';
  const quorv = await startHeadless(program, env);
  console.log(`back end: pid ${quorv.child.pid}`);
  const profile = mkdtempSync(join(work, 'chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: browserPath,
      headless: true,
      args: ['--headless', '--no-sandbox', '--no-first-run', '--disable-background-networking'],
      viewport: { width: 1280, height: 800 }
    });
    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    // What crosses the page's WebSocket: the output events' text and the acknowledgements.
    const wire = { received: {}, acked: {}, ready: {}, frames: {} };
    page.on('websocket', (socket) => {
      socket.on('framereceived', ({ payload }) => {
        if (typeof payload !== 'string') return;
        const kind = /^\{"t":"(\w+)"(?:,"event":"([^"]*)")?/.exec(payload);
        const name = kind ? `${kind[1]} ${kind[2] ?? ''}`.trim() : 'other';
        const count = (wire.frames[name] ??= { frames: 0, bytes: 0 });
        count.frames++;
        count.bytes += payload.length;
        if (process.env.BENCH_SAMPLE && payload.length > 50_000 && !wire.sample) wire.sample = payload.slice(0, 400) + ' ... ' + payload.slice(-200);
        if (!payload.startsWith('{"t":"event","event":"ssh-data-')) return;
        const frame = JSON.parse(payload);
        wire.received[frame.event] = (wire.received[frame.event] ?? 0) + Buffer.byteLength(frame.payload, 'utf8');
      });
      socket.on('framesent', ({ payload }) => {
        if (typeof payload !== 'string') return;
        if (payload.startsWith('{"t":"ack"')) {
          const frame = JSON.parse(payload);
          wire.acked[frame.event] = (wire.acked[frame.event] ?? 0) + frame.bytes;
        } else if (payload.includes('"ssh_ready"')) {
          const frame = JSON.parse(payload);
          const id = frame.args?.connectionId;
          wire.ready[id] = (wire.ready[id] ?? 0) + 1;
        }
      });
    });
    await page.goto(quorv.address);
    await passVaultGate(page);
    await page.evaluate(installProbes);

    const flood = await openSshTab(page, sshd);
    await until(async () => /[$#]\s*$/.test(await textOf(page, flood)), 20_000, 'the first prompt');
    const echo = await openSshTab(page, sshd);
    await until(async () => /[$#]\s*$/.test(await textOf(page, echo)), 20_000, 'the second prompt');
    await page.keyboard.press('Control+Shift+E');
    await page.getByTestId('split-divider').waitFor({ timeout: 10_000 });
    await sleep(500);

    // Which screen is which: type into the first and see whose output answers.
    const screens = page.getByTestId('terminal-screen');
    await screens.nth(0).click();
    await page.keyboard.type('echo SIDE-$((2*2))');
    await page.keyboard.press('Enter');
    await until(
      async () => (await textOf(page, flood)).includes('SIDE-4') || (await textOf(page, echo)).includes('SIDE-4'),
      10_000,
      'the first screen to answer'
    );
    const floodFirst = (await textOf(page, flood)).includes('SIDE-4');
    const floodScreen = screens.nth(floodFirst ? 0 : 1);
    const echoScreen = screens.nth(floodFirst ? 1 : 0);

    await echoScreen.click();
    await page.keyboard.type('cat');
    await page.keyboard.press('Enter');
    await sleep(1000);
    const idleFrom = await pageNow(page);
    await sleep(3000);
    const idle = frameFigures(await framesBetween(page, idleFrom, await pageNow(page)));

    const rssBefore = rssBytes(quorv.child.pid);
    let rssPeak = rssBefore;
    const sampler = setInterval(() => {
      try {
        const rss = rssBytes(quorv.child.pid);
        if (Number.isFinite(rss)) rssPeak = Math.max(rssPeak, rss);
      } catch {
        // ended
      }
    }, 250);
    await floodScreen.click();
    const floodBytes0 = await page.evaluate((cid) => window.__bench.bytes[cid], flood);
    await page.keyboard.type('yes');
    await page.keyboard.press('Enter');
    await sleep(500);
    await echoScreen.click();
    const floodFrom = await pageNow(page);
    const started = Date.now();
    const letters = 'abcdefghijklmnopqrstuvwxyz';
    let sent = 0;
    let lost = 0;
    while (Date.now() - started < floodSeconds * 1000) {
      const key = letters[sent % letters.length];
      await page.evaluate(({ cid, k }) => {
        window.__bench.echo = { id: cid, key: k, down: null, at: null };
      }, { cid: echo, k: key });
      await page.keyboard.press(key);
      const arrived = await until(
        () => page.evaluate(() => window.__bench.echo?.at !== null),
        5_000,
        'the echo'
      ).catch(() => false);
      if (!arrived) lost++;
      sent++;
      if (sent % 60 === 0) await page.keyboard.press('Control+U');
      await sleep(50 + Math.random() * 50);
    }
    const floodTo = await pageNow(page);
    const floodMs = Date.now() - started;
    const during = frameFigures(await framesBetween(page, floodFrom, floodTo));
    const floodBytes = (await page.evaluate((cid) => window.__bench.bytes[cid], flood)) - floodBytes0;
    const rtts = await page.evaluate(() => window.__bench.rtts);
    const floodEvent = `ssh-data-${flood}`;
    const wireFigures = {
      receivedMiB: (wire.received[floodEvent] ?? 0) / MiB,
      ackedMiB: (wire.acked[floodEvent] ?? 0) / MiB,
      readyCalls: wire.ready[flood] ?? 0,
      frames: wire.frames
    };
    if (wire.sample) console.log(`a large frame: ${wire.sample}`);
    const shot = join(process.env.BENCH_SHOT_DIR ?? '/tmp', 'quorv-bench-flood.png');
    await page.screenshot({ path: shot });
    clearInterval(sampler);

    await floodScreen.click();
    await page.keyboard.press('Control+C');
    await page.keyboard.type('echo STOPPED-$((3+4))');
    await page.keyboard.press('Enter');
    const stopped = await until(async () => (await textOf(page, flood)).includes('STOPPED-7'), 30_000, 'the flood to stop')
      .then(() => true)
      .catch(() => false);
    const sorted = [...rtts].sort((a, b) => a - b);
    const pct = (p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] : NaN);
    const result = {
      seconds: floodMs / 1000,
      idleFps: idle.fps,
      floodFps: during.fps,
      floodWorstFrameGapMs: during.worstGapMs,
      floodP99FrameGapMs: during.p99GapMs,
      keys: sent,
      lost,
      echoP50Ms: pct(50),
      echoP90Ms: pct(90),
      echoP99Ms: pct(99),
      echoMaxMs: sorted.length ? sorted[sorted.length - 1] : NaN,
      floodChars: floodBytes,
      floodMiBs: floodBytes / MiB / (floodMs / 1000),
      rssBeforeMiB: rssBefore / MiB,
      rssPeakMiB: rssPeak / MiB,
      stoppedByCtrlC: stopped,
      wire: wireFigures,
      backEndEnded:
        quorv.child.exitCode !== null || quorv.child.signalCode !== null
          ? `the back end ended during the run (${quorv.child.exitCode ?? quorv.child.signalCode})`
          : null,
      pageErrors,
      screenshot: shot
    };
    result.lines = [
      `(c) yes for ${fmt(result.seconds, 0)} s in the real page (headless Chromium, two SSH tabs split side by side, keys typed into the second):`,
      `    frames: ${fmt(result.idleFps)} per second idle, ${fmt(result.floodFps)} during the flood ` +
        `(frame gap p99 ${fmt(result.floodP99FrameGapMs)} ms, worst ${fmt(result.floodWorstFrameGapMs)} ms)`,
      `    the page wrote ${fmt(result.floodChars / MiB)} MiB of the flood = ${fmt(result.floodMiBs, 2)} MiB/s; back-end RSS ` +
        `${fmt(result.rssBeforeMiB)} MiB before, peak ${fmt(result.rssPeakMiB)} MiB`,
      `    second tab's echo (keydown to the echo event in the page) over ${result.keys} keys (${result.lost} lost): ` +
        `p50 ${fmt(result.echoP50Ms)} ms, p90 ${fmt(result.echoP90Ms)} ms, p99 ${fmt(result.echoP99Ms)} ms, max ${fmt(result.echoMaxMs)} ms`,
      `    Ctrl+C stopped the flood: ${result.stoppedByCtrlC ? 'yes' : 'NO'}; page errors: ${pageErrors.length}; screenshot ${shot}`
    ];
    result.lines.push(
      `    on the page's WebSocket: ${fmt(wireFigures.receivedMiB)} MiB of flood output received, ` +
        `${fmt(wireFigures.ackedMiB)} MiB acknowledged, ssh_ready called ${wireFigures.readyCalls} time(s) for the flood tab`
    );
    if (result.backEndEnded) {
      // Its log goes with the run's folder: keep a copy beside the screenshot.
      const log = join(env.XDG_DATA_HOME, 'com.quorv.app/logs/quorv.log');
      const kept = join(process.env.BENCH_SHOT_DIR ?? '/tmp', 'quorv-bench-backend.log');
      if (existsSync(log)) copyFileSync(log, kept);
      result.lines.push(`    ${result.backEndEnded}; its log: ${kept}`);
    }
    if (pageErrors.length) result.lines.push(`    page errors: ${pageErrors.slice(0, 3).join(' | ')}`);
    return result;
  } finally {
    await context?.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
    await stopChild(quorv.child);
  }
}
