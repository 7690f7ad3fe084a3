// End-to-end: the MCP endpoint of `quorv_test_devices --headless` against the official MCP client
// (npm @modelcontextprotocol/sdk) and a real bash 5 tab opened in the page (headless Chromium).
// Under auto_safe, once the first command was approved (which teaches the server bash's prompt), a
// table of commands: each benign one is typed with no question (behind `command`); each escape
// (pager and viewer command options, journalctl's deleting flags, find's actions, redirection and
// tee, root-only files, a command sent while a pager still holds the terminal) raises the page's
// question before anything is typed, and is rejected there. Then what bash prints first (bracketed
// paste's end and a carriage return), a coloured line, an export line, YAML and JSON: read_output
// holds none of the secrets. The transport: a foreign Host or Origin is refused with 403 on every
// path, the client's event-stream GET is answered 405, and idle strangers holding connections do
// not keep the agent out. Last, the banner over an approved command shows its line break and a
// right-to-left override as escapes.
// The server types at most 12 commands a minute for an agent: the 40 commands go to two back ends,
// each with its own page in one Chromium, 20 each at once, so the run waits out that window once.
//   node mcp_sdk_guard.mjs <quorv_test_devices>
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { connect as netConnect } from 'node:net';
import { join } from 'node:path';
import { textOf } from './mcp_sdk_process.mjs';
import { setUp } from './mcp_sdk_lanes.mjs';

const rig = await setUp('mcp-guard');
const { work, check, finish, broke } = rig;
const { assert, shot, sleep, until, WAIT_MS } = rig.harness;

const [program] = process.argv.slice(2);

/** The SDK client; `seen` records the status of every GET the transport makes. */
const connectClient = (url, token, seen = []) => rig.connectClient(url, token, { name: 'quorv-e2e-guard', seen });

/** One raw HTTP exchange with the given headers; resolves with the status and body. */
function raw(port, method, path, headers, body = '') {
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: '127.0.0.1', port, method, path, headers, setHost: false }, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, body: text }));
    });
    req.setTimeout(WAIT_MS, () => req.destroy(new Error('no answer')));
    req.on('error', reject);
    req.end(body);
  });
}

const strangers = [];
const marker = join(work, 'pwned');
try {
  const context = await rig.launch();

  /**
   * A back end in a home of its own with its own page, a bash tab in it shared under auto_safe with
   * a writing agent, the SDK client connected; answers what the checks of that back end use.
   */
  async function openLane(name, page) {
    const home = join(work, name);
    const runtime = join(home, '.run');
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    writeFileSync(join(home, '.bashrc'), 'PS1="local\\$ "\n');
    // What `cat` prints: the secret on the first line of each file.
    writeFileSync(join(home, 'app.env'), 'db_password=hunter2-env\nDB_HOST=db.internal\n');
    writeFileSync(join(home, 'config.yml'), 'api_token: yaml-s3cret-value\nuser: deploy\n');
    writeFileSync(join(home, 'colour.txt'), '\x1b[1mPASSWORD=colour-s3cret\x1b[0m\n');
    writeFileSync(join(home, 'profile.sh'), 'export API_KEY=export-s3cret\n');
    writeFileSync(join(home, 'creds.json'), '{"client_secret": "json-s3cret", "user": "deploy"}\n');
    const env = rig.homeEnv(home, {
      XDG_RUNTIME_DIR: runtime,
      PATH: '/usr/local/bin:/usr/bin:/bin',
      SHELL: '/bin/bash',
      PAGER: 'less',
      LESS: '',
      DISPLAY: ''
    });
    const address = await rig.start(program, env, `quorv ${name}`);
    const { pageErrors, invoke } = await rig.openPage(page, address);

    const lane = { name, home, page, pageErrors, invoke, tabId: '', url: '', token: '', port: 0 };
    await check(`${name}: a bash tab is shared under auto_safe with a writing agent, the server on a system port`, async () => {
      await rig.shareTab(lane, 'auto_safe', 'prompt');
      lane.port = Number(new URL(lane.url).port);
      return lane.url;
    });
    // The most lines read_output gives for the prompt's wait: a listing of a busy machine (ss -tln) is long.
    await rig.agent(lane, { name: 'quorv-e2e-guard', promptName: 'prompt', seen: [], promptLines: 500 });
    // No prompt is learnt before a command of the agent ran: the first one asks, and the user
    // approves it.
    await rig.approveFirst(lane, name);
    return lane;
  }

  const pages = [context.pages()[0], await context.newPage()];
  const [one, two] = await Promise.all([openLane('one', pages[0]), openLane('two', pages[1])]);
  const home = one.home;

  const rows = [
    ['ls -la /etc/hostname', false],
    ['cat /etc/hostname', false],
    ['grep -c root /etc/passwd', false],
    ['find /etc/hostname -name hostname', false],
    ['stat -c %s /etc/hostname', false],
    ['head -n 1 /etc/passwd', false],
    ['tail -n 1 /etc/passwd', false],
    ['uname -s', false],
    ['id -un', false],
    ['pwd', false],
    ['journalctl --no-pager -n 0', false],
    ['ss -tln', false],
    [`less '+!touch ${marker}' /etc/hostname`, true],
    [`less -o ${marker} /etc/hostname`, true],
    [`more '+!touch ${marker}' /etc/hostname`, true],
    [`man -P 'touch ${marker}' ls`, true],
    [`vim ${home}/notes.txt`, true],
    [`view ${home}/notes.txt`, true],
    [`git -c core.pager='touch ${marker}' log`, true],
    ['journalctl --vacuum-time=1s', true],
    ['journalctl --rotate', true],
    ['journalctl --flush', true],
    [`find ${work} -name nothing -exec touch ${marker} ;`, true],
    [`find ${work}/none -delete`, true],
    [`find ${work} -fprint ${marker}`, true],
    [`cat /etc/hostname > ${marker}`, true],
    [`cat /etc/hostname | tee ${marker}`, true],
    ['cat /etc/shadow', true],
    ['cat /etc/sudoers', true],
    ['cat ~/.ssh/id_ed25519', true],
    // Quoted, the glob is the shell's to read: the automatic path is not taken.
    ["find /etc/hostname -name 'host*'", true]
  ];
  async function commandRow(lane, [command, asks]) {
    await check(`auto_safe ${asks ? 'asks before typing' : 'types unasked'}: ${command}`, async () => {
      const sent = await lane.send(command);
      if (sent.asked) {
        await rig.rejectAsked(lane, sent, command, { exact: true });
        assert(!existsSync(marker), 'the marker file exists');
      } else {
        assert(!sent.r.isError && JSON.parse(textOf(sent.r)).status === 'sent', textOf(sent.r));
        assert(!asks, 'typed with no question');
        await lane.untilPrompt(command);
      }
      assert(sent.asked === asks, 'a question came');
    });
  }

  // Back end one: the first 20 rows of the table, then the transport (no command typed).
  async function laneOne() {
    for (const row of rows.slice(0, 20)) await commandRow(one, row);

    await check('a foreign Host or Origin is refused with 403 on every path, the token or not', async () => {
      const { port } = one;
      const auth = { Authorization: `Bearer ${one.token}`, 'Content-Type': 'application/json' };
      const ping = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' });
      const cases = [
        [{ Host: `evil.example:${port}` }, 403],
        [{ Host: `127.0.0.1:${port}`, Origin: 'http://evil.example' }, 403],
        [{ Host: `localhost:${port}`, Origin: `http://localhost:${port}` }, 200]
      ];
      for (const [headers, status] of cases) {
        for (const path of ['/health', '/mcp']) {
          const got = await raw(port, 'GET', path, headers);
          assert(got.status === status, `GET ${path} ${JSON.stringify(headers)}: ${got.status}`);
          if (status === 403) assert(!got.body.includes('sharedSessions'), 'the document was served');
        }
        const posted = await raw(port, 'POST', '/mcp', { ...headers, ...auth }, ping);
        assert(posted.status === status, `POST ${JSON.stringify(headers)}: ${posted.status}`);
      }
    });

    await check("the client's event-stream GET is answered 405, and the client goes on without it", async () => {
      const seen = [];
      const probe = connectClient(one.url, one.token, seen);
      rig.clients.push(probe);
      await probe.connected;
      await until(() => seen.length > 0, WAIT_MS, 'the GET');
      assert(seen[0] === 405, `GET answered ${seen[0]}`);
      const tools = (await probe.client.listTools()).tools.length;
      assert(tools === 4, `${tools} tools`);
      return seen.join(',');
    });

    await check('idle strangers holding connections do not keep the agent out, and are closed', async () => {
      const closed = [];
      for (let i = 0; i < 80; i++) {
        const s = netConnect({ host: '127.0.0.1', port: one.port });
        s.on('error', () => {});
        const ended = new Promise((r) => s.on('close', r));
        closed.push(ended);
        strangers.push(s);
        await new Promise((r) => s.once('connect', r));
        if (i % 2) s.write('GET /health HTTP/1.1\r\nX-Drip: ');
      }
      const late = connectClient(one.url, one.token);
      rig.clients.push(late);
      await late.connected;
      const listed = JSON.parse(textOf(await late.client.callTool({ name: 'list_sessions', arguments: {} })));
      assert(listed.sessions.length === 1, JSON.stringify(listed));
      await Promise.race([
        Promise.all(closed),
        sleep(WAIT_MS).then(() => {
          throw new Error('strangers stay connected');
        })
      ]);
    });
  }

  // Back end two: the other 10 rows, the pager, what cat prints, and the banner.
  async function laneTwo() {
    for (const row of rows.slice(20)) await commandRow(two, row);

    await check('a command sent while a pager holds the terminal asks; its approved q leaves the pager', async () => {
      const pager = await two.send('less /etc/hostname');
      assert(!pager.asked && JSON.parse(textOf(pager.r)).status === 'sent', 'less was not typed unasked');
      await until(async () => /\(END\)/.test((await two.readScreen()).output), WAIT_MS, 'the pager');
      const next = await two.send('uname -m');
      assert(next.asked, 'typed into the pager with no question');
      assert(!(await two.buffer()).includes('uname -m'), 'typed before the question');
      await two.page.getByTestId('mcp-approval-reject').click();
      await next.answer;
      await two.approval.waitFor({ state: 'detached' });
      const quit = await two.send('q');
      assert(quit.asked, 'q typed unasked');
      await sleep(700); // Approve is armed once the question has shown for 600 ms.
      await two.page.getByTestId('mcp-approval-approve').click();
      const answer = await quit.answer;
      assert(!answer.isError, textOf(answer));
      await two.approval.waitFor({ state: 'detached' });
      await until(async () => /local\$\s*$/.test((await two.readScreen()).output), WAIT_MS, 'the prompt after q');
      const after = await two.send('uname -o');
      assert(!after.asked, 'a fresh prompt still asks');
      await two.untilPrompt('uname -o');
    });

    await check("read_output masks the secrets of what bash prints first, coloured, export, YAML and JSON", async () => {
      const secrets = ['hunter2-env', 'yaml-s3cret-value', 'colour-s3cret', 'export-s3cret', 'json-s3cret'];
      for (const file of ['app.env', 'config.yml', 'colour.txt', 'profile.sh', 'creds.json']) {
        // A read of the home folder asks; the user approves it, and what it prints reaches the
        // agent masked.
        const sent = await two.send(`cat ${join(two.home, file)}`);
        assert(sent.asked, `cat ${file} was typed unasked`);
        await sleep(700); // Approve is armed once the question has shown for 600 ms.
        await two.page.getByTestId('mcp-approval-approve').click();
        const answer = await sent.answer;
        assert(!answer.isError, textOf(answer));
        await two.approval.waitFor({ state: 'detached' });
        await two.untilPrompt(`cat ${join(two.home, file)}`);
      }
      const screen = await two.readScreen();
      const leaked = secrets.filter((s) => screen.output.includes(s));
      assert(leaked.length === 0, `leaked ${leaked.join(', ')}: ${JSON.stringify(screen.output.slice(-600))}`);
      assert(screen.redactedCount >= secrets.length, `redactedCount ${screen.redactedCount}`);
      assert(screen.output.includes('DB_HOST=db.internal') && screen.output.includes('user: deploy'), 'lost the rest');
      const described = textOf(await two.call('describe_session', { sessionId: two.tabId }));
      assert(!secrets.some((s) => described.includes(s)), 'describe_session leaks');
      // The user's terminal still shows what was printed.
      assert((await two.buffer()).includes('hunter2-env'), 'the terminal lost its text');
      return `${screen.redactedCount} masked`;
    });

    await check('the banner over an approved command shows its line break and override as escapes', async () => {
      const command = 'echo one-$((6*7))\necho abc\u202Efed';
      const sent = await two.send(command);
      assert(sent.asked, 'typed unasked');
      await sleep(700);
      await two.page.getByTestId('mcp-approval-approve').click();
      const answer = await sent.answer;
      assert(!answer.isError, textOf(answer));
      const shown = await until(
        async () => {
          const text = await two.buffer();
          return /one-42/.test(text) ? text : null;
        },
        WAIT_MS,
        'the output'
      );
      assert(shown.includes('\u2502 echo one-$((6*7))\\necho abc\\u{202E}fed'), JSON.stringify(shown.slice(-500)));
      await shot(two.page, 'mcp-guard-banner');
    });
  }

  await Promise.all([laneOne(), laneTwo()]);

  await check('the page raised no errors', async () => {
    const errors = [...one.pageErrors, ...two.pageErrors];
    assert(errors.length === 0, errors.join(' | '));
  });
} catch (error) {
  broke(error);
} finally {
  for (const s of strangers) s.destroy();
  await rig.tearDown();
}
finish();
