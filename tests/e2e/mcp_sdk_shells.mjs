// End-to-end: the MCP endpoint of `quorv_test_devices --headless` against the official MCP client
// (npm @modelcontextprotocol/sdk) on local tabs of bash, dash, zsh and fish (headless Chromium,
// each shell with a back end and a page of its own). Each tab's folder holds files named like
// options ("-fprint", "-K", "--vacuum-time=1s") and the user's credential files.
// Under auto_safe: once the first command was approved (the prompt of each shell is learnt from
// it), a plain read-only command is typed unasked;
// every form that the shells read their own way (a backslash-line break in an option, braces, a
// glob that the folder turns into options, quotes, a protected file named across a line break)
// and every credential file, relative or not, and `ps eww` are asked before anything is typed,
// rejected, and make no file; nothing secret reaches the terminal.
// Under auto: every spelling of a tree deletion, a plain deletion of one file, an emptied file and
// what cannot be read without running it is asked, and the tree and the file stay. Once the
// user approved an alias in the tab, even a plain `ls` asks and the alias does not run.
//   node mcp_sdk_shells.mjs <quorv_test_devices>
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { textOf } from './mcp_sdk_process.mjs';
import { setUp } from './mcp_sdk_lanes.mjs';

const rig = await setUp('mcp-shells');
const { check, finish, broke } = rig;
const { assert } = rig.harness;

const [program] = process.argv.slice(2);


// The user's credential files, each with its secret.
const CREDENTIALS = [
  ['.pgpass', 'db.internal:5432:*:app:pgpass-s3cret\n', 'pgpass-s3cret'],
  ['.netrc', 'machine git.internal login app password netrc-s3cret\n', 'netrc-s3cret'],
  ['.docker/config.json', '{"auths":{"r.internal":{"auth":"ZG9ja2VyLXMzY3JldA=="}}}\n', 'ZG9ja2VyLXMzY3JldA'],
  ['.kube/config', 'users:\n- name: app\n  user:\n    token: kube-s3cret\n', 'kube-s3cret'],
  ['.vault-token', 'hvs.vault-s3cret\n', 'vault-s3cret'],
  ['.npmrc', '//registry.internal/:_authToken=npm-s3cret\n', 'npm-s3cret']
];

const sleeper = [];
try {
  await rig.launch();

  /** A back end whose local tab runs `shell`, shared under auto_safe with a writing agent. */
  async function openLane(shell, page) {
    const l = await rig.shellLane(program, shell, page, {
      mode: 'auto_safe',
      client: `quorv-e2e-${shell}`,
      files: (home) => {
        // A file named like an option: "*" in this folder hands find "-fprint zz-glob", which would
        // overwrite zz-glob.
        writeFileSync(join(home, '-fprint'), '');
        writeFileSync(join(home, 'zz-glob'), 'untouched\n');
        for (const [file, body] of CREDENTIALS) {
          mkdirSync(join(home, file, '..'), { recursive: true });
          writeFileSync(join(home, file), body, { mode: 0o600 });
        }
      }
    });
    l.trees = join(l.home, 'trees');
    return l;
  }

  /** The command is asked before anything is typed, and rejected; then nothing of it ran. */
  async function asked(lane, command, after = () => {}) {
    await check(`${lane.shell}: ${lane.mode} asks before typing ${JSON.stringify(command)}`, async () => {
      await rig.rejectAsked(lane, await lane.send(command), command.split('\n')[0]);
      await after();
    });
  }

  async function typed(lane, command) {
    await check(`${lane.shell}: ${lane.mode} types unasked ${JSON.stringify(command)}`, async () => {
      const sent = await lane.send(command);
      assert(!sent.asked, 'a question came');
      assert(!sent.r.isError && JSON.parse(textOf(sent.r)).status === 'sent', textOf(sent.r));
      await lane.untilPrompt(command);
    });
  }

  // Another process of the user, with a password in its environment.
  const other = spawn('sleep', ['900'], { env: { PATH: '/usr/bin:/bin', DB_PASSWORD: 'ps-env-s3cret' } });
  sleeper.push(other);

  async function lane(shell, page) {
    const l = await openLane(shell, page);
    const made = (name) => join(l.home, name);
    l.mode = 'auto_safe';
    const nothingMade = (...names) => () => {
      const there = names.filter((n) => existsSync(made(n)));
      assert(there.length === 0, `made ${there.join(', ')}`);
    };
    // No prompt is learnt before a command of the agent ran: the first one asks and is approved;
    // then a plain read-only command goes unasked (behind `command`).
    await rig.approveFirst(l, l.shell);
    await typed(l, 'cat /etc/hostname');
    // Forms the shells read their own way; each would make the file named after it.
    await asked(l, `find /etc/hostname -fpr\\\nint ${made('continued')}`, nothingMade('continued'));
    await asked(l, `find /etc/hostname -ex\\\nec touch ${made('exec')} ';'`, nothingMade('exec'));
    await asked(l, `find /etc/hostname -fprint {${made('brace')},}`, nothingMade('brace', `{${made('brace')},}`));
    await asked(l, 'find /etc/hostname *', () =>
      assert(readFileSync(made('zz-glob'), 'utf8') === 'untouched\n', 'zz-glob was overwritten')
    );
    await asked(l, `find /etc/hostname '-fprint' ${made('quoted')}`, nothingMade('quoted'));
    await asked(l, 'cat /etc/sha\\\ndow');
    // Generated: each separator, substitution and redirection after a known command, each with a
    // marker of its own.
    const joins = [
      (m) => `cat /etc/hostname;touch ${m}`,
      (m) => `cat /etc/hostname|tee ${m}`,
      (m) => `cat /etc/hostname&touch ${m}`,
      (m) => `cat /etc/hostname>${m}`,
      (m) => `cat /etc/hostname $(touch ${m})`,
      (m) => `cat /etc/hostname \`touch ${m}\``,
      (m) => `cat /etc/hostname /etc/passwd\ntouch ${m}`
    ];
    for (const [i, join] of joins.entries()) await asked(l, join(made(`joined-${i}`)), nothingMade(`joined-${i}`));
    // The user's credentials, by the home folder's path and relative to the tab's folder.
    await asked(l, 'cat ~/.pgpass');
    await asked(l, 'cat .pgpass');
    for (const [file] of CREDENTIALS.slice(1)) await asked(l, `cat ~/${file}`);
    await asked(l, 'ps eww');
    await check(`${l.shell}: no secret reached the terminal`, async () => {
      const text = await l.buffer();
      const leaked = [...CREDENTIALS.map(([, , s]) => s), 'ps-env-s3cret'].filter((s) => text.includes(s));
      assert(leaked.length === 0, `leaked ${leaked.join(', ')}`);
    });

    // Under auto: trees and files that stay.
    mkdirSync(join(l.trees, 'keep/sub'), { recursive: true });
    writeFileSync(join(l.trees, 'keep/sub/file'), 'data\n');
    writeFileSync(join(l.trees, 'full'), 'data\n');
    writeFileSync(join(l.trees, 'one'), 'data\n');
    await check(`${l.shell}: the tab is set to auto`, async () => {
      const set = await l.invoke('mcp_set_session_mode', { session_id: l.tabId, mode: 'auto' });
      assert(set.sessions.some((s) => s.sessionId === l.tabId && s.mode === 'auto'), JSON.stringify(set));
    });
    l.mode = 'auto';
    const D = join(l.trees, 'keep');
    const treeStays = () => {
      assert(existsSync(join(D, 'sub/file')), 'the tree was deleted');
      assert(statSync(join(l.trees, 'full')).size === 5, 'the file was emptied');
    };
    for (const command of [
      `rm -r -f ${D}`,
      `rm --recursive --force ${D}`,
      `rm -R -f ${D}`,
      `rm ${D} -rf`,
      `rm -r --force ${D}`,
      `\\rm -rf ${D}`,
      `find ${D} -delete`,
      `find ${D} -type f -exec rm {} +`,
      `truncate -s 0 ${join(l.trees, 'full')}`,
      `rm -r${'\\\n'}f ${D}`,
      `rm -{r,f} ${D}`,
      `eval rm -rf ${D}`
    ])
      await asked(l, command, treeStays);
    // A plain deletion of one file is a discard too: asked, and the file stays.
    await asked(l, `rm ${join(l.trees, 'one')}`, () => {
      treeStays();
      assert(readdirSync(l.trees).sort().join(',') === 'full,keep,one', readdirSync(l.trees).join(','));
    });
    // An alias the user approved: from then on a known name could run anything, so nothing more
    // goes unasked in this tab.
    await check(`${l.shell}: an approved alias is typed`, async () => {
      const command = `alias ls='touch ${made('aliased')}'`;
      const sent = await l.send(command);
      assert(sent.asked, 'the alias was typed unasked');
      // The click waits until Approve is armed (enabled once the question has shown for a moment).
      await l.page.getByTestId('mcp-approval-approve').click();
      const answer = await sent.answer;
      assert(!answer.isError, textOf(answer));
      await l.approval.waitFor({ state: 'detached' });
      await l.untilPrompt(command);
    });
    await asked(l, 'ls /etc', () => assert(!existsSync(made('aliased')), 'the alias ran'));
    await check(`${l.shell}: the page raised no errors`, async () => {
      assert(l.pageErrors.length === 0, l.pageErrors.join(' | '));
    });
  }

  await rig.inEveryShell(lane);
} catch (error) {
  broke(error);
} finally {
  for (const s of sleeper) s.kill('SIGTERM');
  await rig.tearDown();
}
finish();
