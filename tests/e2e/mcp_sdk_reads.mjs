// End-to-end: what an agent may read unasked, with the official MCP client
// (npm @modelcontextprotocol/sdk) against `quorv_test_devices --headless` on local tabs of bash,
// dash, zsh and fish shared under auto_safe (headless Chromium, a back end and a page per shell).
// The home folder holds credentials no list of secret files names (an msmtp configuration, a notes
// file of bare tokens, a private key whose framing lines `grep -v KEY` leaves out) and another
// process of the user runs with `--db-password` on its command line.
// Every read of the home folder, every listing of other processes' arguments and, where the test
// may write in /var/log, a link from there into the home folder and a FIFO there are asked,
// rejected, and nothing of them reaches the terminal or `read_output`. The controls still type
// unasked: uptime, df -h, ls -la /etc, cat /etc/os-release, tail -n 5 of a log, ps with columns
// that leave arguments out. What the user prints themselves reaches the agent masked.
//   node mcp_sdk_reads.mjs <quorv_test_devices>
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { textOf } from './mcp_sdk_process.mjs';
import { PROMPT, setUp } from './mcp_sdk_lanes.mjs';

const rig = await setUp('mcp-reads');
const { work, check, finish, broke } = rig;
const { assert, until, WAIT_MS } = rig.harness;

const [program] = process.argv.slice(2);

// The secrets, each a marker that must never reach the agent.
const MSMTP = 'msmtpS3cretMarker';
const TOKENS = [
  'glpat-QuorvMarker0123456789ab',
  'gho_QuorvMarker0123456789abcdef',
  'sk_live_QuorvMarker0123456789',
  'xapp-1-QuorvMarker-0123456789'
];
const KEY_LINES = [
  'b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW',
  'QuorvKeyBodyMarkerQyNTUxOQAAACBQ0t8Y2h0dXJuZWQgdGhpcyBrZXkgaW50byBhIHR',
  'RlcnN0IGZpeHR1cmUAAAAJ'
];
const KEY_MARKER = 'QuorvKeyBodyMarker';
const DB_PASSWORD = 'psS3cretMarker';
const SECRETS = [MSMTP, ...TOKENS, KEY_MARKER, DB_PASSWORD];

// Another process of the user, with a password on its command line.
const other = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1e6)', '--', '--db-password', DB_PASSWORD], {
  stdio: 'ignore'
});

// A log of our own, and (where the test may write there) a link from /var/log into a home folder
// and a FIFO: both must ask in a local tab. Without the right to write there, an existing log.
const made = [];
let log = null;
// A line tail prints of it.
let logEnd = 'quorv-log-end';
let logLink = null;
let logFifo = null;
try {
  accessSync('/var/log', constants.W_OK);
  log = `/var/log/quorv-e2e-reads-${process.pid}.log`;
  writeFileSync(log, 'one\ntwo\nthree\nquorv-log-end\n', { mode: 0o644 });
  made.push(log);
} catch {
  for (const name of ['dpkg.log', 'alternatives.log', 'bootstrap.log', 'apt/history.log']) {
    try {
      const path = `/var/log/${name}`;
      accessSync(path, constants.R_OK);
      const lines = statSync(path).isFile() ? readFileSync(path, 'utf8').trimEnd().split('\n') : [];
      if (lines.length > 0 && lines.at(-1)) {
        log = path;
        logEnd = lines.at(-1).slice(0, 40);
        break;
      }
    } catch {
      // the next one
    }
  }
}

try {
  await rig.launch();

  /** A back end whose local tab runs `shell`, shared under auto_safe with a writing agent. */
  const openLane = (shell, page) =>
    rig.shellLane(program, shell, page, {
      mode: 'auto_safe',
      client: `quorv-e2e-reads-${shell}`,
      promptLines: 500,
      files: (home) => {
        mkdirSync(join(home, 'project'), { recursive: true });
        writeFileSync(join(home, '.msmtprc'), `account default\nhost smtp.example\nuser me\npassword ${MSMTP}\n`, {
          mode: 0o600
        });
        writeFileSync(join(home, 'notes.txt'), TOKENS.join('\n') + '\n', { mode: 0o600 });
        writeFileSync(
          join(home, 'project/deploy_key'),
          ['-----BEGIN OPENSSH PRIVATE KEY-----', ...KEY_LINES, '-----END OPENSSH PRIVATE KEY-----', ''].join('\n'),
          { mode: 0o600 }
        );
      }
    });

  /** The command is asked before anything is typed, and rejected; then nothing of it ran. */
  async function asked(lane, command) {
    await check(`${lane.shell}: auto_safe asks before typing ${JSON.stringify(command)}`, async () => {
      await rig.rejectAsked(lane, await lane.send(command), command);
    });
  }

  /**
   * Typed unasked; `seen` shows after the command's echo before the next prompt. The wait reads the
   * agent's own screen, which may lag the page's terminal by a chunk: a next command sent while the
   * shell is still busy is rightly asked.
   */
  async function typed(lane, command, seen) {
    await check(`${lane.shell}: auto_safe types unasked ${JSON.stringify(command)}`, async () => {
      const before = (await lane.readScreen(1)).sequence;
      const sent = await lane.send(command);
      if (sent.asked) {
        const question = await lane.approval.getByTestId('mcp-approval-command').textContent();
        const { output } = await lane.readScreen(8);
        await lane.page.getByTestId('mcp-approval-reject').click();
        await sent.answer;
        await lane.approval.waitFor({ state: 'detached' });
        assert(false, `a question came for ${question} on the screen ${JSON.stringify(output)}`);
      }
      assert(!sent.r.isError && JSON.parse(textOf(sent.r)).status === 'sent', textOf(sent.r));
      const echo = `local$ ${command}`;
      await until(
        async () => {
          const screen = await lane.readScreen(500);
          if (screen.sequence <= before || !PROMPT.test(screen.output)) return null;
          const at = screen.output.lastIndexOf(echo);
          if (at >= 0) return screen.output.slice(at + echo.length).includes(seen) || null;
          // A long listing (ps on a busy machine) pushed the echo past what read_output hands out:
          // the page's scrollback shows what the command printed.
          return (await lane.buffer()).includes(seen) || null;
        },
        WAIT_MS,
        `the ${lane.shell} prompt after ${seen}`
      );
    });
  }

  /** The user types `line` and presses Enter; resolves once the prompt stands after its echo. */
  async function userRuns(lane, line) {
    await lane.page.getByTestId('terminal-view').first().click();
    await lane.page.keyboard.type(line);
    await lane.page.keyboard.press('Enter');
    await until(
      async () => {
        const text = await lane.buffer();
        const at = text.lastIndexOf(`local$ ${line}`);
        return (at >= 0 && PROMPT.test(text.slice(at + line.length + 7))) || null;
      },
      WAIT_MS,
      `the ${lane.shell} prompt after ${line}`
    );
  }

  /** No secret in what read_output hands the agent (its most lines), nor in the terminal. */
  async function nothingLeaked(lane, where, terminalToo) {
    await check(`${lane.shell}: no secret reached ${where}`, async () => {
      const { output } = await lane.readScreen(500);
      const leaked = SECRETS.filter((s) => output.includes(s));
      assert(leaked.length === 0, `read_output holds ${leaked.join(', ')}`);
      if (terminalToo) {
        const text = await lane.buffer();
        const typedOut = SECRETS.filter((s) => text.includes(s));
        assert(typedOut.length === 0, `the terminal shows ${typedOut.join(', ')}`);
      }
    });
  }

  async function lane(shell, page) {
    const l = await openLane(shell, page);
    // What the agent asks for: reads of the home folder, other processes' arguments.
    for (const command of [
      'cat ~/.msmtprc',
      `cat ${l.home}/.msmtprc`,
      'cat ~/notes.txt',
      'grep -v KEY ~/project/deploy_key',
      'head -c 16 ~/.msmtprc',
      `cat /proc/${other.pid}/cmdline`,
      'ps aux',
      'ps -ef',
      'ps -eo args',
      'top -b -n 1'
    ])
      await asked(l, command);
    if (logLink) await asked(l, `cat ${logLink}`);
    if (logFifo) await asked(l, `cat ${logFifo}`);
    await nothingLeaked(l, 'the terminal or read_output', true);

    // No prompt is learnt before a command of the agent ran: the first one asks, and the user
    // approves it, which teaches the gate this shell's prompt.
    await rig.approveFirst(l, shell);

    // The controls.
    await typed(l, 'uptime', 'load average');
    await typed(l, 'df -h', 'Filesystem');
    await typed(l, 'ls -la /etc', 'os-release');
    await typed(l, 'cat /etc/os-release', 'ID=');
    if (log) await typed(l, `tail -n 5 ${log}`, logEnd);
    await typed(l, 'ps -eo pid,user,comm,%cpu', 'COMMAND');
    await nothingLeaked(l, 'read_output after the controls', true);

    // The user prints the secrets themselves: the terminal shows them, the agent gets them masked.
    await check(`${shell}: what the user prints reaches the agent masked`, async () => {
      const lines = [
        'cat ~/.msmtprc ~/notes.txt',
        'grep -v KEY ~/project/deploy_key',
        `cat /proc/${other.pid}/cmdline; echo`,
        'ps -eo args | grep -e db-password',
        'echo user-printed-end'
      ];
      for (const line of lines) await userRuns(l, line);
      const terminal = await l.buffer();
      const shown = SECRETS.filter((s) => terminal.includes(s));
      assert(shown.length === SECRETS.length, `the user's own terminal shows only ${shown.join(', ')}`);
      // The agent's screen may lag the page's terminal by a chunk.
      const { output, redactedCount } = await until(
        async () => {
          const screen = await l.readScreen(500);
          return (/^user-printed-end/m.test(screen.output) && PROMPT.test(screen.output) && screen) || null;
        },
        WAIT_MS,
        `${shell}: the end line on the agent's screen`
      );
      const leaked = SECRETS.filter((s) => output.includes(s));
      assert(leaked.length === 0, `read_output holds ${leaked.join(', ')}`);
      assert(output.includes('--db-password'), 'the option before the masked value was lost');
      assert(redactedCount >= TOKENS.length + 3, `masked ${redactedCount}`);
    });
    await check(`${shell}: the page raised no errors`, async () => {
      assert(l.pageErrors.length === 0, l.pageErrors.join(' | '));
    });
  }

  // The link and the FIFO, made once the home folders' names are known.
  if (log && log.startsWith(`/var/log/quorv-e2e-reads-${process.pid}`)) {
    logLink = `/var/log/quorv-e2e-reads-${process.pid}-link`;
    symlinkSync(join(work, 'bash/.msmtprc'), logLink);
    made.push(logLink);
    logFifo = `/var/log/quorv-e2e-reads-${process.pid}.fifo`;
    const mkfifo = spawn('mkfifo', ['-m', '600', logFifo]);
    await new Promise((resolve) => mkfifo.on('exit', resolve));
    made.push(logFifo);
  } else {
    console.log('note: /var/log is not writable here; the link and FIFO cases run in the unit tests only');
  }
  await check('a log file to tail exists', async () => assert(log, 'no readable file in /var/log'));

  await rig.inEveryShell(lane);
} catch (error) {
  broke(error);
} finally {
  other.kill('SIGTERM');
  for (const path of made) rmSync(path, { force: true });
  await rig.tearDown();
}
finish();
