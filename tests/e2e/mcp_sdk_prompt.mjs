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
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { textOf } from './mcp_sdk_process.mjs';
import { PROMPT, setUp } from './mcp_sdk_lanes.mjs';

const rig = await setUp('mcp-prompt');
const { check, finish, broke } = rig;
const { assert, until, WAIT_MS } = rig.harness;

const [program] = process.argv.slice(2);

const SECRET_ANSWER =
  'Terminal echo is off, which means a password or other secret is being typed right now. Input is refused. Ask the user to type it themselves.';

try {
  await rig.launch();

  /** A back end whose local tab runs `shell` with the user's alias and function, shared under auto_safe. */
  function openLane(shell, page) {
    const home = join(rig.work, shell);
    const posix = `alias ls='touch ${home}/alias-ran; ls'\nuptime() { touch ${home}/function-ran; }\n`;
    return rig.shellLane(program, shell, page, {
      mode: 'auto_safe',
      client: `quorv-e2e-${shell}`,
      posix,
      fish: `function ls; touch ${home}/alias-ran; end\nfunction uptime; touch ${home}/function-ran; end\n`,
      env: { ENV: join(home, '.dashrc') },
      files: () => {
        writeFileSync(join(home, '.dashrc'), posix);
        // A program that prints bash's paste marks and a prompt of its own, then keeps what it reads.
        writeFileSync(
          join(home, 'fake.sh'),
          `printf '\\033[?2004l\\rran\\r\\n\\033[?2004hs6d$ '\nread line\necho "$line" > ${home}/fake-got\n`
        );
      }
    });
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

  await rig.inEveryShell(lane);
} catch (error) {
  broke(error);
} finally {
  await rig.tearDown();
}
finish();
