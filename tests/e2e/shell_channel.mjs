// End-to-end: the headless shell and real headless Chromium.
//   node shell_channel.mjs <program> [args...]
// Starts the program (with --headless) in a private HOME, reads the page address it prints,
// loads the page, then talks to the back end through a WebSocket opened by the page.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const require = createRequire(join(frontendDir, 'package.json'));
const { chromium } = require('playwright-core');
// The front end's flag set: what no check uses stays off (the address bar's popup pages).
const { withUnusedFeaturesOff } = await import(join(frontendDir, 'e2e', 'harness.mjs'));

const [program, ...programArgs] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), 'quorv-e2e-home-'));
const profile = mkdtempSync(join(tmpdir(), 'quorv-e2e-profile-'));
let passed = 0;
let failed = 0;

function check(name, ok, detail = '') {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
}

const env = {
  ...process.env,
  HOME: join(home, 'home'),
  XDG_DATA_HOME: join(home, 'home/.local/share'),
  XDG_CONFIG_HOME: join(home, 'home/.config'),
  XDG_CACHE_HOME: join(home, 'home/.cache'),
  XDG_RUNTIME_DIR: join(home, 'run'),
  DISPLAY: ''
};
const child = spawn(program, ['--headless', ...programArgs], { env, stdio: ['ignore', 'pipe', 'inherit'] });
const address = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error('no page address within 60 s')), 60000);
  const lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    if (/^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/.test(line.trim())) {
      clearTimeout(timer);
      resolve(line.trim());
    }
  });
  child.on('exit', (code) => reject(new Error(`program ended with ${code} before printing the address`)));
});
check('prints the page address', true);

const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  timeout: 60000,
  args: withUnusedFeaturesOff(['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'])
});
try {
  const page = context.pages()[0] ?? (await context.newPage());
  const response = await page.goto(address, { waitUntil: 'load', timeout: 60000 });
  check('page loads after the token redirect', response?.status() === 200 && new URL(page.url()).search === '',
    `${response?.status()} ${page.url()}`);
  check('the session cookie is HttpOnly', !(await page.evaluate(() => document.cookie)).includes('quorv_session'));
  check('the page is the embedded front end', (await page.content()).toLowerCase().includes('<html'));

  const result = await page.evaluate(async () => {
    const socket = new WebSocket(`ws://${location.host}/ipc?window=editor-e2e`);
    const replies = new Map();
    const events = [];
    let nextId = 1;
    socket.onmessage = (ev) => {
      const frame = JSON.parse(ev.data);
      if (frame.t === 'event') events.push(frame);
      else replies.get(frame.id)?.(frame);
    };
    await new Promise((ok, fail) => {
      socket.onopen = ok;
      socket.onerror = () => fail(new Error('WebSocket refused'));
    });
    const invoke = (cmd, args = {}) =>
      new Promise((resolve) => {
        const id = nextId++;
        replies.set(id, resolve);
        socket.send(JSON.stringify({ t: 'invoke', id, cmd, args }));
      });
    const before = await invoke('get_close_to_tray');
    const set = await invoke('set_close_to_tray', { enabled: true });
    const after = await invoke('get_close_to_tray');
    const missing = await invoke('no_such_command_e2e');
    const deadline = Date.now() + 30000;
    while (!events.some((e) => e.event === 'e2e-backend-tick') && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 50));
    }
    const relayed = invoke('plugin:event|emit', { event: 'e2e-relay', payload: { n: 1 } });
    await relayed;
    while (!events.some((e) => e.event === 'e2e-relay') && Date.now() < deadline + 30000) {
      await new Promise((r) => setTimeout(r, 50));
    }
    socket.close();
    return { before, set, after, missing, events };
  });
  check('get_close_to_tray starts false', result.before.t === 'resolve' && result.before.value === false,
    JSON.stringify(result.before));
  // A page without a window has no tray to keep Quorv in: the refusal comes back as its sentence.
  check('set_close_to_tray without a tray is refused with its sentence',
    result.set.t === 'reject' && /no system tray/.test(result.set.error), JSON.stringify(result.set));
  check('get_close_to_tray then still reads false', result.after.t === 'resolve' && result.after.value === false,
    JSON.stringify(result.after));
  check('a name outside the table is rejected with the not-found message',
    result.missing.t === 'reject' && result.missing.error === 'Command `no_such_command_e2e` not found',
    JSON.stringify(result.missing));
  check('a back-end event arrives', result.events.some((e) => e.event === 'e2e-backend-tick' && typeof e.payload === 'number'),
    JSON.stringify(result.events.slice(0, 3)));
  check('an event relayed through the back end arrives',
    result.events.some((e) => e.event === 'e2e-relay' && e.payload?.n === 1));

  // A second start hands its arguments to the running one and ends at once with 0.
  const second = spawn(program, ['--headless', ...programArgs], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let secondOutput = '';
  second.stdout.on('data', (d) => (secondOutput += d));
  const secondCode = await new Promise((r) => second.once('exit', r));
  check('a second start hands over and ends with 0', secondCode === 0 && !secondOutput.includes('token='),
    `exit ${secondCode}, output ${JSON.stringify(secondOutput)}`);

  // Without the cookie (cleared) the page is refused.
  const other = await context.newPage();
  await context.clearCookies();
  const refused = await other.goto(address.replace(/\?token=.*$/, ''), { timeout: 60000 });
  check('without the cookie the page is refused', refused?.status() === 403, `${refused?.status()}`);
} catch (error) {
  check('end-to-end run', false, String(error?.stack ?? error));
} finally {
  await context.close();
  if (child.exitCode === null) {
    const ended = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await ended;
  }
  rmSync(profile, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
