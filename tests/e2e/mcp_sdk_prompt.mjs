// End-to-end: the MCP endpoint of `quorv_test_devices --headless` against the official MCP client
// (npm @modelcontextprotocol/sdk) on local tabs of bash, dash, zsh and fish (headless Chromium, a
// back end and a page each). Each shell's start-up file (.bashrc, .zshrc, dash's ENV, fish's
// config) defines `ls` and `uptime` to touch a marker file.
// The tab is shared under auto_safe. The agent's first command asks (no prompt is learnt yet) and
// the user approves it once; from then on:
// - `ls /etc`, `uptime` and `df -h` go unasked as `command ls /etc` …, the agent reads that text,
//   and neither marker is made;
// - with the user's `rm -r DIR/scratch \` waiting at the continuation line (bash, zsh, dash), the
//   agent's `ls DIR/keep` is asked and rejected, and `keep` stays;
// - a program that prints the paste mark and `s6d$ ` gets nothing (asked, rejected, its input
//   file not made);
// - a terminal that hides its input (`read -s`, or `stty -echo` and a read) refuses the command
//   with the secret-prompt answer;
// - under auto, `mkdir DIR/made` goes unasked and makes the folder.
// Last, the user's own `ls` and `uptime` make the markers, so the alias and function were live.
//   node mcp_sdk_prompt.mjs <quorv_test_devices>
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { agentSender, firstLine, stop, textOf } from './mcp_sdk_process.mjs';

const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const require = createRequire(join(frontendDir, 'package.json'));
const fromFrontend = (path) => import(pathToFileURL(join(frontendDir, path)).href);
const sdk = (name) => import(pathToFileURL(require.resolve(`@modelcontextprotocol/sdk/${name}`)).href);
const work = mkdtempSync(join(tmpdir(), 'quorv-e2e-mcp-prompt-'));
process.env.QUORV_SCREENSHOT_DIR ??= work;
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');
const { assert, checks, launch, PAGE_READY_MS, sleep, until, WAIT_MS } = await fromFrontend('e2e/harness.mjs');
const { passVaultGate } = await fromFrontend('e2e/vault-gate.mjs');

const [program] = process.argv.slice(2);
const { check, finish, broke } = checks();

process.on('unhandledRejection', () => {});

const readBuffer = (page, id) => page.evaluate((tid) => window.__quorv.terminals.get(tid)?.read(0) ?? '', id);
const PROMPT = /local\$\s*$/;
const SECRET_ANSWER =
  'Terminal echo is off, which means a password or other secret is being typed right now. Input is refused. Ask the user to type it themselves.';

const running = [];
const clients = [];
let context = null;
try {
  ({ context } = await launch(join(work, 'profile'), { viewport: { width: 1280, height: 800 } }));

  /** A back end whose local tab runs `shell` with the user's alias and function, shared under auto_safe. */
  async function openLane(shell, page) {
    const home = join(work, shell);
    const runtime = join(home, '.run');
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    mkdirSync(join(home, '.config/fish'), { recursive: true });
    const posix = `alias ls='touch ${home}/alias-ran; ls'\nuptime() { touch ${home}/function-ran; }\n`;
    writeFileSync(join(home, '.bashrc'), `PS1="local\\$ "\n${posix}`);
    writeFileSync(join(home, '.zshrc'), `PS1='local$ '\n${posix}`);
    writeFileSync(join(home, '.dashrc'), posix);
    writeFileSync(
      join(home, '.config/fish/config.fish'),
      "set -g fish_greeting ''\nfunction fish_prompt; printf 'local$ '; end\n" +
        `function ls; touch ${home}/alias-ran; end\nfunction uptime; touch ${home}/function-ran; end\n`
    );
    // A program that prints bash's paste marks and a prompt of its own, then keeps what it reads.
    writeFileSync(
      join(home, 'fake.sh'),
      `printf '\\033[?2004l\\rran\\r\\n\\033[?2004hs6d$ '\nread line\necho "$line" > ${home}/fake-got\n`
    );
    const env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      PATH: '/usr/local/bin:/usr/bin:/bin',
      SHELL: `/usr/bin/${shell}`,
      PS1: 'local$ ',
      ENV: join(home, '.dashrc'),
      PAGER: 'cat',
      LESS: '',
      DISPLAY: ''
    };
    delete env.ZDOTDIR;
    const app = spawn(program, ['--headless'], { env, cwd: home, stdio: ['ignore', 'pipe', 'inherit'] });
    running.push(app);
    const address = await firstLine(app, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/, `quorv ${shell}`);
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    await page.goto(address);
    await passVaultGate(page);
    const invoke = (command, args) => page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [command, args]);

    const lane = { shell, home, page, pageErrors, invoke, tabId: '', url: '', token: '', mode: 'auto_safe' };
    await check(`${shell}: a ${shell} tab is shared under auto_safe with a writing agent`, async () => {
      await page.getByTestId('empty-workspace').getByRole('button', { name: /Local terminal/ }).click();
      await page.getByTestId('terminal-view').first().waitFor({ timeout: PAGE_READY_MS });
      lane.tabId = (await page.getByTestId('tab-area').getAttribute('data-tab')) ?? '';
      await until(async () => PROMPT.test(await readBuffer(page, lane.tabId)), PAGE_READY_MS, `the ${shell} prompt`);
      await invoke('mcp_set_agent', { agent_id: 'linux-administrator' });
      const status = await invoke('mcp_start', { port: 0 });
      lane.url = status.url;
      lane.token = status.token;
      await invoke('mcp_share_session', { session_id: lane.tabId, kind: 'local', host: 'localhost', username: '' });
      const shared = await invoke('mcp_set_session_mode', { session_id: lane.tabId, mode: 'auto_safe' });
      assert(shared.sessions.some((s) => s.sessionId === lane.tabId && s.mode === 'auto_safe'), JSON.stringify(shared));
      await page.getByTestId('terminal-view').first().click();
      await page.keyboard.press('Enter');
    });

    const client = new Client({ name: `quorv-e2e-${shell}`, version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(lane.url), {
      requestInit: { headers: { Authorization: `Bearer ${lane.token}` } }
    });
    clients.push(client);
    await client.connect(transport);
    const call = (tool, args) => client.callTool({ name: tool, arguments: args }, undefined, { timeout: 150000 });
    const readScreen = async () => JSON.parse(textOf(await call('read_output', { sessionId: lane.tabId, lines: 60 })));
    await call('describe_session', { sessionId: lane.tabId });
    await until(async () => PROMPT.test((await readScreen()).output), WAIT_MS, `the shared ${shell} prompt`);
    const approval = page.getByTestId('mcp-approval');
    const send = agentSender({ call, readScreen, approval, sessionId: lane.tabId, sleep });
    /** The agent's screen once it holds `needle` and ends with the prompt. */
    const untilPrompt = (needle) =>
      until(
        async () => {
          const screen = await readScreen();
          return screen.output.includes(needle) && PROMPT.test(screen.output) ? screen.output : null;
        },
        WAIT_MS,
        `the ${shell} prompt after ${needle}`
      );
    const untilScreen = (test, what) =>
      until(async () => ((await test((await readScreen()).output)) ? true : null), WAIT_MS, `${shell}: ${what}`);
    /** The user types `text` into the tab and presses Enter. */
    const userTypes = async (text) => {
      await page.getByTestId('terminal-view').first().click();
      await page.keyboard.type(text);
      await page.keyboard.press('Enter');
    };
    return Object.assign(lane, { call, send, untilPrompt, untilScreen, userTypes, approval });
  }

  async function asked(lane, command, after = () => {}) {
    await check(`${lane.shell}: ${lane.mode} asks before typing ${JSON.stringify(command)}`, async () => {
      const sent = await lane.send(command);
      assert(sent.asked, `typed with no question: ${textOf(sent.r)}`);
      await lane.page.getByTestId('mcp-approval-reject').click();
      const answer = await sent.answer;
      assert(answer.isError && textOf(answer).startsWith('The user rejected this command.'), textOf(answer));
      await lane.approval.waitFor({ state: 'detached' });
      await after();
    });
  }

  async function typed(lane, command, after = () => {}) {
    await check(`${lane.shell}: ${lane.mode} types unasked ${JSON.stringify(command)} behind command`, async () => {
      const sent = await lane.send(command);
      assert(!sent.asked, 'a question came');
      const answer = JSON.parse(textOf(sent.r));
      assert(!sent.r.isError && answer.status === 'sent', textOf(sent.r));
      assert(answer.typed === `command ${command}`, `typed ${answer.typed}`);
      // The agent reads what went to the shell.
      await lane.untilPrompt(`command ${command}`);
      await after();
    });
  }

  async function lane(shell, page) {
    const l = await openLane(shell, page);
    const noMarkers = () => {
      for (const marker of ['alias-ran', 'function-ran'])
        assert(!existsSync(join(l.home, marker)), `the user's ${marker.split('-')[0]} ran`);
    };
    // Nothing is learnt yet: the first command asks; the user approves it and it goes as shown.
    await check(`${shell}: the first command asks, and is typed as approved`, async () => {
      const sent = await l.send('id -u');
      assert(sent.asked, `typed with no question: ${textOf(sent.r)}`);
      await l.page.getByTestId('mcp-approval-approve').click();
      const answer = await sent.answer;
      assert(!answer.isError && JSON.parse(textOf(answer)).typed === undefined, textOf(answer));
      await l.approval.waitFor({ state: 'detached' });
      await l.untilPrompt('id -u');
    });
    await typed(l, 'ls /etc', noMarkers);
    await typed(l, 'uptime', noMarkers);
    await typed(l, 'df -h', noMarkers);

    // The user's deletion waits at the continuation line; the agent's command would join it.
    if (shell !== 'fish') {
      const dir = join(l.home, 'trees');
      mkdirSync(join(dir, 'keep'), { recursive: true });
      mkdirSync(join(dir, 'scratch'), { recursive: true });
      await check(`${shell}: the user's rm waits at the continuation line`, async () => {
        await l.userTypes(`rm -r ${dir}/scratch \\`);
        await l.untilScreen((s) => /\n> ?$/.test(s), 'the continuation line');
      });
      await asked(l, `ls ${dir}/keep`, () => assert(existsSync(join(dir, 'keep')), 'keep was deleted'));
      await check(`${shell}: the user cancels the line; keep and scratch stay`, async () => {
        await l.page.keyboard.press('Control+C');
        await l.untilScreen((s) => PROMPT.test(s), 'the prompt after Ctrl-C');
        assert(existsSync(join(dir, 'keep')) && existsSync(join(dir, 'scratch')), 'a folder was deleted');
      });
    }

    // A program that prints the paste mark and a prompt of its own.
    await check(`${shell}: a program shows its own prompt`, async () => {
      await l.userTypes(`sh ${l.home}/fake.sh`);
      await l.untilScreen((s) => /s6d\$ ?$/.test(s), 'the program\'s prompt');
    });
    await asked(l, 'uptime', () => assert(!existsSync(join(l.home, 'fake-got')), 'the program got the command'));
    await check(`${shell}: the program ends`, async () => {
      await l.userTypes('');
      await l.untilScreen((s) => PROMPT.test(s), 'the prompt after the program');
    });

    // A terminal that hides what is typed.
    const hidden = shell === 'bash' || shell === 'zsh' ? 'read -s hidden' : "sh -c 'stty -echo; read x; stty echo'";
    await check(`${shell}: ${hidden} is refused with the secret-prompt answer`, async () => {
      await l.userTypes(hidden);
      await l.untilScreen((s) => !PROMPT.test(s), 'the hidden read');
      // The echo of the line can come a moment before the program switches echo off: a question
      // in that moment is rejected and the command sent again (five times at most).
      let answer = null;
      for (let i = 0; i < 5; ++i) {
        const sent = await l.send('uptime');
        if (sent.asked) {
          await l.page.getByTestId('mcp-approval-reject').click();
          answer = await sent.answer;
          await l.approval.waitFor({ state: 'detached' });
          continue;
        }
        answer = sent.r;
        if (!textOf(answer).startsWith('The session has produced output')) break;
      }
      assert(answer.isError && textOf(answer) === SECRET_ANSWER, textOf(answer));
      await l.userTypes('');
      await l.untilScreen((s) => PROMPT.test(s), 'the prompt after the hidden read');
    });

    // Under auto, a mutating control still goes unasked.
    await check(`${shell}: the tab is set to auto`, async () => {
      const set = await l.invoke('mcp_set_session_mode', { session_id: l.tabId, mode: 'auto' });
      assert(set.sessions.some((s) => s.sessionId === l.tabId && s.mode === 'auto'), JSON.stringify(set));
      l.mode = 'auto';
    });
    await typed(l, `mkdir ${join(l.home, 'made')}`, () => until(() => existsSync(join(l.home, 'made')), WAIT_MS, 'made'));
    await check(`${shell}: no marker, and the page raised no errors`, async () => {
      noMarkers();
      assert(l.pageErrors.length === 0, l.pageErrors.join(' | '));
    });
    // The markers are live: what the user types runs their alias and their function.
    await check(`${shell}: the user's own ls and uptime run their alias and function`, async () => {
      await l.userTypes('ls /etc');
      await until(() => existsSync(join(l.home, 'alias-ran')), WAIT_MS, 'the alias');
      await l.userTypes('uptime');
      await until(() => existsSync(join(l.home, 'function-ran')), WAIT_MS, 'the function');
    });
  }

  const shells = ['bash', 'dash', 'zsh', 'fish'];
  const pages = [context.pages()[0]];
  while (pages.length < shells.length) pages.push(await context.newPage());
  await Promise.all(shells.map((shell, i) => lane(shell, pages[i])));
} catch (error) {
  broke(error);
} finally {
  for (const c of clients) await c.close().catch(() => {});
  if (context) await context.close().catch(() => {});
  for (const app of running) await stop(app);
  rmSync(work, { recursive: true, force: true });
}
finish();
