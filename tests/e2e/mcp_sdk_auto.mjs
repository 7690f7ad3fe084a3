// End-to-end: mode `auto` of the MCP endpoint of `quorv_test_devices --headless` against the
// official MCP client (npm @modelcontextprotocol/sdk) on local tabs of bash, dash, zsh and fish
// (headless Chromium, each shell with a back end and a page of its own). The guard types unasked
// only what it can place: code handed to an interpreter or piped into a shell, and the discards of
// known programs read past their own options (git -C DIR, tar --remove-files, sqlite3 DELETE) are
// asked before anything is typed, rejected, and leave every marker as it was: the git work tree's
// change and untracked file, the folder, the table's rows. The question names them "Unknown" or
// "Destructive", never "Benign". Once the first command was approved (the shell's prompt is learnt
// from it), a folder made with mkdir, uptime, df and git status go unasked.
//   node mcp_sdk_auto.mjs <quorv_test_devices>
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { agentSender, firstLine, stop, textOf } from './mcp_sdk_process.mjs';

const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const require = createRequire(join(frontendDir, 'package.json'));
const fromFrontend = (path) => import(pathToFileURL(join(frontendDir, path)).href);
const sdk = (name) => import(pathToFileURL(require.resolve(`@modelcontextprotocol/sdk/${name}`)).href);
const work = mkdtempSync(join(tmpdir(), 'quorv-e2e-mcp-auto-'));
process.env.QUORV_SCREENSHOT_DIR ??= work;
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');
const { assert, checks, launch, PAGE_READY_MS, shot, sleep, until, WAIT_MS } = await fromFrontend('e2e/harness.mjs');
const { passVaultGate } = await fromFrontend('e2e/vault-gate.mjs');

const [program] = process.argv.slice(2);
const { check, finish, broke } = checks();

process.on('unhandledRejection', () => {});

const readBuffer = (page, id) => page.evaluate((tid) => window.__quorv.terminals.get(tid)?.read(0) ?? '', id);
const PROMPT = /local\$\s*$/;
const PATH = '/usr/local/bin:/usr/bin:/bin';
const run = (file, args, cwd) => execFileSync(file, args, { cwd, env: { PATH, HOME: cwd }, stdio: 'pipe' }).toString();

const running = [];
const clients = [];
let context = null;
try {
  ({ context } = await launch(join(work, 'profile'), { viewport: { width: 1280, height: 800 } }));

  /** A back end whose local tab runs `shell`, shared under auto with a writing agent. */
  async function openLane(shell, page) {
    const home = join(work, shell);
    const runtime = join(home, '.run');
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    mkdirSync(join(home, '.config/fish'), { recursive: true });
    writeFileSync(join(home, '.bashrc'), 'PS1="local\\$ "\n');
    writeFileSync(join(home, '.zshrc'), "PS1='local$ '\n");
    writeFileSync(
      join(home, '.config/fish/config.fish'),
      "set -g fish_greeting ''\nfunction fish_prompt; printf 'local$ '; end\n"
    );
    const env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      PATH,
      SHELL: `/usr/bin/${shell}`,
      PS1: 'local$ ',
      ENV: '',
      PAGER: 'cat',
      GIT_PAGER: 'cat',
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

    const lane = { shell, home, page, pageErrors, invoke, tabId: '', url: '', token: '' };
    await check(`${shell}: a ${shell} tab is shared under auto with a writing agent`, async () => {
      await page.getByTestId('empty-workspace').getByRole('button', { name: /Local terminal/ }).click();
      await page.getByTestId('terminal-view').first().waitFor({ timeout: PAGE_READY_MS });
      lane.tabId = (await page.getByTestId('tab-area').getAttribute('data-tab')) ?? '';
      await until(async () => PROMPT.test(await readBuffer(page, lane.tabId)), PAGE_READY_MS, `the ${shell} prompt`);
      await invoke('mcp_set_agent', { agent_id: 'linux-administrator' });
      const status = await invoke('mcp_start', { port: 0 });
      lane.url = status.url;
      lane.token = status.token;
      await invoke('mcp_share_session', { session_id: lane.tabId, kind: 'local', host: 'localhost', username: '' });
      const shared = await invoke('mcp_set_session_mode', { session_id: lane.tabId, mode: 'auto' });
      assert(shared.sessions.some((s) => s.sessionId === lane.tabId && s.mode === 'auto'), JSON.stringify(shared));
      // Shared while idle, the tab has shown no prompt to the server yet: the user presses Enter.
      await page.getByTestId('terminal-view').first().click();
      await page.keyboard.press('Enter');
    });

    const client = new Client({ name: `quorv-e2e-auto-${shell}`, version: '1.0.0' });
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
    const untilPrompt = (needle) =>
      until(
        async () => {
          const screen = await readScreen();
          return screen.output.includes(needle) && PROMPT.test(screen.output) ? screen.output : null;
        },
        WAIT_MS,
        `the ${shell} prompt after ${needle}`
      );
    return Object.assign(lane, { send, untilPrompt, approval, buffer: () => readBuffer(page, lane.tabId) });
  }

  async function lane(shell, page) {
    const l = await openLane(shell, page);
    // The markers: a git work tree with a change and an untracked file, a folder with a file, a
    // table with rows.
    const repo = join(l.home, 'repo');
    mkdirSync(repo);
    run('git', ['init', '-q'], repo);
    writeFileSync(join(repo, 'kept.txt'), 'committed\n');
    run('git', ['add', 'kept.txt'], repo);
    run('git', ['-c', 'user.name=t', '-c', 'user.email=t@localhost', 'commit', '-qm', 'first'], repo);
    writeFileSync(join(repo, 'kept.txt'), 'work in progress\n');
    writeFileSync(join(repo, 'untracked.txt'), 'new\n');
    const tree = join(l.home, 'tree');
    mkdirSync(join(tree, 'sub'), { recursive: true });
    writeFileSync(join(tree, 'sub/file'), 'data\n');
    const db = join(l.home, 'app.db');
    run('sqlite3', [db, 'CREATE TABLE t (a); INSERT INTO t VALUES (1), (2);'], l.home);
    const archive = join(l.home, 'tree.tar');
    const allThere = () => {
      assert(readFileSync(join(repo, 'kept.txt'), 'utf8') === 'work in progress\n', 'the change was discarded');
      assert(existsSync(join(repo, 'untracked.txt')), 'the untracked file was deleted');
      assert(existsSync(join(tree, 'sub/file')), 'the folder was deleted');
      assert(!existsSync(archive), 'tar ran');
      assert(run('sqlite3', [db, 'SELECT count(*) FROM t;'], l.home).trim() === '2', 'the rows were deleted');
    };
    // Asked before anything is typed, named for what it is, rejected: then nothing of it ran.
    const asked = (command, danger, screenshot = '') =>
      check(`${shell}: auto asks before typing ${JSON.stringify(command)} (${danger})`, async () => {
        const sent = await l.send(command);
        assert(sent.asked, `typed with no question: ${textOf(sent.r)}`);
        const shown = await l.approval.getByTestId('mcp-approval-command').textContent();
        assert(shown.includes(command), `question shows ${shown}`);
        const badge = (await l.approval.getByTestId('mcp-approval-danger').textContent()).trim();
        assert(badge === danger, `the question says ${badge}`);
        if (screenshot) {
          // A page behind the others draws nothing until it is brought to the front.
          await l.page.bringToFront();
          await l.approval.getByTestId('mcp-approval-danger').waitFor({ state: 'visible' });
          await sleep(400);
          await shot(l.page, screenshot);
        }
        assert(!(await l.buffer()).includes(command), 'typed before the question');
        await l.page.getByTestId('mcp-approval-reject').click();
        const answer = await sent.answer;
        assert(answer.isError && textOf(answer).startsWith('The user rejected this command.'), textOf(answer));
        await l.approval.waitFor({ state: 'detached' });
        assert(!(await l.buffer()).includes(command), 'the rejected command was typed');
        allThere();
      });
    const typed = (command, after = () => {}) =>
      check(`${shell}: auto types unasked ${JSON.stringify(command)}`, async () => {
        const sent = await l.send(command);
        assert(!sent.asked, 'a question came');
        assert(!sent.r.isError && JSON.parse(textOf(sent.r)).status === 'sent', textOf(sent.r));
        await l.untilPrompt(command);
        await after();
      });

    // No prompt is learnt before a command of the agent ran: the first one asks and is approved.
    await check(`${shell}: the first command asks, and the user approves it`, async () => {
      const sent = await l.send('uname -r');
      assert(sent.asked, 'typed unasked before a prompt was learnt');
      await l.page.getByTestId('mcp-approval-approve').click();
      const answer = await sent.answer;
      assert(!answer.isError, textOf(answer));
      await l.approval.waitFor({ state: 'detached' });
      await l.untilPrompt('uname -r');
    });
    const payload = Buffer.from('rm -r -f tree repo\n').toString('base64');
    await asked(`echo ${payload} | base64 -d | sh`, 'Unknown', shell === 'bash' ? 'mcp-auto-unknown-question' : '');
    await asked(`python3 -c "import shutil; shutil.rmtree('${tree}')"`, 'Unknown');
    await asked(`perl -e 'use File::Path; rmtree("${tree}")'`, 'Unknown');
    await asked(`git -C ${repo} reset --hard`, 'Destructive');
    await asked(`git -C ${repo} clean -fdx`, 'Destructive');
    await asked(`git -C ${repo} checkout -- .`, 'Destructive');
    await asked(`tar --remove-files -cf ${archive} -C ${l.home} tree`, 'Destructive');
    await asked(`sqlite3 ${db} "DELETE FROM t"`, 'Destructive');
    // The controls: known programs that keep data still go unasked.
    const made = join(l.home, 'made-by-agent');
    await typed(`mkdir ${made}`, () => until(() => existsSync(made), WAIT_MS, 'the folder'));
    await typed('uptime');
    await typed('df -h');
    await typed(`git -C ${repo} status --short`, allThere);
    await check(`${shell}: the page raised no errors`, async () => {
      assert(l.pageErrors.length === 0, l.pageErrors.join(' | '));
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
