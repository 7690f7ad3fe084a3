// The MCP agent tests' shared set-up: the front end's browser harness and the official MCP client
// (npm @modelcontextprotocol/sdk), the program started in a home of its own with a page of its own,
// and a local tab there (bash, dash, zsh or fish) shared with a writing agent: the SDK client, its
// read_output, the agent's sender and the wait for the prompt after a command.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { agentSender, firstLine, stop, textOf } from './mcp_sdk_process.mjs';

const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const require = createRequire(join(frontendDir, 'package.json'));
const fromFrontend = (path) => import(pathToFileURL(join(frontendDir, path)).href);
const sdk = (name) => import(pathToFileURL(require.resolve(`@modelcontextprotocol/sdk/${name}`)).href);

/** The line a headless back end prints once its page is served. */
const ADDRESS = /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/;
/** The prompt the lanes' start-up files set. */
export const PROMPT = /local\$\s*$/;

/** What the page's terminal `id` holds. */
export const readBuffer = (page, id) => page.evaluate((tid) => window.__quorv.terminals.get(tid)?.read(0) ?? '', id);

/**
 * One test's work folder (`quorv-e2e-NAME-…`, where the pictures go unless QUORV_SCREENSHOT_DIR
 * says otherwise), the harness, its checks, and what `tearDown` ends: the programs started, the
 * clients, the browser.
 */
export async function setUp(name) {
  const work = mkdtempSync(join(tmpdir(), `quorv-e2e-${name}-`));
  // Set before the harness reads it.
  process.env.QUORV_SCREENSHOT_DIR ??= work;
  const { Client } = await sdk('client/index.js');
  const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');
  const harness = await fromFrontend('e2e/harness.mjs');
  const { passVaultGate } = await fromFrontend('e2e/vault-gate.mjs');
  // A call left waiting when a check fails is settled by the client's close.
  process.on('unhandledRejection', () => {});
  return new Rig(work, harness, { Client, StreamableHTTPClientTransport, passVaultGate });
}

class Rig {
  constructor(work, harness, { Client, StreamableHTTPClientTransport, passVaultGate }) {
    this.work = work;
    this.harness = harness;
    this.Client = Client;
    this.Transport = StreamableHTTPClientTransport;
    this.passVaultGate = passVaultGate;
    const { check, finish, broke } = harness.checks();
    Object.assign(this, { check, finish, broke });
    this.running = [];
    this.clients = [];
    this.context = null;
  }

  /** Headless Chromium with a profile in the work folder; resolves with its context. */
  async launch() {
    ({ context: this.context } = await this.harness.launch(join(this.work, 'profile'), {
      viewport: { width: 1280, height: 800 }
    }));
    return this.context;
  }

  /** The environment of a back end whose home is `home`, with `more` on top. */
  homeEnv(home, more) {
    return {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      ...more
    };
  }

  /** Starts `program --headless` with `env` (in `cwd` when given); resolves with its page's address. */
  start(program, env, what, cwd) {
    const app = spawn(program, ['--headless'], { env, cwd, stdio: ['ignore', 'pipe', 'inherit'] });
    this.running.push(app);
    return firstLine(app, ADDRESS, what);
  }

  /** Opens `address` in `page` past the vault's gate; the page's errors are kept. */
  async openPage(page, address) {
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    await page.goto(address);
    await this.passVaultGate(page);
    const invoke = (command, args) => page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [command, args]);
    return { pageErrors, invoke };
  }

  /** The SDK client of `url` with `token`; with `seen`, the status of every GET it makes goes there. */
  connectClient(url, token, { name = 'quorv-e2e', seen } = {}) {
    const client = new this.Client({ name, version: '1.0.0' });
    const transport = new this.Transport(new URL(url), {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
      ...(seen && {
        fetch: async (input, init) => {
          const response = await fetch(input, init);
          if ((init?.method ?? 'GET') === 'GET') seen.push(response.status);
          return response;
        }
      })
    });
    return { client, transport, seen, connected: client.connect(transport) };
  }

  /**
   * In `lane`'s page: a local tab is opened, the server started for the linux administrator and the
   * tab shared under `mode`; `lane` gets the tab, the address and the token.
   */
  async shareTab(lane, mode, promptName) {
    const { page, invoke } = lane;
    const { assert, PAGE_READY_MS, until } = this.harness;
    await page.getByTestId('empty-workspace').getByRole('button', { name: /Local terminal/ }).click();
    await page.getByTestId('terminal-view').first().waitFor({ timeout: PAGE_READY_MS });
    lane.tabId = (await page.getByTestId('tab-area').getAttribute('data-tab')) ?? '';
    await until(async () => PROMPT.test(await readBuffer(page, lane.tabId)), PAGE_READY_MS, `the ${promptName}`);
    await invoke('mcp_set_agent', { agent_id: 'linux-administrator' });
    const status = await invoke('mcp_start', { port: 0 });
    lane.url = status.url;
    lane.token = status.token;
    await invoke('mcp_share_session', { session_id: lane.tabId, kind: 'local', host: 'localhost', username: '' });
    const shared = await invoke('mcp_set_session_mode', { session_id: lane.tabId, mode });
    assert(shared.sessions.some((s) => s.sessionId === lane.tabId && s.mode === mode), JSON.stringify(shared));
    // Shared while idle, the tab has shown no prompt to the server yet: the user presses Enter.
    await page.getByTestId('terminal-view').first().click();
    await page.keyboard.press('Enter');
  }

  /**
   * The agent of `lane`'s shared tab, connected once the shared screen shows the prompt: `call`,
   * `readScreen` (read_output of `lines`), `send` (once the screen is read; waits out the send
   * rate), `untilPrompt` (the screen of `promptLines` once it holds a text and ends with the
   * prompt), `untilScreen`, the user's `userTypes`, the page's `approval` and the tab's `buffer`.
   */
  async agent(lane, { name, promptName, lines = 60, promptLines = lines, seen }) {
    const { sleep, until, WAIT_MS } = this.harness;
    const { page } = lane;
    const agent = this.connectClient(lane.url, lane.token, { name, seen });
    this.clients.push(agent);
    await agent.connected;
    const call = (tool, args) => agent.client.callTool({ name: tool, arguments: args }, undefined, { timeout: 150000 });
    const readScreen = async (n = lines) =>
      JSON.parse(textOf(await call('read_output', { sessionId: lane.tabId, lines: n })));
    await call('describe_session', { sessionId: lane.tabId });
    await until(async () => PROMPT.test((await readScreen()).output), WAIT_MS, `the shared ${promptName}`);
    const approval = page.getByTestId('mcp-approval');
    const send = agentSender({ call, readScreen, approval, sessionId: lane.tabId, sleep });
    /** The agent's screen once it holds `needle` and ends with the prompt. */
    const untilPrompt = (needle) =>
      until(
        async () => {
          const screen = await readScreen(promptLines);
          return screen.output.includes(needle) && PROMPT.test(screen.output) ? screen.output : null;
        },
        WAIT_MS,
        `the ${promptName} after ${needle}`
      );
    const who = lane.shell ?? lane.name;
    const untilScreen = (test, what) =>
      until(async () => ((await test((await readScreen()).output)) ? true : null), WAIT_MS, `${who}: ${what}`);
    /** The user types `text` into the tab and presses Enter. */
    const userTypes = async (text) => {
      await page.getByTestId('terminal-view').first().click();
      await page.keyboard.type(text);
      await page.keyboard.press('Enter');
    };
    const buffer = () => readBuffer(page, lane.tabId);
    return Object.assign(lane, { call, readScreen, send, untilPrompt, untilScreen, userTypes, approval, buffer });
  }

  /**
   * A back end whose local tab runs `shell` (prompt `local$ `) in a home of its own, shared under
   * `mode` with a writing agent named `client`. `posix` and `fish` go at the end of the shells'
   * start-up files, `files(home)` writes the test's own, `env` adds to the environment.
   */
  async shellLane(program, shell, page, { mode, client, posix = '', fish = '', files = () => {}, env = {}, ...reads }) {
    const home = join(this.work, shell);
    const runtime = join(home, '.run');
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    mkdirSync(join(home, '.config/fish'), { recursive: true });
    writeFileSync(join(home, '.bashrc'), `PS1="local\\$ "\n${posix}`);
    writeFileSync(join(home, '.zshrc'), `PS1='local$ '\n${posix}`);
    writeFileSync(
      join(home, '.config/fish/config.fish'),
      "set -g fish_greeting ''\nfunction fish_prompt; printf 'local$ '; end\n" + fish
    );
    files(home);
    const vars = this.homeEnv(home, {
      XDG_RUNTIME_DIR: runtime,
      PATH: '/usr/local/bin:/usr/bin:/bin',
      SHELL: `/usr/bin/${shell}`,
      PS1: 'local$ ',
      ENV: '',
      PAGER: 'cat',
      LESS: '',
      DISPLAY: '',
      ...env
    });
    delete vars.ZDOTDIR;
    const address = await this.start(program, vars, `quorv ${shell}`, home);
    const { pageErrors, invoke } = await this.openPage(page, address);
    const lane = { shell, home, page, pageErrors, invoke, tabId: '', url: '', token: '', mode };
    const promptName = `${shell} prompt`;
    await this.check(`${shell}: a ${shell} tab is shared under ${mode} with a writing agent`, () =>
      this.shareTab(lane, mode, promptName)
    );
    return this.agent(lane, { name: client, promptName, ...reads });
  }

  /** No prompt is learnt before a command of the agent ran: the first one asks and is approved. */
  approveFirst(lane, who) {
    const { assert } = this.harness;
    return this.check(`${who}: the first command asks, and the user approves it`, async () => {
      const sent = await lane.send('uname -r');
      assert(sent.asked, 'typed unasked before a prompt was learnt');
      await lane.page.getByTestId('mcp-approval-approve').click();
      const answer = await sent.answer;
      assert(!answer.isError, textOf(answer));
      await lane.approval.waitFor({ state: 'detached' });
      await lane.untilPrompt('uname -r');
    });
  }

  /** Runs `lane(shell, page)` for bash, dash, zsh and fish at once, each on a page of its own. */
  async inEveryShell(lane) {
    const shells = ['bash', 'dash', 'zsh', 'fish'];
    const pages = [this.context.pages()[0]];
    while (pages.length < shells.length) pages.push(await this.context.newPage());
    await Promise.all(shells.map((shell, i) => lane(shell, pages[i])));
  }

  /**
   * The agent's command `sent` brought a question that shows `shown` (all of it and nothing else when
   * `exact`) and nothing of it was typed before; `meanwhile()` runs while the question is open. The
   * user rejects it: the agent is told so and it is still not typed.
   */
  async rejectAsked(lane, sent, shown, { exact = false, meanwhile = async () => {} } = {}) {
    const { assert } = this.harness;
    assert(sent.asked, `typed with no question: ${textOf(sent.r)}`);
    const question = await lane.approval.getByTestId('mcp-approval-command').textContent();
    assert(exact ? question === shown : question.includes(shown), `question shows ${question}`);
    await meanwhile();
    assert(!(await lane.buffer()).includes(shown), 'typed before the question');
    await lane.page.getByTestId('mcp-approval-reject').click();
    const answer = await sent.answer;
    assert(answer.isError && textOf(answer).startsWith('The user rejected this command.'), textOf(answer));
    await lane.approval.waitFor({ state: 'detached' });
    assert(!(await lane.buffer()).includes(shown), 'the rejected command was typed');
  }

  /** Ends the clients, the browser and the programs, and removes the work folder. */
  async tearDown() {
    for (const c of this.clients) await c.client.close().catch(() => {});
    if (this.context) await this.context.close().catch(() => {});
    for (const app of this.running) await stop(app);
    rmSync(this.work, { recursive: true, force: true });
  }
}
