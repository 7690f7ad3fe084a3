// End-to-end: the password manager's passphrase questions as a page sees them over its WebSocket.
// The real application (headless, its wall clock under libfaketime) resolves saved sessions'
// references with the stand-in Passbolt client while a scripted page answers the questions:
// one question for two lookups, three rejections, cancel, forget during a question, the end of a
// remembered passphrase after a suspend, and "system-locked" closing an open question.
// Environment: QUORV_COMMAND, PASSBOLT_DIR (the client's private folder), FAKETIME_FILE, LIBFAKETIME,
// DBUS_SYSTEM_BUS_ADDRESS (the fake logind's bus).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const require = createRequire(join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');
// The front end's flag set: what no check uses stays off (the address bar's popup pages).
const { withUnusedFeaturesOff } = await import(join(process.cwd(), 'e2e', 'harness.mjs'));

const KEY = '-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nxcLYBGZfakeKeyForTestsOnly\n=AbCd\n-----END PGP PRIVATE KEY BLOCK-----';
const PASSPHRASE = 'e2e key pass 5';
const ENTRY = '6f9619ff-8b86-d011-b42d-00c04fc964ff';
const REJECTED = 'Passbolt: could not unlock the private key: wrong passphrase, or not a valid Passbolt key.';
const pbDir = process.env.PASSBOLT_DIR;

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
}

writeFileSync(
  join(pbDir, 'scenario.json'),
  JSON.stringify({ passphrase: PASSPHRASE, server: 'https://pb.example.test', private_key: KEY, secrets: { [ENTRY]: 'ssh-secret-9' } })
);
const getRuns = () =>
  existsSync(join(pbDir, 'runs.jsonl'))
    ? readFileSync(join(pbDir, 'runs.jsonl'), 'utf8').split('\n')
        .filter((l) => l.trim())
        .map((l) => JSON.parse(l))
        .filter((r) => r.phase === 'start' && r.argv[0] === 'get').length
    : 0;
const closedPort = await new Promise((resolve) => {
  const server = createServer();
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

const child = spawn(process.env.QUORV_COMMAND, ['--headless'], {
  env: {
    ...process.env,
    LD_PRELOAD: process.env.LIBFAKETIME,
    FAKETIME_TIMESTAMP_FILE: process.env.FAKETIME_FILE,
    FAKETIME_NO_CACHE: '1',
    FAKETIME_DONT_FAKE_MONOTONIC: '1'
  },
  stdio: ['ignore', 'pipe', 'inherit']
});
const address = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error('no page address within 60 s')), 60000);
  createInterface({ input: child.stdout }).on('line', (line) => {
    const found = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/.exec(line);
    if (found) {
      clearTimeout(timer);
      resolve(found[0]);
    }
  });
  child.on('exit', (code) => reject(new Error(`quorv ended with ${code} before printing its address`)));
});

const profile = mkdtempSync(join(tmpdir(), 'quorv-e2e-pwm-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  timeout: 60000,
  args: withUnusedFeaturesOff(['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'])
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(address, { waitUntil: 'load', timeout: 60000 });
  // The scripted page: one WebSocket, every event kept, calls started and collected by name.
  await page.evaluate(async () => {
    const socket = new WebSocket(`ws://${location.host}/ipc?window=pwm-e2e`);
    const replies = new Map();
    const t = { events: [], started: {}, done: {} };
    let nextId = 1;
    socket.onmessage = (ev) => {
      const frame = JSON.parse(ev.data);
      if (frame.t === 'event') t.events.push({ event: frame.event, payload: frame.payload });
      else replies.get(frame.id)?.(frame);
    };
    await new Promise((ok, fail) => {
      socket.onopen = ok;
      socket.onerror = () => fail(new Error('WebSocket refused'));
    });
    t.invoke = (cmd, args = {}) =>
      new Promise((resolve) => {
        const id = nextId++;
        replies.set(id, resolve);
        socket.send(JSON.stringify({ t: 'invoke', id, cmd, args }));
      });
    t.start = (key, cmd, args) => {
      t.started[key] = t.invoke(cmd, args).then((r) => (t.done[key] = r));
    };
    window.__t = t;
  });
  const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.__t.invoke(c, a), [cmd, args]);
  const ok = async (cmd, args = {}) => {
    const r = await call(cmd, args);
    if (r.t !== 'resolve') throw new Error(`${cmd} failed: ${JSON.stringify(r)}`);
    return r.value;
  };
  const start = (key, cmd, args) => page.evaluate(([k, c, a]) => window.__t.start(k, c, a), [key, cmd, args]);
  const events = () => page.evaluate(() => window.__t.events);
  const done = (key) => page.evaluate((k) => window.__t.done[k] ?? null, key);
  const waitFor = async (what, predicate, limit = 30000) => {
    const until = Date.now() + limit;
    for (;;) {
      const value = await predicate();
      if (value) return value;
      if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  };
  const questions = async () => (await events()).filter((e) => e.event === 'pwmanager-passphrase-prompt').map((e) => e.payload);
  const closedIds = async () => (await events()).filter((e) => e.event === 'pwmanager-passphrase-prompt-closed').map((e) => e.payload);
  const nthQuestion = (n) => waitFor(`question ${n}`, async () => (await questions())[n - 1]);
  const answer = (q, passphrase) => ok('pwmanager_passphrase_response', { promptId: q.promptId, passphrase });
  const finished = (key) => waitFor(`the end of ${key}`, () => done(key));

  await ok('vault_init_identity', { password: 'correct horse battery' });
  await ok('pwmanager_save_config', {
    config: {
      enabled: true,
      passbolt: {
        server_address: 'https://pb.example.test',
        cli_path: join(pbDir, 'passbolt'),
        credentials: 'quorv',
        mfa_mode: 'none',
        passphrase_mode: 'ask',
        passphrase_remember_secs: 60,
        private_key: KEY,
        clear_private_key: false,
        clear_passphrase: false,
        clear_totp_secret: false
      }
    }
  });
  const session = async (name) =>
    (
      await ok('session_create', {
        name,
        host: '127.0.0.1',
        port: closedPort,
        username: 'e2e',
        authMethod: { type: 'Password', password_ref: { provider: 'passbolt', entry_id: ENTRY, confirm: true } },
        tags: []
      })
    ).id;
  const web = await session('web');
  const db = await session('db');
  let n = 0;
  const connect = (key, sessionId) =>
    start(key, 'ssh_connect', {
      id: `${key}-${++n}`,
      host: '127.0.0.1',
      port: closedPort,
      username: 'e2e',
      authMethod: 'password',
      cols: 80,
      rows: 24,
      passwordRef: { provider: 'passbolt', entry_id: ENTRY },
      sessionId
    });
  const notPasswordManager = (r) => r.t === 'reject' && !String(r.error).startsWith('Passbolt') && !String(r.error).startsWith('PWMANAGER');

  // Two connects of one account: one question, one answer, two fetches.
  connect('a', web);
  connect('b', db);
  const first = await nthQuestion(1);
  await sleep(700);
  check('two lookups raise one question', (await questions()).length === 1, JSON.stringify(await questions()));
  check('the question names the connect and the server',
    first.reason === 'connect' && ['web', 'db'].includes(first.target) && first.server === 'pb.example.test' &&
      first.retry === false && first.error === null && first.rememberSecs === 60, JSON.stringify(first));
  await answer(first, PASSPHRASE);
  const [a, b] = [await finished('a'), await finished('b')];
  check('both connects got past the password manager', notPasswordManager(a) && notPasswordManager(b),
    JSON.stringify([a, b]));
  check('the client fetched the entry twice', getRuns() === 2, String(getRuns()));
  check('the answered question was closed', (await closedIds()).includes(first.promptId));

  // Remembered: no question. After a suspend longer than the remember time: asked again.
  connect('c', web);
  check('a remembered passphrase asks nothing', notPasswordManager(await finished('c')) && (await questions()).length === 1);
  writeFileSync(process.env.FAKETIME_FILE, '+5m\n');
  await sleep(200);
  connect('d', web);
  const afterSleep = await nthQuestion(2);
  check('after the suspend the passphrase is asked for again', afterSleep.retry === false, JSON.stringify(afterSleep));
  await answer(afterSleep, PASSPHRASE);
  check('and the connect goes on', notPasswordManager(await finished('d')));

  // Three wrong passphrases end the operation with the client's message.
  await ok('pwmanager_forget_passphrase');
  connect('e', web);
  for (let i = 3; i <= 5; i++) {
    const q = await nthQuestion(i);
    if (i > 3) check(`question ${i - 2} says retry with the client's message`, q.retry === true && q.error === REJECTED, JSON.stringify(q));
    await answer(q, `wrong ${i}`);
  }
  const rejected = await finished('e');
  check('the third rejection ends the connect', rejected.t === 'reject' && rejected.error === REJECTED, JSON.stringify(rejected));

  // Cancel.
  connect('f', web);
  const cancelQ = await nthQuestion(6);
  await ok('pwmanager_passphrase_response', { promptId: cancelQ.promptId, passphrase: null });
  const cancelled = await finished('f');
  check('a cancel ends the connect', cancelled.t === 'reject' && cancelled.error === 'Passbolt: cancelled', JSON.stringify(cancelled));

  // Forget while the question is open.
  connect('g', web);
  const forgetQ = await nthQuestion(7);
  await ok('pwmanager_forget_passphrase');
  const forgotten = await finished('g');
  check('forget closes the open question', (await closedIds()).includes(forgetQ.promptId));
  check('and the connect ends cancelled', forgotten.t === 'reject' && forgotten.error === 'Passbolt: cancelled', JSON.stringify(forgotten));
  const late = await call('pwmanager_passphrase_response', { promptId: forgetQ.promptId, passphrase: PASSPHRASE });
  check('a late answer finds the question closed', late.t === 'reject' && late.error === 'This passphrase question is no longer open.', JSON.stringify(late));

  // The computer locks while a question is open.
  connect('h', web);
  const lockQ = await nthQuestion(8);
  execFileSync('dbus-send', ['--system', '--print-reply', '--dest=org.freedesktop.login1', '/org/freedesktop/login1',
    'org.example.FakeLogin1.Control.EmitLock'], { stdio: 'ignore' });
  const locked = await finished('h');
  check('"system-locked" reaches the page', (await events()).some((e) => e.event === 'system-locked'));
  check('the lock closes the open question', (await closedIds()).includes(lockQ.promptId));
  check('and the connect ends cancelled', locked.t === 'reject' && locked.error === 'Passbolt: cancelled', JSON.stringify(locked));
  check('no event carried the passphrase', !JSON.stringify(await events()).includes(PASSPHRASE));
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
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
