// End-to-end: `quorv_test_devices --headless` pointed at the test theme registry through its
// start-up options (QUORV_TEST_THEME_REGISTRY, QUORV_TEST_THEME_CA), driven through the page's
// WebSocket in real headless Chromium: the default registry, fetch, install, list, remove.
//   node theme_registry.mjs <quorv_test_devices> <theme_registry.py>
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const require = createRequire(join(frontendDir, 'package.json'));
const { chromium } = require('playwright-core');
// The front end's flag set: what no check uses stays off (the address bar's popup pages).
const { withUnusedFeaturesOff } = await import(join(frontendDir, 'e2e', 'harness.mjs'));

const [program, registryPeer] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'quorv-e2e-theme-'));
let passed = 0;
let failed = 0;

function check(name, ok, detail = '') {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
}

function firstLine(child, pattern, what) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what}: nothing within 60 s`)), 60000);
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (pattern.test(line.trim())) {
        clearTimeout(timer);
        resolve(line.trim());
      }
    });
    child.on('exit', (code) => reject(new Error(`${what} ended with ${code}`)));
  });
}

function stop(child) {
  if (!child || child.exitCode !== null) return Promise.resolve();
  const ended = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  return ended;
}

const registry = spawn('/usr/bin/python3', [registryPeer, join(work, 'registry'), '--sample'], {
  stdio: ['ignore', 'pipe', 'inherit']
});
let app = null;
let context = null;
try {
  const port = await firstLine(registry, /^\d+$/, 'the theme registry');
  const registryUrl = `https://127.0.0.1:${port}/themes.json`;
  const env = {
    ...process.env,
    HOME: join(work, 'home'),
    XDG_DATA_HOME: join(work, 'home/.local/share'),
    XDG_CONFIG_HOME: join(work, 'home/.config'),
    XDG_CACHE_HOME: join(work, 'home/.cache'),
    XDG_RUNTIME_DIR: join(work, 'run'),
    DISPLAY: '',
    QUORV_TEST_THEME_REGISTRY: registryUrl,
    QUORV_TEST_THEME_CA: join(work, 'registry/ca.pem')
  };
  app = spawn(program, ['--headless'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await firstLine(app, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/, 'quorv');

  context = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    timeout: 60000,
    args: withUnusedFeaturesOff(['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'])
  });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(address, { waitUntil: 'load', timeout: 60000 });
  const result = await page.evaluate(async () => {
    const socket = new WebSocket(`ws://${location.host}/ipc?window=editor-e2e`);
    const replies = new Map();
    let nextId = 1;
    socket.onmessage = (ev) => {
      const frame = JSON.parse(ev.data);
      if (frame.t !== 'event') replies.get(frame.id)?.(frame);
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
    const out = {};
    out.url = await invoke('theme_default_registry_url');
    out.fetched = await invoke('theme_fetch_registry', {});
    const entry = out.fetched.value?.find((e) => e.id === 'ocean-dark');
    out.installed = await invoke('theme_install', { entry });
    out.listed = await invoke('theme_list_installed');
    out.removed = await invoke('theme_uninstall', { themeId: 'ocean-dark' });
    out.after = await invoke('theme_list_installed');
    out.badId = await invoke('theme_uninstall', { themeId: '../settings' });
    socket.close();
    return out;
  });
  check('the default registry is the one the start-up option names', result.url.value === registryUrl,
    JSON.stringify(result.url));
  const ids = (result.fetched.value ?? []).map((e) => e.id).join(',');
  check('the registry is fetched over TLS with the test CA', ids === 'ocean-dark,paper-light',
    JSON.stringify(result.fetched));
  check('a theme installs', result.installed.t === 'resolve' && result.installed.value?.id === 'ocean-dark' &&
    result.installed.value?.colors?.accent === '#2aa7c9', JSON.stringify(result.installed));
  check('the installed theme is listed', result.listed.value?.length === 1 && result.listed.value[0].id === 'ocean-dark',
    JSON.stringify(result.listed));
  check('removing it resolves null', result.removed.t === 'resolve' && result.removed.value === null,
    JSON.stringify(result.removed));
  check('nothing is listed after removal', Array.isArray(result.after.value) && result.after.value.length === 0,
    JSON.stringify(result.after));
  check('a bad id is refused', result.badId.t === 'reject' && result.badId.error === "Invalid theme id '../settings'",
    JSON.stringify(result.badId));
  const requests = readFileSync(join(work, 'registry/requests.log'), 'utf8');
  check('the back end sends no user agent', requests.includes('/themes.json user-agent=-') &&
    requests.includes('/themes/ocean-dark.json user-agent=-'), requests);
} catch (error) {
  check('end-to-end run', false, String(error?.stack ?? error));
} finally {
  if (context) await context.close();
  await stop(app);
  await stop(registry);
  rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
