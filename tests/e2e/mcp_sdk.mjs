// End-to-end: `quorv_test_devices --headless`, the MCP endpoint started from the page's WebSocket
// with mcp_start on port 0, and the official MCP client (npm @modelcontextprotocol/sdk) against it:
// initialize, tools/list, tools/call, ping, a wrong token; then, with a local terminal shared, an
// approval question answered no by the test standing in for the user and, in mode dangerous, input typed
// under its banner: banner first, then the shell's echo and output.
//   node mcp_sdk.mjs <quorv_test_devices>
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';

const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const require = createRequire(join(frontendDir, 'package.json'));
const { chromium } = require('playwright-core');
const sdk = (name) => import(pathToFileURL(require.resolve(`@modelcontextprotocol/sdk/${name}`)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

const [program] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'quorv-e2e-mcp-'));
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

function connectClient(url, token) {
  const client = new Client({ name: 'quorv-e2e', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } }
  });
  return { client, transport, connected: client.connect(transport) };
}

const textOf = (result) => result?.content?.[0]?.text ?? '';

let app = null;
let context = null;
const clients = [];
try {
  const env = {
    ...process.env,
    HOME: join(work, 'home'),
    XDG_DATA_HOME: join(work, 'home/.local/share'),
    XDG_CONFIG_HOME: join(work, 'home/.config'),
    XDG_CACHE_HOME: join(work, 'home/.cache'),
    XDG_RUNTIME_DIR: join(work, 'run'),
    SHELL: '/bin/bash',
    DISPLAY: ''
  };
  app = spawn(program, ['--headless'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await firstLine(app, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/, 'quorv');
  context = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    timeout: 60000,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync']
  });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(address, { waitUntil: 'load', timeout: 60000 });
  // A second socket of this page takes the label main: it calls the commands, collects the
  // terminal's output events and answers the approval questions.
  await page.evaluate(async () => {
    const socket = new WebSocket(`ws://${location.host}/ipc?window=main&takeover=1`);
    const replies = new Map();
    let nextId = 1;
    window.__ptyEvents = [];
    window.__questions = [];
    socket.onmessage = (ev) => {
      const frame = JSON.parse(ev.data);
      if (frame.t === 'event') {
        if (String(frame.event).startsWith('pty-data-e2e-pty')) window.__ptyEvents.push(frame.payload);
        // The user, standing in: every approval question is answered "no".
        if (frame.event === 'mcp-confirm-request') {
          window.__questions.push(frame.payload);
          socket.send(JSON.stringify({ t: 'invoke', id: 1000000 + window.__questions.length,
            cmd: 'mcp_confirm_response', args: { prompt_id: frame.payload.promptId, approved: false } }));
        }
        return;
      }
      replies.get(frame.id)?.(frame);
    };
    await new Promise((ok, fail) => {
      socket.onopen = ok;
      socket.onerror = () => fail(new Error('WebSocket refused'));
    });
    window.__invoke = (cmd, args = {}) =>
      new Promise((resolve) => {
        const id = nextId++;
        replies.set(id, resolve);
        socket.send(JSON.stringify({ t: 'invoke', id, cmd, args }));
      });
  });
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__invoke(c, a), [cmd, args ?? {}]);

  const agent = await invoke('mcp_set_agent', { agent_id: 'linux-administrator' });
  check('the agent is chosen', agent.t === 'resolve' && agent.value.agentId === 'linux-administrator',
    JSON.stringify(agent));
  const started = await invoke('mcp_start', { port: 0 });
  const status = started.value ?? {};
  check('mcp_start binds a port the system picked', started.t === 'resolve' && status.enabled === true &&
    status.port > 0 && status.url === `http://127.0.0.1:${status.port}/mcp` && /^[A-Za-z0-9_-]{43}$/.test(status.token),
    JSON.stringify(started));
  const spawned = await invoke('pty_spawn', { id: 'e2e-pty', shell: '/bin/bash', args: ['--norc', '--noprofile'],
    cols: 100, rows: 30 });
  check('a local terminal runs', spawned.t === 'resolve', JSON.stringify(spawned));
  const shared = await invoke('mcp_share_session', { session_id: 'e2e-pty', kind: 'local', host: 'localhost',
    username: '' });
  check('the terminal is shared', JSON.stringify(shared.value) === '["e2e-pty"]', JSON.stringify(shared));

  // The official client: initialize, tools, a call, ping.
  const good = connectClient(status.url, status.token);
  clients.push(good);
  await good.connected;
  check('initialize: the server and the protocol version it answers',
    good.client.getServerVersion()?.name === 'quorv' && good.transport.protocolVersion === '2025-06-18',
    JSON.stringify([good.client.getServerVersion(), good.transport.protocolVersion]));
  const tools = await good.client.listTools();
  check('tools/list gives the four tools of the agent',
    tools.tools.map((t) => t.name).join(',') === 'list_sessions,describe_session,read_output,send_input',
    JSON.stringify(tools.tools.map((t) => t.name)));
  const listed = await good.client.callTool({ name: 'list_sessions', arguments: {} });
  const sessions = JSON.parse(textOf(listed)).sessions ?? [];
  check('tools/call list_sessions names the shared tab', !listed.isError && sessions.length === 1 &&
    sessions[0].sessionId === 'e2e-pty' && sessions[0].kind === 'local', textOf(listed));
  const pong = await good.client.ping();
  check('ping answers', pong !== undefined && Object.keys(pong).length === 0, JSON.stringify(pong));

  const wrong = connectClient(status.url, 'x'.repeat(43));
  clients.push(wrong);
  const wrongOutcome = await wrong.connected.then(() => 'connected', (e) => String(e?.message ?? e));
  check('a wrong token is the client\'s error', wrongOutcome !== 'connected' && /401|token/i.test(wrongOutcome),
    wrongOutcome);

  // Describe, read, then a write: in mode ask the user is asked.
  await good.client.callTool({ name: 'describe_session', arguments: { sessionId: 'e2e-pty' } });
  await good.client.callTool({ name: 'read_output', arguments: { sessionId: 'e2e-pty' } });
  const asked = await good.client.callTool({ name: 'send_input', arguments: { sessionId: 'e2e-pty',
    command: 'echo rejected-$((6*7))', rationale: 'print a number to see the terminal works' } });
  check('in mode ask the user is asked and the refusal reaches the agent', asked.isError &&
    textOf(asked).startsWith('The user rejected this command.'), textOf(asked));
  const questions = await page.evaluate(() => window.__questions);
  check('the question carries the exact command, the agent and the danger', questions.length === 1 &&
    questions[0].command === 'echo rejected-$((6*7))' && questions[0].agentName === 'Linux Administrator' &&
    questions[0].danger === 'Benign' && questions[0].rollback === null &&
    Object.keys(questions[0]).join(',') ===
      'promptId,sessionId,host,command,rationale,references,rollback,agentName,danger,dangerReason',
    JSON.stringify(questions));

  const mode = await invoke('mcp_set_mode', { mode: 'dangerous' });
  check('the mode is set', mode.value?.mode === 'dangerous', JSON.stringify(mode));
  const read = await good.client.callTool({ name: 'read_output', arguments: { sessionId: 'e2e-pty' } });
  check('read_output answers with a sequence', typeof JSON.parse(textOf(read)).sequence === 'number', textOf(read));
  const typed = await good.client.callTool({ name: 'send_input', arguments: { sessionId: 'e2e-pty',
    command: 'echo typed-$((6*7))', rationale: 'print a number to see the terminal works' } });
  check('in mode dangerous the command is typed', !typed.isError && JSON.parse(textOf(typed)).status === 'sent',
    textOf(typed));
  await page.waitForFunction(() => window.__ptyEvents.join('').includes('typed-42\r\n'), null, { timeout: 60000 });
  const shown = await page.evaluate(() => window.__ptyEvents.join(''));
  const banner = shown.indexOf('\u250c\u2500 AI \u00b7 Linux Administrator \u2500\u2500\u2500\u2500\u2500');
  const echo = shown.indexOf('echo typed-$((6*7))', banner + 1);
  const output = shown.indexOf('typed-42\r\n');
  check('the banner comes before the echo and the output', banner >= 0 && echo > banner && output > echo,
    JSON.stringify(shown.slice(Math.max(0, banner - 20))));
  check('the refused command never ran', !shown.includes('rejected-42'), JSON.stringify(shown));
  const after = JSON.parse(textOf(await good.client.callTool({ name: 'read_output', arguments: { sessionId: 'e2e-pty' } })));
  check('the agent reads the output but not the banner', after.output.includes('typed-42') &&
    !after.output.includes('AI \u00b7'), after.output);

  const stopped = await invoke('mcp_stop', {});
  check('mcp_stop resolves with the server off and nothing shared', stopped.value?.enabled === false &&
    stopped.value?.port === null && stopped.value?.sessions.length === 0, JSON.stringify(stopped));
} catch (error) {
  check('end-to-end run', false, String(error?.stack ?? error));
} finally {
  for (const c of clients) await c.client.close().catch(() => {});
  if (context) await context.close();
  await stop(app);
  rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
