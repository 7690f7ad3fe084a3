// The RDP desktop benchmark's window turn: quorv's own GTK/WebKitGTK window (not --headless) on a
// private Xvfb with openbox (../window/x_session.mjs), an RDP tab on the shadow server, the view
// drawing each frame message as a user's window does. The page is only watched (rdp_window_page.js
// with rdp_watch.mjs's probe): the painter's two stamps read back from the view's canvas on every
// animation frame, the page's animation frames, a call's reply time. The window is sized so that
// the view's box is the desktop's size. Clicks are real X input (xdotool) on the middle of the
// canvas every CLICK_MS, timed until the painter's answer shows in the canvas. Prints one line:
//   window <pictures/s> <latency median ms> <p95 ms> <pictures> <messages> <MiB/s> <animation frames/s>
//          <longest animation-frame gap ms> <longest gap between pictures ms> <clicks> <answered>
//          <echo median ms> <echo p95 ms> <reply median ms> <reply p95 ms> <renderer>
// (messages and MiB/s: -1 when the page's WebSocket was made before the probe could watch it; the
// gaps count from the window's start and up to its end, so a view that stops showing pictures
// shows as a long gap).
// Usage: node rdp_window.mjs PROGRAM FRONTEND_DIR WORK_DIR RDP_PORT WIDTH HEIGHT SECONDS WARMUP CLICK_MS [SHOT]
// SHOT: a picture of the whole Xvfb screen at the window's end goes there (xwd and ImageMagick's
// convert), and the series behind the figures beside it (.json).
import { execFile, execFileSync, spawn } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { sleep } from '../terminal/page_client.mjs';
import { comm, descendants, profileEnv, startCollector, startX, stopChildren, xdotool } from '../window/x_session.mjs';
import { quantile, readStamps, stampFigures, watchPage } from './rdp_watch.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [program, frontendDir, workDir, rdpPort, width, height, seconds, warmup, clickMs, shotPath] =
  process.argv.slice(2);
const WIDTH = Number(width);
const HEIGHT = Number(height);
const PASSWORD = 'bench desktop password 7';
const nowUs = () => Number(process.hrtime.bigint() / 1000n); // CLOCK_MONOTONIC, as the painter's stamps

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

async function main() {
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
          JSON.stringify({ base, password: PASSWORD, port: Number(rdpPort), width: WIDTH, height: HEIGHT })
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

    const from = toUs(connected.firstSeen) + Number(warmup) * 1e6;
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
    if (shotPath)
      writeFileSync(
        shotPath.replace(/\.png$/, '.json'),
        JSON.stringify({ ...watched, frames: watched.frames.map(([f, p, seen]) => [f, p, toUs(seen)]), sent, from, to, connected })
      );
    clickRuns.sort((a, b) => a - b);
    console.error(
      `xdotool's click ran ${quantile(clickRuns, 0.5).toFixed(1)} ms from its start to its end (median; p95 ${quantile(clickRuns, 0.95).toFixed(1)} ms); the echo counts from its start`
    );
    if (watched.state !== 'connected') console.error(`the view ended ${watched.state}`);
    console.log(`window ${fields.map((v) => (Number.isInteger(v) ? String(v) : v.toFixed(1))).join(' ')} ${watched.renderer || 'none'}`);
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
