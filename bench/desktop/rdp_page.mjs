// The RDP desktop benchmark's page turn: `quorv --headless` and its real page in headless Chromium
// (with the browser checks' flags; playwright-core brings the page to the desktop and lets go of it
// before the measuring, see startChromium), an RDP tab opened on the shadow server, the view
// drawing each frame message as it always does. The page is only watched: on every animation frame
// the painter's two stamps are read back from the view's canvas (the pictures on the screen and the
// clicks' answers), a PerformanceObserver notes long tasks, a second listener on the page's
// WebSocket counts what it receives, and Chromium's own task clock gives the main thread's busy
// time. Clicks go to the canvas as real mouse input every CLICK_MS, timed until the painter's answer
// shows in the canvas. Prints one line:
//   page <frames/s> <latency median ms> <p95 ms> <frames> <messages> <MiB/s> <busy %> <longest task ms>
//        <long tasks> <clicks> <answered> <echo median ms> <echo p95 ms> <heap MiB> <reply median ms>
//        <reply p95 ms> <renderer>
// (a reply: how long a call without effects, made every 500 ms, waits for its answer).
// QUORV_RDP_PAGE_PROBE=socket reads the stamps from the messages instead of the canvas (see watchPage).
// Usage: node rdp_page.mjs PROGRAM FRONTEND_DIR WORK_DIR RDP_PORT WIDTH HEIGHT SECONDS WARMUP CLICK_MS [SHOT]
// SHOT: a picture of the page at the end goes there, and the series behind the figures beside it (.json).
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { headlessProfile, sleep, startHeadless, stopChild } from '../terminal/page_client.mjs';
import { quantile, readStamps, stampFigures, watchPage } from './rdp_watch.mjs';

const [program, frontendDir, work, rdpPort, width, height, seconds, warmup, clickMs, shotPath] = process.argv.slice(2);
const WIDTH = Number(width);
const HEIGHT = Number(height);
const { BROWSER, FLAGS, withUnusedFeaturesOff } = await import(join(frontendDir, 'e2e/harness.mjs'));
const { chromium } = await import(join(frontendDir, 'node_modules/playwright-core/index.mjs'));
const { WebSocket } = await import(join(frontendDir, 'node_modules/ws/wrapper.mjs'));
const { passVaultGate } = await import(join(frontendDir, 'e2e/vault-gate.mjs'));

const nowUs = () => Number(process.hrtime.bigint() / 1000n); // CLOCK_MONOTONIC, as the painter's stamps
const SLOW_MS = 60_000;
const PROBE = process.env.QUORV_RDP_PAGE_PROBE === 'socket' ? 'socket' : 'canvas';

// The page's performance.now() as CLOCK_MONOTONIC microseconds: the offset of the quickest of a few
// round trips.
async function pageClock(page) {
  let best = null;
  for (let i = 0; i < 7; i++) {
    const before = nowUs();
    const pageMs = await page.evaluate(() => performance.now());
    const after = nowUs();
    if (!best || after - before < best.trip) best = { trip: after - before, offset: (before + after) / 2 - pageMs * 1000 };
  }
  console.error(`the page's clock: quickest round trip ${(best.trip / 1000).toFixed(2)} ms`);
  return (ms) => ms * 1000 + best.offset;
}


// Chromium started by hand with a DevTools port: playwright-core drives the page to the desktop and
// then lets go of it, because while it is attached it keeps DevTools' network reporting on, which
// copies every WebSocket message, base64-encoded, to its client: that held a bare page receiving
// 8 MB messages to about 70 MiB/s (450 MiB/s without), so it measured itself, not the page. The
// measuring is done over a plain DevTools session without the network domain (`Cdp`).
async function startChromium(dir, windowWidth, windowHeight) {
  const args = withUnusedFeaturesOff([
    ...FLAGS,
    '--remote-debugging-port=0',
    `--user-data-dir=${dir}`,
    `--window-size=${windowWidth},${windowHeight}`,
    'about:blank'
  ]);
  const child = spawn(BROWSER, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Chromium did not open its DevTools port')), SLOW_MS);
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const found = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.once('exit', () => reject(new Error(`Chromium ended: ${text.slice(-500)}`)));
  });
  child.stderr.resume();
  return { child, address, port: new URL(address).port };
}

// A DevTools session on one page target: commands and their answers, nothing else enabled.
class Cdp {
  static async attach(port, urlPrefix) {
    const end = Date.now() + SLOW_MS;
    for (;;) {
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      const target = list.find((t) => t.type === 'page' && t.url.startsWith(urlPrefix));
      if (target) {
        const socket = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false, maxPayload: 1 << 30 });
        await new Promise((resolve, reject) => {
          socket.once('open', resolve);
          socket.once('error', reject);
        });
        return new Cdp(socket);
      }
      if (Date.now() > end) throw new Error('the page target did not show');
      await sleep(100);
    }
  }
  constructor(socket) {
    this.socket = socket;
    this.next = 0;
    this.waiting = new Map();
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      const call = message.id !== undefined && this.waiting.get(message.id);
      if (!call) return;
      this.waiting.delete(message.id);
      if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
      else call.resolve(message.result);
    });
    // A session that ends fails what still waits on it (an error is followed by the close).
    socket.on('error', () => {});
    socket.on('close', () => {
      for (const call of this.waiting.values()) call.reject(new Error(`${call.method}: the DevTools session closed`));
      this.waiting.clear();
    });
  }
  send(method, params = {}) {
    const id = ++this.next;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, method });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }
  // `fn(arg)` in the page, its (awaited) value back.
  async evaluate(fn, arg) {
    const expression = `(${fn.toString()})(${arg === undefined ? '' : JSON.stringify(arg)})`;
    const result = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (result.exceptionDetails) throw new Error(`in the page: ${result.exceptionDetails.exception?.description ?? result.exceptionDetails.text}`);
    return result.result.value;
  }
  close() {
    this.socket.close();
  }
}

const headless = await startHeadless(program, headlessProfile(join(work, 'quorv')));
let browserChild = null;
let cdp = null;
try {
  // A window a little larger than the desktop: the view's box is made the desktop's size below.
  const started = await startChromium(join(work, 'chromium'), WIDTH + 400, HEIGHT + 200);
  browserChild = started.child;
  const driver = await chromium.connectOverCDP(started.address);
  const context = driver.contexts()[0];
  context.setDefaultTimeout(30_000);
  context.setDefaultNavigationTimeout(SLOW_MS);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.addInitScript(watchPage, PROBE);
  await page.goto(headless.address);
  await passVaultGate(page);

  const openTab = (port) =>
    page.evaluate(
      ([p, w, h]) => {
        window.__quorv.shell.page = 'terminal';
        return window.__quorv.tabStore.openTab('rdp', {
          title: 'bench desktop',
          rdpConnectParams: { host: '127.0.0.1', port: p, username: 'quorv', password: '', width: w, height: h }
        });
      },
      [port, WIDTH, HEIGHT]
    );
  const screenBox = () =>
    page.evaluate(() => {
      const screen = document.querySelector('[data-testid="desktop-canvas"]')?.parentElement;
      return screen ? { width: screen.clientWidth, height: screen.clientHeight } : null;
    });

  // The view asks for its box's size: a first tab (to a closed port) shows how much of the window the
  // rest of the page takes, and the window is sized so that the box is the desktop's size.
  const probe = await openTab(9);
  const box = await (async () => {
    const end = Date.now() + SLOW_MS;
    for (;;) {
      const b = await screenBox();
      if (b && b.width > 0) return b;
      if (Date.now() > end) throw new Error('the desktop view did not show');
      await sleep(100);
    }
  })();
  await page.evaluate((id) => window.__quorv.tabStore.closeTab(id), probe);
  {
    // The window itself (no emulated viewport: that would end when playwright-core lets go).
    const session = await context.newCDPSession(page);
    const { windowId, bounds } = await session.send('Browser.getWindowForTarget');
    const inner = () => page.evaluate(() => [window.innerWidth, window.innerHeight]);
    const [innerWidth, innerHeight] = await inner();
    const wanted = [innerWidth + WIDTH - box.width, innerHeight + HEIGHT - box.height];
    await session.send('Browser.setWindowBounds', {
      windowId,
      bounds: { width: bounds.width + WIDTH - box.width, height: bounds.height + HEIGHT - box.height }
    });
    const sizedBy = Date.now() + SLOW_MS;
    for (;;) {
      const now = await inner();
      if (now[0] === wanted[0] && now[1] === wanted[1]) break;
      if (Date.now() > sizedBy) throw new Error(`the window stayed ${now}, not ${wanted}`);
      await sleep(100);
    }
    await session.detach();
  }
  await openTab(Number(rdpPort));

  const view = page.getByTestId('remote-desktop');
  const accept = page.getByTestId('hostkey-accept');
  const connectBy = Date.now() + SLOW_MS;
  while ((await view.getAttribute('data-state').catch(() => null)) !== 'connected') {
    if (Date.now() > connectBy) throw new Error(`the desktop did not connect: ${await view.getAttribute('data-state')}`);
    if (await accept.isVisible().catch(() => false)) await accept.click().catch(() => {});
    await sleep(100);
  }
  // playwright-core lets go of the browser (its sessions, and their network reporting, end with it);
  // the page and its tab stay.
  await driver.close();
  cdp = await Cdp.attach(started.port, headless.address.replace(/^(\w+:\/\/[^/]+).*$/, '$1'));
  await cdp.evaluate(readStamps);
  // The canvas's box is read over the plain session: while playwright-core still reported the
  // network, a whole desktop per message held its calls past their time-out.
  const canvasBox = await cdp.evaluate(() => {
    const r = document.querySelector('[data-testid="desktop-canvas"]').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  const toUs = await pageClock(cdp);
  await cdp.send('Performance.enable');
  const taskSeconds = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
  const counters = () => cdp.evaluate(() => ({ bytes: window.__rdpWatch.bytes, messages: window.__rdpWatch.messages }));

  const firstBy = Date.now() + SLOW_MS;
  while ((await cdp.evaluate(() => window.__rdpWatch.frames.length)) === 0) {
    if (Date.now() > firstBy) throw new Error('no stamp showed in the canvas');
    await sleep(20);
  }
  const firstSeen = toUs(await cdp.evaluate(() => window.__rdpWatch.frames[0][2]));

  // Clicks in the middle of the canvas, as mouse input from outside the page, from the press count
  // the echo stamp shows.
  const cx = canvasBox.x + canvasBox.width / 2;
  const cy = canvasBox.y + canvasBox.height / 2;
  const sent = [];
  let pressStart = 0;
  let clicker = null;
  if (Number(clickMs) > 0) {
    const echoBy = Date.now() + SLOW_MS;
    while ((await cdp.evaluate(() => window.__rdpWatch.echoes.length)) === 0 && Date.now() < echoBy) await sleep(20);
    pressStart = await cdp.evaluate(() => window.__rdpWatch.echoes.at(-1)?.[0] ?? 0);
    await cdp.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: cx, y: cy });
    const click = () => {
      sent.push(nowUs());
      const ignore = () => {};
      cdp.send('Input.dispatchMouseEvent', { type: 'mousePressed', x: cx, y: cy, button: 'left', clickCount: 1 }).catch(ignore);
      cdp.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: cx, y: cy, button: 'left', clickCount: 1 }).catch(ignore);
    };
    click();
    clicker = setInterval(click, Number(clickMs));
  }

  const from = firstSeen + Number(warmup) * 1e6;
  const to = from + Number(seconds) * 1e6;
  while (nowUs() < from) await sleep(10);
  // A call without effects every 500 ms: how long a reply takes to come back while frames flow.
  await cdp.evaluate(() => {
    const watch = window.__rdpWatch;
    watch.replies = [];
    watch.calling = setInterval(() => {
      const start = performance.now();
      window.__quorv
        .invoke('credential_is_locked', {})
        .then(() => watch.replies.push([start, performance.now() - start]))
        .catch(() => {});
    }, 500);
  });
  const startCounters = await counters();
  const startTasks = await taskSeconds();
  const startAt = nowUs();
  while (nowUs() < to) await sleep(10);
  const endCounters = await counters();
  const endTasks = await taskSeconds();
  const endAt = nowUs();
  if (clicker) clearInterval(clicker);
  const watched = await cdp.evaluate(() => ({
    replies: (clearInterval(window.__rdpWatch.calling), window.__rdpWatch.replies),
    frames: window.__rdpWatch.frames,
    echoes: window.__rdpWatch.echoes,
    longTasks: window.__rdpWatch.longTasks,
    renderer: window.__rdpWatch.renderer,
    heap: performance.memory?.usedJSHeapSize ?? 0
  }));
  if (shotPath) writeFileSync(shotPath, Buffer.from((await cdp.send('Page.captureScreenshot', { format: 'png' })).data, 'base64'));

  const { latencies, echoes, clicks } = stampFigures(watched, toUs, from, to, sent, pressStart);
  const replies = watched.replies.map(([, ms]) => ms).sort((a, b) => a - b);
  const inWindow = watched.longTasks.filter(([start]) => toUs(start) >= from && toUs(start) < to);
  const longest = inWindow.reduce((m, [, d]) => Math.max(m, d), 0);
  const wall = (endAt - startAt) / 1e6;
  const fields = [
    latencies.length / Number(seconds),
    quantile(latencies, 0.5),
    quantile(latencies, 0.95),
    latencies.length,
    endCounters.messages - startCounters.messages,
    (endCounters.bytes - startCounters.bytes) / wall / 1048576,
    ((endTasks - startTasks) / wall) * 100,
    longest,
    inWindow.length,
    clicks,
    echoes.length,
    quantile(echoes, 0.5),
    quantile(echoes, 0.95),
    watched.heap / 1048576,
    quantile(replies, 0.5),
    quantile(replies, 0.95)
  ];
  // The series behind the figures, beside the picture.
  if (shotPath)
    writeFileSync(
      shotPath.replace(/\.png$/, '.json'),
      JSON.stringify({
        frames: watched.frames.map(([frame, painted, seen]) => [frame, painted, toUs(seen)]),
        echoes: watched.echoes.map(([presses, seen]) => [presses, toUs(seen)]),
        sent,
        pressStart,
        from,
        to,
        replies: watched.replies,
        longTasks: watched.longTasks
      })
    );
  console.log(
    `page ${fields.map((v) => (Number.isInteger(v) ? String(v) : v.toFixed(1))).join(' ')} ${watched.renderer || 'none'}`
  );
} finally {
  cdp?.close();
  if (browserChild) await stopChild(browserChild);
  await stopChild(headless.child);
}
