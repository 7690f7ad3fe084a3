// The real window's X session for the window benchmarks (flood.mjs, ../desktop/rdp_window.mjs): a
// private profile, a private Xvfb with openbox, xdotool, the collector a page script injected with
// QUORV_TEST_PAGE_SCRIPT reports to (and waits on for the driver's steps), and the processes under
// the program.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';

import { sleep } from '../terminal/page_client.mjs';

// --- the X session -------------------------------------------------------------------------------
export function profileEnv(dir) {
  const home = join(dir, 'home');
  for (const d of ['home/.local/share', 'home/.config', 'home/.cache', 'run'])
    mkdirSync(join(dir, d), { recursive: true, mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(dir, 'run'),
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
    NO_COLOR: '1'
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WAYLAND_DISPLAY;
  return env;
}

// Ends every child started for a run (its process group first, else the child itself), the last
// started first.
export function stopChildren(children) {
  for (const child of [...children].reverse()) {
    if (!child) continue;
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      try {
        child.kill('SIGTERM');
      } catch {
        // gone
      }
    }
  }
}

export async function startX(env, work, children, screen = '1280x800') {
  const displayFile = join(work, 'display.txt');
  const xvfb = spawn('sh', ['-c', `exec Xvfb -displayfd 5 -screen 0 ${screen}x24 -nolisten tcp 5>"${displayFile}"`], {
    env,
    stdio: 'ignore',
    detached: true
  });
  children.push(xvfb);
  for (let i = 0; i < 200; i++) {
    try {
      const d = readFileSync(displayFile, 'utf8').trim();
      if (d) {
        env.DISPLAY = `:${d}`;
        break;
      }
    } catch {
      // not yet
    }
    await sleep(50);
  }
  if (!env.DISPLAY) throw new Error('Xvfb did not start');
  const wm = spawn('openbox', ['--sm-disable'], {
    env,
    stdio: 'ignore',
    detached: true
  });
  children.push(wm);
  for (let i = 0; i < 100; i++) {
    try {
      if (
        execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], {
          env,
          encoding: 'utf8'
        }).includes('window')
      )
        break;
    } catch {
      // not yet
    }
    await sleep(100);
  }
}

export const xdotool = (env, ...args) =>
  execFileSync('xdotool', args, {
    env,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore']
  }).trim();

// Brings `win` to the front with the keyboard focus (restoring it when minimised); a busy window
// manager may answer late, so it is asked again.
export async function activate(env, win) {
  for (let i = 0; ; i++) {
    try {
      xdotool(env, 'windowactivate', '--sync', win);
      return;
    } catch (error) {
      if (i === 4) throw error;
      await sleep(200);
    }
  }
}

// --- the page's collector: reports in, steps out --------------------------------------------------
export function startCollector() {
  const reports = [];
  const waiting = new Map(); // report name -> resolvers
  const released = new Set();
  const stepWaiters = new Map(); // step name -> responses
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.method === 'POST' && url.pathname === '/report') {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        res.writeHead(204).end();
        let r;
        try {
          r = JSON.parse(body);
        } catch {
          return;
        }
        r.receivedAt = Date.now();
        reports.push(r);
        if (r.name === 'error') {
          for (const list of waiting.values()) for (const resolve of list) resolve(r);
          waiting.clear();
          return;
        }
        for (const resolve of waiting.get(r.name) ?? []) resolve(r);
        waiting.delete(r.name);
      });
      return;
    }
    // The driver's CLOCK_MONOTONIC in microseconds, for a page that times what it sees on that clock.
    if (url.pathname === '/clock') return res.writeHead(200).end(String(process.hrtime.bigint() / 1000n));
    if (url.pathname === '/step') {
      const name = url.searchParams.get('name');
      if (released.has(name)) return res.writeHead(200).end('go');
      const list = stepWaiters.get(name) ?? [];
      list.push(res);
      stepWaiters.set(name, list);
      return;
    }
    res.writeHead(404).end();
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const port = server.address().port;
      resolve({
        port,
        server,
        reports,
        report(name, ms = 120_000) {
          const found = reports.find((r) => r.name === name || r.name === 'error');
          const checked = (r) => {
            if (r.name === 'error') throw new Error(`the page failed: ${r.detail}`);
            return r;
          };
          if (found) return Promise.resolve(found).then(checked);
          return new Promise((ok, fail) => {
            const timer = setTimeout(() => fail(new Error(`the page did not report "${name}"`)), ms);
            const list = waiting.get(name) ?? [];
            list.push((r) => {
              clearTimeout(timer);
              try {
                ok(checked(r));
              } catch (error) {
                fail(error);
              }
            });
            waiting.set(name, list);
          });
        },
        release(name) {
          released.add(name);
          for (const res of stepWaiters.get(name) ?? []) res.writeHead(200).end('go');
          stepWaiters.delete(name);
        },
        reset() {
          reports.length = 0;
          released.clear();
        }
      });
    });
  });
}

// --- processes ------------------------------------------------------------------------------------
export function descendants(root) {
  const children = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch {
      // ended
    }
  }
  const out = [];
  const todo = [root];
  while (todo.length) {
    const p = todo.pop();
    out.push(p);
    todo.push(...(children.get(p) ?? []));
  }
  return out;
}
export const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};
