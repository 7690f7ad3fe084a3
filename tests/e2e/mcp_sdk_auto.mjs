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
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { textOf } from './mcp_sdk_process.mjs';
import { setUp } from './mcp_sdk_lanes.mjs';

const rig = await setUp('mcp-auto');
const { check, finish, broke } = rig;
const { assert, shot, sleep, until, WAIT_MS } = rig.harness;

const [program] = process.argv.slice(2);

const PATH = '/usr/local/bin:/usr/bin:/bin';
const run = (file, args, cwd) => execFileSync(file, args, { cwd, env: { PATH, HOME: cwd }, stdio: 'pipe' }).toString();

try {
  await rig.launch();

  /** A back end whose local tab runs `shell`, shared under auto with a writing agent. */
  const openLane = (shell, page) =>
    rig.shellLane(program, shell, page, {
      mode: 'auto',
      client: `quorv-e2e-auto-${shell}`,
      env: { PATH, GIT_PAGER: 'cat' }
    });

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
        await rig.rejectAsked(l, sent, command, {
          meanwhile: async () => {
            const badge = (await l.approval.getByTestId('mcp-approval-danger').textContent()).trim();
            assert(badge === danger, `the question says ${badge}`);
            if (screenshot) {
              // A page behind the others draws nothing until it is brought to the front.
              await l.page.bringToFront();
              await l.approval.getByTestId('mcp-approval-danger').waitFor({ state: 'visible' });
              await sleep(400);
              await shot(l.page, screenshot);
            }
          }
        });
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
    await rig.approveFirst(l, shell);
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

  await rig.inEveryShell(lane);
} catch (error) {
  broke(error);
} finally {
  await rig.tearDown();
}
finish();
