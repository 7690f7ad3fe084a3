// A headless page of `quorv --headless`, spoken to as the front end speaks: the token address is
// exchanged for the session cookie, the page's WebSocket (/ipc) carries invoke frames out and
// reply and event frames back, and every terminal output event is acknowledged with
// {"t":"ack","event":"<name>","bytes":N} as soon as it has been read (the reader that never
// falls behind: what the back end does with a fast page).
import { spawn } from 'node:child_process';
import { request } from 'node:http';
import { createRequire } from 'node:module';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

const ADDRESS = /http:\/\/127\.0\.0\.1:(\d+)\/\?token=[0-9a-f]{64}/;

export function requireFrom(frontendDir) {
  return createRequire(join(frontendDir, 'package.json'));
}

// Starts `program --headless` with `env` and resolves with the child and the page address.
/** The environment of a headless instance with its home, XDG folders and runtime folder under `work`. */
export function headlessProfile(work) {
  const home = join(work, 'home');
  for (const d of ['home', 'home/.local/share', 'home/.config', 'home/.cache', 'run'])
    mkdirSync(join(work, d), { recursive: true, mode: 0o700 });
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(work, 'run'),
    DISPLAY: '',
    WAYLAND_DISPLAY: ''
  };
}

export function startHeadless(program, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ['--headless'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`no page address within 30 s: ${out}${err}`)), 30_000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = ADDRESS.exec(out);
      if (found) {
        clearTimeout(timer);
        resolve({ child, address: found[0], port: Number(found[1]), stderr: () => err });
      }
    });
    child.stderr.on('data', (chunk) => {
      err += chunk;
      if (err.length > 1 << 20) err = err.slice(-(1 << 19));
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`quorv ended (${code}) before printing its address: ${out}${err}`));
    });
  });
}

export function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', () => resolve());
    child.kill('SIGTERM');
    setTimeout(() => child.kill('SIGKILL'), 5_000).unref();
  });
}

// The session cookie the token address sets.
function sessionCookie(address) {
  return new Promise((resolve, reject) => {
    const req = request(address, { method: 'GET' }, (res) => {
      res.resume();
      const set = res.headers['set-cookie'];
      if (res.statusCode !== 303 || !set?.length) {
        reject(new Error(`the token address answered ${res.statusCode} without a cookie`));
        return;
      }
      resolve(set[0].split(';')[0]);
    });
    req.on('error', reject);
    req.end();
  });
}

// Opens a page channel. `WebSocket` is the `ws` package's class (the front end's node_modules).
export async function openPage(WebSocket, address, port, label = 'bench') {
  const cookie = await sessionCookie(address);
  const socket = new WebSocket(`ws://127.0.0.1:${port}/ipc?window=${label}&takeover=1`, {
    headers: { Cookie: cookie, Origin: `http://127.0.0.1:${port}` },
    perMessageDeflate: false
  });
  await new Promise((ok, fail) => {
    socket.once('open', ok);
    socket.once('error', fail);
  });
  return new Page(socket);
}

class Page {
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.replies = new Map();
    this.handlers = new Map();
    this.closed = false;
    socket.on('message', (data, isBinary) => {
      if (isBinary) return;
      const text = data.toString('utf8');
      const frame = JSON.parse(text);
      if (frame.t === 'event') {
        const handler = this.handlers.get(frame.event);
        if (handler) handler(frame.payload);
        else this.handlers.get('*')?.(frame.event, frame.payload);
      } else if (frame.t === 'resolve' || frame.t === 'reject') {
        const reply = this.replies.get(frame.id);
        this.replies.delete(frame.id);
        reply?.(frame);
      }
    });
    socket.on('close', () => {
      this.closed = true;
      for (const reply of this.replies.values()) reply({ t: 'reject', error: 'the page channel closed' });
      this.replies.clear();
    });
  }

  // Resolves with the value; throws with the back end's sentence.
  invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = this.nextId++;
      this.replies.set(id, (frame) => {
        if (frame.t === 'resolve') resolve(frame.value);
        else reject(new Error(`${cmd}: ${typeof frame.error === 'string' ? frame.error : JSON.stringify(frame.error)}`));
      });
      this.socket.send(JSON.stringify({ t: 'invoke', id, cmd, args }));
    });
  }

  on(event, handler) {
    this.handlers.set(event, handler);
  }

  off(event) {
    this.handlers.delete(event);
  }

  ack(event, bytes) {
    if (!this.closed) this.socket.send(`{"t":"ack","event":"${event}","bytes":${bytes}}`);
  }

  close() {
    this.socket.close();
  }
}

// One SSH terminal of a page: its output is read, counted, searched for awaited texts and
// acknowledged piece by piece.
export class Terminal {
  constructor(page, id) {
    this.page = page;
    this.id = id;
    this.event = `ssh-data-${id}`;
    this.bytes = 0;
    this.pieces = 0;
    this.tail = '';
    this.waiters = [];
    this.exit = undefined;
    this.listeners = [];
    // A slow page: each acknowledgement goes out this long after its event arrived.
    this.ackDelayMs = 0;
    page.on(this.event, (payload) => this.receive(payload));
    page.on(`ssh-exit-${id}`, (payload) => {
      if (this.exit === undefined) this.exit = payload;
    });
  }

  receive(payload) {
    const bytes = Buffer.byteLength(payload, 'utf8');
    this.bytes += bytes;
    this.pieces++;
    if (this.ackDelayMs > 0) setTimeout(() => this.page.ack(this.event, bytes), this.ackDelayMs);
    else this.page.ack(this.event, bytes);
    for (const listener of this.listeners) listener(payload);
    // The last 4 KiB of the output, across pieces: what a failed wait shows came before its end.
    this.tail = payload.length >= 4096 ? payload.slice(-4096) : (this.tail + payload).slice(-4096);
    if (this.waiters.length === 0) return;
    // A text awaited may be split between pieces: each waiter keeps the end of what it has seen.
    this.waiters = this.waiters.filter((w) => {
      const text = w.carry + payload;
      if (w.pattern.test(text)) {
        w.resolve(text);
        return false;
      }
      w.carry = text.length > 256 ? text.slice(-256) : text;
      return true;
    });
  }

  // Resolves once output arriving from now on matches `pattern` (a RegExp).
  waitFor(pattern, limitMs = 30_000) {
    return new Promise((resolve, reject) => {
      const waiter = { pattern, carry: '', resolve: (t) => { clearTimeout(timer); resolve(t); } };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        const ended = this.exit === undefined ? 'the session has not ended' : `the session ended (${JSON.stringify(this.exit)})`;
        reject(
          new Error(
            `${this.id}: no ${pattern} within ${limitMs} ms (${this.pieces} pieces, ${this.bytes} bytes so far; ${ended}); ` +
              `last output ${JSON.stringify(this.tail.slice(-600))}`
          )
        );
      }, limitMs);
      this.waiters.push(waiter);
    });
  }

  // Resolves once no output has arrived for `quietMs`.
  async settle(quietMs = 400, limitMs = 20_000) {
    const start = Date.now();
    for (;;) {
      const seen = this.pieces;
      await sleep(quietMs);
      if (this.pieces === seen || Date.now() - start > limitMs) return;
    }
  }

  send(text) {
    return this.page.invoke('ssh_send', { connectionId: this.id, data: [...Buffer.from(text, 'utf8')] });
  }
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// ssh_connect, answering the host-key question it may raise as a user accepting a new key would.
export async function connectTerminal(page, args) {
  page.on('ssh-hostkey-prompt', (payload) => {
    const question = typeof payload === 'string' ? JSON.parse(payload) : payload;
    page.invoke('ssh_hostkey_response', { promptId: question.promptId, accept: true }).catch(() => {});
  });
  const terminal = new Terminal(page, args.id);
  await page.invoke('ssh_connect', args);
  await page.invoke('ssh_ready', { connectionId: args.id });
  return terminal;
}
