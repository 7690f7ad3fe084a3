// The RDP desktop benchmark's window turn: quorv's own GTK/WebKitGTK window (not --headless) on a
// private Xvfb with openbox (../window/x_session.mjs), an RDP tab on the shadow server, the view
// drawing each frame message as a user's window does. The window is sized so that the view's box is
// the desktop's size. The painter's two stamps are read twice:
//   - on the X screen, by desktop_screen_watch (QUORV_SCREEN_WATCH; ScreenWatch, the reader of the
//     reference viewers' screens): the stamp area read at the canvas's place on the root window at
//     each damage report, so a picture counts once the X server has it, as xfreerdp's does;
//   - in the page, from the view's canvas on every animation frame (rdp_window_page.js with
//     rdp_watch.mjs's probe), with the page's animation frames and a call's reply time.
// Clicks are real X input (xdotool) on the middle of the canvas every CLICK_MS, timed until the
// painter's answer shows (on the screen, and in the canvas). Prints two lines:
//   window <pictures/s> <latency median ms> <p95 ms> <pictures> <messages> <MiB/s> <animation frames/s>
//          <longest animation-frame gap ms> <longest gap between pictures ms> <clicks> <answered>
//          <echo median ms> <echo p95 ms> <reply median ms> <reply p95 ms> <renderer>      (the canvas)
//   screen <pictures/s> <latency median ms> <p95 ms> <pictures> <clicks> <answered> <echo median ms>
//          <echo p95 ms> <screen reads> <canvas to screen median ms> <p95 ms> <pictures seen in both>
// (messages and MiB/s: -1 when the page's WebSocket was made before the probe could watch it; the
// gaps count from the window's start and up to its end, so a view that stops showing pictures
// shows as a long gap; canvas to screen: for each picture seen both ways, from its reading in the
// canvas to its reading on the screen).
// Usage: node rdp_window.mjs PROGRAM FRONTEND_DIR WORK_DIR RDP_PORT WIDTH HEIGHT SECONDS WARMUP CLICK_MS [SHOT]
// SHOT: a picture of the whole Xvfb screen at the window's end goes there (xwd and ImageMagick's
// convert), and the series behind the figures beside it (.json).
import { execFile, execFileSync, spawn } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { sleep } from '../terminal/page_client.mjs';
import { comm, descendants, profileEnv, startCollector, startX, stopChildren, xdotool } from '../window/x_session.mjs';
import { TIME_MASK, quantile, readStamps, stampFigures, watchPage } from './rdp_watch.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [program, frontendDir, workDir, rdpPort, width, height, seconds, warmup, clickMs, shotPath] =
  process.argv.slice(2);
const WIDTH = Number(width);
const HEIGHT = Number(height);
const PASSWORD = 'bench desktop password 7';
const nowUs = () => Number(process.hrtime.bigint() / 1000n); // CLOCK_MONOTONIC, as the painter's stamps
const SCREEN_WATCH = process.env.QUORV_SCREEN_WATCH;
// QUORV_RDP_WINDOW_CANVAS=0: the page stops reading its canvas when the measuring starts (the
// canvas's figures are then empty), to see what that reading costs the screen's.
const READ_CANVAS = process.env.QUORV_RDP_WINDOW_CANVAS !== '0';

const work = join(workDir, 'window');
mkdirSync(work, { recursive: true });
const appLog = join(work, 'quorv.log');
const children = [];
let app = null;
async function cleanup() {
  stopChildren([...children, app]);
  if (app && app.exitCode === null && app.signalCode === null)
    await Promise.race([new Promise((r) => app.once('exit', r)), sleep(10_000)]);
  rmSync(work, { recursive: true, force: true });
}

// The longest stretch without an instant of `at` (sorted, µs) between `from` and `to`, in ms.
function longestGap(at, from, to) {
  let last = from;
  let gap = 0;
  for (const t of at) {
    if (t < from || t >= to) continue;
    gap = Math.max(gap, t - last);
    last = t;
  }
  return Math.max(gap, to - last) / 1000;
}

// Starts desktop_screen_watch on the window's display with the desktop's top left corner at
// `left`, `top` of the screen. Its `stop()` ends the watch (its standard input closes) and gives
// what it saw: { frames: [[frame, seen µs, latency µs]], echoes: [[presses, seen µs]], reads,
// failures }, or throws when it gave nothing within 20 s.
function watchScreen(env, left, top) {
  const child = spawn(SCREEN_WATCH, [env.DISPLAY, String(left), String(top)], {
    env,
    stdio: ['pipe', 'pipe', 'inherit'],
    detached: true
  });
  children.push(child);
  const chunks = [];
  let size = 0;
  // One line per picture and press: a 60-pictures-per-second turn of a minute is under 2 MB.
  child.stdout.on('data', (chunk) => {
    size += chunk.length;
    if (size <= 64 << 20) chunks.push(chunk);
  });
  const ended = new Promise((resolve) => child.once('close', (code, signal) => resolve(code ?? signal)));
  return {
    async stop() {
      child.stdin.end();
      const status = await Promise.race([ended, sleep(20_000).then(() => 'no answer within 20 s')]);
      if (status !== 0) throw new Error(`desktop_screen_watch ended with ${status}`);
      if (size > 64 << 20) throw new Error('desktop_screen_watch said more than 64 MiB');
      const seen = { frames: [], echoes: [], reads: 0, failures: [] };
      for (const line of Buffer.concat(chunks).toString('utf8').split('\n')) {
        const [kind, ...rest] = line.split(' ');
        if (kind === 'frame') seen.frames.push(rest.map(Number));
        else if (kind === 'echo') seen.echoes.push(rest.map(Number));
        else if (kind === 'reads') seen.reads = Number(rest[0]);
        else if (kind === 'failure') seen.failures.push(rest.join(' '));
      }
      return seen;
    }
  };
}

async function main() {
  if (!SCREEN_WATCH) throw new Error('QUORV_SCREEN_WATCH names no desktop_screen_watch (scripts/bench-desktop.sh sets it)');
  const env = profileEnv(work);
  // Room around the desktop for the window's frame, its menu bar and the page's own parts.
  await startX(env, work, children, `${WIDTH + 480}x${HEIGHT + 360}`);
  execFileSync('node', [join(here, '../window/make_identity.mjs'), program, frontendDir, PASSWORD], {
    env,
    stdio: ['ignore', 'ignore', 'inherit']
  });
  const collector = await startCollector();
  const base = `http://127.0.0.1:${collector.port}`;
  try {
    const pageScript = join(work, 'rdp_window_page.js');
    writeFileSync(
      pageScript,
      readFileSync(join(here, '../../tests/e2e/page_prelude.js'), 'utf8').replaceAll('__REPORT_URL__', `${base}/report`) +
        `${watchPage.toString()}\n${readStamps.toString()}\n` +
        readFileSync(join(here, 'rdp_window_page.js'), 'utf8').replace(
          '__CONFIG__',
          JSON.stringify({ base, password: PASSWORD, port: Number(rdpPort), width: WIDTH, height: HEIGHT, readCanvas: READ_CANVAS })
        )
    );
    const log = openSync(appLog, 'w');
    app = spawn('setsid', [program], {
      env: { ...env, QUORV_TEST_PAGE_SCRIPT: pageScript },
      stdio: ['ignore', log, log]
    });
    closeSync(log);
    const { box } = (await collector.report('box', 180_000)).detail;
    const win = xdotool(env, 'search', '--onlyvisible', '--name', 'Quorv').split('\n')[0];
    if (!win) throw new Error('no Quorv window');
    const geometry = Object.fromEntries(
      xdotool(env, 'getwindowgeometry', '--shell', win)
        .split('\n')
        .map((l) => l.split('='))
    );
    xdotool(env, 'windowmove', '--sync', win, '0', '0');
    xdotool(
      env,
      'windowsize',
      '--sync',
      win,
      String(Number(geometry.WIDTH) + WIDTH - box.width),
      String(Number(geometry.HEIGHT) + HEIGHT - box.height)
    );
    collector.release('sized');
    const sized = (await collector.report('sized')).detail;
    if (sized.inner[0] !== sized.wanted[0] || sized.inner[1] !== sized.wanted[1])
      console.error(`the page is ${sized.inner}, not ${sized.wanted}: the view's box is not the desktop's size`);
    const connected = (await collector.report('connected', 180_000)).detail;
    const toUs = (ms) => ms * 1000 + connected.clock.offset;
    console.error(
      `the page's clock: quickest round trip ${connected.clock.trip.toFixed(2)} ms; view box ${JSON.stringify(connected.box)}, ${connected.renderer || 'no'} canvas`
    );

    // Where the page sees the pointer tells where its viewport lies on the screen.
    const now = Object.fromEntries(
      xdotool(env, 'getwindowgeometry', '--shell', win)
        .split('\n')
        .map((l) => l.split('='))
    );
    const probeAt = [Number(now.X) + Math.round(Number(now.WIDTH) / 2), Number(now.Y) + Math.round(Number(now.HEIGHT) / 2)];
    xdotool(env, 'mousemove', '--sync', String(probeAt[0]), String(probeAt[1]));
    collector.release('calibrate');
    const pointer = await collector.report('pointer');
    if (!pointer.ok) throw new Error('the page saw no pointer move');
    const cx = Math.round(probeAt[0] - pointer.detail.x + connected.canvas.x + connected.canvas.width / 2);
    const cy = Math.round(probeAt[1] - pointer.detail.y + connected.canvas.y + connected.canvas.height / 2);
    xdotool(env, 'mousemove', '--sync', String(cx), String(cy));
    // The canvas's top left corner on the screen: the stamps are read there, as on xfreerdp's screen
    // at its corner. The view shows the desktop one to one (the box is its size).
    const left = Math.round(probeAt[0] - pointer.detail.x + connected.canvas.x);
    const top = Math.round(probeAt[1] - pointer.detail.y + connected.canvas.y);
    if (Math.round(connected.canvas.width) !== WIDTH || Math.round(connected.canvas.height) !== HEIGHT)
      console.error(
        `the canvas shows ${connected.canvas.width}x${connected.canvas.height}, not the desktop's ${WIDTH}x${HEIGHT}: its stamps on the screen are scaled`
      );
    const screen = watchScreen(env, left, top);

    // The warm-up counts from the first picture, and lets the screen's watch settle (a calibration
    // that took longer would leave the screen's figures a part of the window short).
    const from = Math.max(toUs(connected.firstSeen) + Number(warmup) * 1e6, nowUs() + 500_000);
    const to = from + Number(seconds) * 1e6;
    const sent = [];
    const clickRuns = []; // how long each xdotool took from its start to its end, ms: part of the echo
    let clicker = null;
    if (Number(clickMs) > 0) {
      const click = () => {
        const at = nowUs();
        sent.push(at);
        execFile('xdotool', ['click', '1'], { env }, () => clickRuns.push((nowUs() - at) / 1000));
      };
      click();
      clicker = setInterval(click, Number(clickMs));
    }
    while (nowUs() < from) await sleep(10);
    collector.release('measure');
    while (nowUs() < to) await sleep(10);
    if (clicker) clearInterval(clicker);
    const onScreen = await screen.stop();
    for (const failure of onScreen.failures) console.error(`the screen watch: ${failure}`);
    // The whole screen as it is at the window's end, before the page is asked for its series.
    if (shotPath)
      execFileSync('sh', ['-c', 'xwd -root -silent | convert xwd:- "png:$0"', shotPath], { env, stdio: 'ignore' });
    collector.release('collect');
    const watched = (await collector.report('watched')).detail;
    const { latencies, echoes, clicks } = stampFigures(watched, toUs, from, to, sent, connected.pressStart);
    const pictures = watched.frames.map(([, , seen]) => toUs(seen)).filter((t) => t >= from && t < to);
    const animation = watched.animationFrames.map(toUs);
    const replies = watched.replies.map(([, ms]) => ms).sort((a, b) => a - b);
    const counted = watched.messages > 0;
    const fields = [
      latencies.length / Number(seconds),
      quantile(latencies, 0.5),
      quantile(latencies, 0.95),
      latencies.length,
      counted ? watched.messages : -1,
      counted ? watched.bytes / (watched.wallMs / 1000) / 1048576 : -1,
      animation.filter((t) => t >= from && t < to).length / Number(seconds),
      longestGap(animation, from, to),
      longestGap(pictures, from, to),
      clicks,
      echoes.length,
      quantile(echoes, 0.5),
      quantile(echoes, 0.95),
      quantile(replies, 0.5),
      quantile(replies, 0.95)
    ];
    // The same stamps on the screen, and each picture from the canvas to the screen.
    const screenFigures = stampFigures(
      { frames: onScreen.frames.map(([f, at, latency]) => [f, (at - latency) % TIME_MASK, at]), echoes: onScreen.echoes },
      (us) => us,
      from,
      to,
      sent,
      connected.pressStart
    );
    const inCanvas = new Map(watched.frames.map(([f, , seen]) => [f, toUs(seen)]));
    const canvasToScreen = onScreen.frames
      .filter(([f, at]) => at >= from && at < to && inCanvas.has(f))
      .map(([f, at]) => (at - inCanvas.get(f)) / 1000)
      .sort((a, b) => a - b);
    const screenFields = [
      screenFigures.latencies.length / Number(seconds),
      quantile(screenFigures.latencies, 0.5),
      quantile(screenFigures.latencies, 0.95),
      screenFigures.latencies.length,
      screenFigures.clicks,
      screenFigures.echoes.length,
      quantile(screenFigures.echoes, 0.5),
      quantile(screenFigures.echoes, 0.95),
      onScreen.reads,
      quantile(canvasToScreen, 0.5),
      quantile(canvasToScreen, 0.95),
      canvasToScreen.length
    ];
    if (shotPath)
      writeFileSync(
        shotPath.replace(/\.png$/, '.json'),
        JSON.stringify({
          ...watched,
          frames: watched.frames.map(([f, p, seen]) => [f, p, toUs(seen)]),
          screen: { ...onScreen, left, top },
          sent,
          from,
          to,
          connected
        })
      );
    clickRuns.sort((a, b) => a - b);
    console.error(
      `xdotool's click ran ${quantile(clickRuns, 0.5).toFixed(1)} ms from its start to its end (median; p95 ${quantile(clickRuns, 0.95).toFixed(1)} ms); the echo counts from its start`
    );
    if (watched.state !== 'connected') console.error(`the view ended ${watched.state}`);
    const line = (values) => values.map((v) => (Number.isInteger(v) ? String(v) : v.toFixed(1))).join(' ');
    console.log(`window ${line(fields)} ${watched.renderer || 'none'}`);
    console.log(`screen ${line(screenFields)}`);
  } catch (error) {
    // What the program and its web process did, beside the failure.
    const web = app ? descendants(app.pid).filter((p) => comm(p).startsWith('WebKitWebProc')) : [];
    const ended = app && (app.exitCode !== null || app.signalCode !== null);
    let shown = '';
    try {
      shown = xdotool(env, 'search', '--onlyvisible', '--name', 'Quorv');
    } catch {
      // none
    }
    console.error(
      `${error.message}\nthe program ${ended ? `ended (${app.exitCode ?? app.signalCode})` : 'still runs'}, ` +
        `its web process ${web.length ? 'still runs' : 'is gone'}, its window ${shown ? 'is shown' : 'is not shown'}; ` +
        `the page's reports: ${collector.reports.map((r) => r.name).join(', ')}; the end of the program's log:\n` +
        readFileSync(appLog, 'utf8').split('\n').slice(-25).join('\n')
    );
    process.exitCode = 1;
  } finally {
    collector.server.close();
  }
}

for (const [signal, status] of [
  ['SIGTERM', 143],
  ['SIGINT', 130]
])
  process.on(signal, () => {
    cleanup().finally(() => process.exit(status));
  });
main()
  .catch((error) => {
    console.error(error.message);
    process.exitCode = 1;
  })
  .finally(cleanup);
