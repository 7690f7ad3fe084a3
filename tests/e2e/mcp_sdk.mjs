// End-to-end: `quorv_test_devices --headless` driven through its page in headless Chromium, and the
// official MCP client (npm @modelcontextprotocol/sdk) against the MCP endpoint the page starts.
// The page chooses the agent, refuses Dangerous when its question is rejected, starts the server
// on a port the system picks and shows its address and token and the client texts; a local
// terminal tab is shared with its tab button and shows its chips; the client initializes, lists
// the tools and the shared tab, calls, pings, and is refused with a wrong token. Each send_input
// raises the page's approval prompt: one is rejected there (nothing typed), one holding a
// right-to-left override shows it escaped, one is approved there and typed under its banner in the
// xterm buffer. A chip's menu overrides the tab's mode; the page stops the server.
//   node mcp_sdk.mjs <quorv_test_devices>
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { textOf } from './mcp_sdk_process.mjs';
import { readBuffer, setUp } from './mcp_sdk_lanes.mjs';

// The pictures go where QUORV_SCREENSHOT_DIR says, else into the work folder, which goes at the end
// (as the other browser checks' do).
const rig = await setUp('mcp');
const { work, check, finish, broke } = rig;
const { assert, PAGE_READY_MS, shot, until, WAIT_MS } = rig.harness;

const [program] = process.argv.slice(2);

const connectClient = (url, token) => rig.connectClient(url, token);

/** Waits until the dialogs' opening fade has ended, so that a picture shows them as the user does. */
const settled = (page) =>
  page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));

try {
  const home = join(work, 'home');
  mkdirSync(home, { recursive: true });
  writeFileSync(join(home, '.bashrc'), 'PS1="local\\$ "\n');
  const env = rig.homeEnv(home, { XDG_RUNTIME_DIR: join(work, 'run'), SHELL: '/bin/bash', DISPLAY: '' });
  const address = await rig.start(program, env, 'quorv');
  const context = await rig.launch();
  const page = context.pages()[0];
  const { pageErrors } = await rig.openPage(page, address);

  const dialog = page.getByTestId('settings-dialog');
  const mcpPage = page.getByTestId('mcp-page');
  const openMcpPage = async () => {
    await page.evaluate(() => (window.__quorv.shell.settingsOpen = true));
    await dialog.locator('[data-tab="mcp"]').click();
    await mcpPage.waitFor();
  };
  const closeSettings = () => page.evaluate(() => (window.__quorv.shell.settingsOpen = false));
  const serverSwitch = mcpPage.getByRole('switch', { name: 'MCP server' });

  await check('the MCP page shows the server off with its port field and the agents', async () => {
    await openMcpPage();
    assert((await serverSwitch.getAttribute('aria-checked')) === 'false', 'the server is on');
    assert((await mcpPage.getByTestId('mcp-port').inputValue()) === '0', 'the port field is not 0');
    await until(async () => (await mcpPage.getByTestId('mcp-agent').locator('option').count()) > 1, WAIT_MS, 'agents');
    await mcpPage.getByTestId('mcp-agent').selectOption('linux-administrator');
    await until(
      async () => /send_input/.test((await mcpPage.getByTestId('mcp-agent-tools').textContent()) ?? ''),
      WAIT_MS,
      'the writing agent'
    );
    return await mcpPage.getByTestId('mcp-agent-tools').textContent();
  });

  await check('choosing Dangerous asks, and Reject keeps the mode Ask', async () => {
    await mcpPage.getByTestId('mcp-mode').selectOption('dangerous');
    const question = page.locator('.confirm-message');
    await question.waitFor();
    const text = await question.textContent();
    assert(/wipe disks/.test(text ?? ''), `question: ${text}`);
    await page.getByRole('dialog').getByRole('button', { name: 'Reject', exact: true }).click();
    await question.waitFor({ state: 'detached' });
    await until(async () => (await mcpPage.getByTestId('mcp-mode').inputValue()) === 'ask', WAIT_MS, 'mode ask');
    assert((await mcpPage.getByTestId('mcp-dangerous').count()) === 0, 'the dangerous banner shows');
  });

  let url = '';
  let token = '';
  await check('turning the server on binds a port the system picked and shows the address and token', async () => {
    await serverSwitch.click();
    await mcpPage.getByTestId('mcp-running').waitFor();
    url = (await mcpPage.getByTestId('mcp-url').textContent())?.trim() ?? '';
    assert(/^http:\/\/127\.0\.0\.1:\d+\/mcp$/.test(url), `address ${url}`);
    assert((await mcpPage.getByTestId('mcp-token').textContent()) === '•'.repeat(24), 'the token shows unasked');
    await mcpPage.getByTestId('mcp-reveal').click();
    token = (await mcpPage.getByTestId('mcp-token').textContent())?.trim() ?? '';
    assert(/^[A-Za-z0-9_-]{43}$/.test(token), `token ${token}`);
    const line = await mcpPage.getByTestId('mcp-sharing-line').textContent();
    assert(/Listening\. No session is shared yet/.test(line ?? ''), `state line ${line}`);
    return url;
  });

  await check('the client texts carry the address and token; unverified ones say so', async () => {
    const connect = mcpPage.getByTestId('mcp-connect');
    await connect.locator('summary').click();
    const config = connect.getByTestId('mcp-client-config');
    // While the token line is hidden, so is the token in the client's text.
    await mcpPage.getByTestId('mcp-reveal').click();
    const hidden = (await config.textContent()) ?? '';
    assert(hidden.includes(`Bearer ${'•'.repeat(24)}`) && !hidden.includes(token), `hidden text: ${hidden}`);
    await mcpPage.getByTestId('mcp-reveal').click();
    const claude = await config.textContent();
    assert(
      claude === `claude mcp add --transport http quorv ${url} --header "Authorization: Bearer ${token}"`,
      `Claude Code: ${claude}`
    );
    await connect.locator('[data-client="cursor"]').click();
    const cursor = JSON.parse((await config.textContent()) ?? '');
    assert(cursor.mcpServers.quorv.url === url && cursor.mcpServers.quorv.headers.Authorization === `Bearer ${token}`, 'Cursor');
    assert((await connect.getByTestId('mcp-unverified').count()) === 0, 'Cursor marked unverified');
    await connect.locator('[data-client="jetbrains"]').click();
    await connect.getByTestId('mcp-unverified').waitFor();
    await shot(page, 'mcp-settings');
  });

  let tabId = '';
  const shareButton = () => page.locator(`[data-tab-id="${tabId}"]`).getByTestId('mcp-share-tab');
  await check('a local terminal tab is shared with its AI button, and its chips show', async () => {
    await closeSettings();
    await page.getByTestId('empty-workspace').getByRole('button', { name: /Local terminal/ }).click();
    await page.getByTestId('terminal-view').first().waitFor({ timeout: PAGE_READY_MS });
    tabId = (await page.getByTestId('tab-area').getAttribute('data-tab')) ?? '';
    assert(tabId, 'no active tab');
    await until(async () => /local\$\s*$/.test(await readBuffer(page, tabId)), PAGE_READY_MS, 'the prompt');
    assert((await shareButton().getAttribute('aria-pressed')) === 'false', 'shared before the press');
    assert((await shareButton().getAttribute('title')) === 'Share this session with the AI', 'title');
    await shareButton().click();
    await until(async () => (await shareButton().getAttribute('aria-pressed')) === 'true', WAIT_MS, 'pressed');
    const chips = page.getByTestId('mcp-chips');
    await chips.waitFor();
    const agent = (await chips.getByTestId('mcp-chip-agent').textContent())?.trim();
    const mode = (await chips.getByTestId('mcp-chip-mode').textContent())?.trim();
    assert(agent === 'Linux Administrator' && mode === 'Ask', `chips ${agent} / ${mode}`);
    return `${agent} / ${mode}`;
  });

  const good = connectClient(url, token);
  rig.clients.push(good);
  await check('initialize: the server and the protocol version it answers', async () => {
    await good.connected;
    const version = [good.client.getServerVersion()?.name, good.transport.protocolVersion];
    assert(version[0] === 'quorv' && version[1] === '2025-06-18', JSON.stringify(version));
  });
  await check('tools/list gives the four tools of the agent', async () => {
    const tools = (await good.client.listTools()).tools.map((t) => t.name).join(',');
    assert(tools === 'list_sessions,describe_session,read_output,send_input', tools);
  });
  await check('tools/call list_sessions names the shared tab', async () => {
    const listed = await good.client.callTool({ name: 'list_sessions', arguments: {} });
    const sessions = JSON.parse(textOf(listed)).sessions ?? [];
    assert(!listed.isError && sessions.length === 1 && sessions[0].sessionId === tabId && sessions[0].kind === 'local',
      textOf(listed));
  });
  await check('ping answers', async () => {
    const pong = await good.client.ping();
    assert(pong !== undefined && Object.keys(pong).length === 0, JSON.stringify(pong));
  });
  await check("a wrong token is the client's error", async () => {
    const wrong = connectClient(url, 'x'.repeat(43));
    rig.clients.push(wrong);
    const outcome = await wrong.connected.then(() => 'connected', (e) => String(e?.message ?? e));
    assert(outcome !== 'connected' && /401|token/i.test(outcome), outcome);
  });

  const approval = page.getByTestId('mcp-approval');
  const send = (command) =>
    good.client.callTool(
      { name: 'send_input', arguments: { sessionId: tabId, command, rationale: 'print a number to see the terminal works' } },
      undefined,
      { timeout: 150000 }
    );
  const readScreen = () => good.client.callTool({ name: 'read_output', arguments: { sessionId: tabId } });

  await check('send_input raises the page prompt; Reject there refuses it and nothing is typed', async () => {
    await good.client.callTool({ name: 'describe_session', arguments: { sessionId: tabId } });
    await readScreen();
    const asked = send('echo rejected-$((6*7))');
    await approval.waitFor();
    const command = await approval.getByTestId('mcp-approval-command').textContent();
    const subtitle = await approval.locator('.subtitle').textContent();
    assert(command === 'echo rejected-$((6*7))', `command ${command}`);
    assert(subtitle === 'Linux Administrator on localhost', `subtitle ${subtitle}`);
    assert((await approval.getByTestId('mcp-approval-danger').textContent()) === 'Benign', 'danger');
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('data-testid'));
    assert(focused === 'mcp-approval-reject', `focus on ${focused}`);
    await settled(page);
    await shot(page, 'mcp-approval');
    await page.getByTestId('mcp-approval-reject').click();
    const answer = await asked;
    assert(answer.isError && textOf(answer).startsWith('The user rejected this command.'), textOf(answer));
    await approval.waitFor({ state: 'detached' });
    assert(!(await readBuffer(page, tabId)).includes('rejected-42'), 'the rejected command ran');
  });

  await check('a right-to-left override in a command is shown escaped, and Escape rejects', async () => {
    await readScreen();
    const asked = send('echo abc\u202Efed');
    await approval.waitFor();
    const command = await approval.getByTestId('mcp-approval-command').textContent();
    const escapes = await approval.locator('.esc').allTextContents();
    assert(command === 'echo abc\\u{202E}fed' && escapes.join() === '\\u{202E}', `shown ${command}`);
    await settled(page);
    await shot(page, 'mcp-approval-escaped');
    await page.keyboard.press('Escape');
    const answer = await asked;
    assert(answer.isError && textOf(answer).startsWith('The user rejected this command.'), textOf(answer));
    return command;
  });

  await check('Approve and run types the command under its banner, seen in the xterm buffer', async () => {
    await readScreen();
    const asked = send('echo typed-$((6*7))');
    await approval.waitFor();
    await page.getByTestId('mcp-approval-approve').click();
    const answer = await asked;
    assert(!answer.isError && JSON.parse(textOf(answer)).status === 'sent', textOf(answer));
    const shown = await until(
      async () => {
        const text = await readBuffer(page, tabId);
        return /typed-42\s*\n/.test(text) ? text : null;
      },
      WAIT_MS,
      'the output'
    );
    const banner = shown.indexOf('\u250c\u2500 AI \u00b7 Linux Administrator');
    const echo = shown.indexOf('echo typed-$((6*7))', banner + 1);
    const output = shown.search(/typed-42\s*\n/);
    assert(banner >= 0 && echo > banner && output > echo, JSON.stringify(shown.slice(-400)));
    assert(!shown.includes('rejected-42') && !shown.includes('abc'), 'a refused command ran');
    await shot(page, 'mcp-typed');
    const after = JSON.parse(textOf(await readScreen()));
    assert(after.output.includes('typed-42') && !after.output.includes('AI \u00b7'), after.output);
  });

  await check('two questions at once: the second waits behind the first, each answered in turn', async () => {
    await readScreen();
    const first = send('echo first-$((6*7))');
    await approval.waitFor();
    const second = send('echo second-$((6*7))');
    const queued = page.getByTestId('mcp-approval-queued');
    await queued.waitFor();
    const text = await queued.textContent();
    assert(text === '1 more waiting', `queued ${text}`);
    await page.getByTestId('mcp-approval-reject').click();
    await until(
      async () => (await approval.getByTestId('mcp-approval-command').textContent()) === 'echo second-$((6*7))',
      WAIT_MS,
      'the second question'
    );
    assert((await queued.count()) === 0, 'still counted as waiting');
    await page.getByTestId('mcp-approval-reject').click();
    const answers = await Promise.all([first, second]);
    assert(answers.every((a) => a.isError && textOf(a).startsWith('The user rejected this command.')),
      answers.map(textOf).join(' | '));
    return text;
  });

  await check('a double click on Approve approves the shown question only, not the next one under the pointer', async () => {
    await readScreen();
    const first = send('echo one-$((6*7))');
    await approval.waitFor();
    const second = send('echo two-$((6*7))');
    await page.getByTestId('mcp-approval-queued').waitFor();
    await page.getByTestId('mcp-approval-approve').dblclick();
    const answer = await first;
    assert(!answer.isError, textOf(answer));
    await until(
      async () => (await approval.getByTestId('mcp-approval-command').textContent()) === 'echo two-$((6*7))',
      WAIT_MS,
      'the second question'
    );
    await settled(page);
    await shot(page, 'mcp-approval-after-double-click');
    await page.getByTestId('mcp-approval-reject').click();
    const refused = await second;
    assert(refused.isError && textOf(refused).startsWith('The user rejected this command.'), textOf(refused));
    await until(async () => /one-42\s*\n/.test(await readBuffer(page, tabId)), WAIT_MS, 'the first output');
    assert(!(await readBuffer(page, tabId)).includes('two-42'), 'the second command ran');
  });

  await check("a chip's menu overrides the tab's mode, shown as overridden", async () => {
    const chip = page.getByTestId('mcp-chip-mode');
    await chip.click();
    await page.getByRole('menu').getByText('Dangerous', { exact: true }).click();
    const question = page.locator('.confirm-message');
    await question.waitFor();
    assert(/wipe disks/.test((await question.textContent()) ?? ''), 'the chip menu set Dangerous unasked');
    await page.getByRole('dialog').getByRole('button', { name: 'Reject', exact: true }).click();
    await question.waitFor({ state: 'detached' });
    assert((await chip.getAttribute('data-mode')) !== 'dangerous', 'Dangerous set after Reject');
    await chip.click();
    await page.getByRole('menu').getByText('Auto (safe)', { exact: true }).click();
    await until(async () => (await chip.getAttribute('data-mode')) === 'auto_safe', WAIT_MS, 'the override');
    const cls = (await chip.getAttribute('class')) ?? '';
    assert(/overridden/.test(cls) && /warning/.test(cls), `class ${cls}`);
    await page.getByTestId('statusbar').screenshot({ path: join(process.env.QUORV_SCREENSHOT_DIR, 'quorv-mcp-chips.png') });
  });

  await check('the settings list the shared tab with its override highlighted', async () => {
    await openMcpPage();
    const shared = mcpPage.getByTestId('mcp-shared');
    await shared.locator('summary').click();
    const row = shared.locator(`[data-session-id="${tabId}"]`);
    await row.waitFor();
    const label = await row.locator('.label').textContent();
    const mode = row.getByRole('combobox', { name: 'Approval mode' });
    assert(label === 'localhost' && (await mode.inputValue()) === 'auto_safe', `row ${label}`);
    assert(/overridden/.test((await mode.getAttribute('class')) ?? ''), 'the override is not highlighted');
    const summary = await shared.locator('.summary').textContent();
    assert(summary === 'Sharing 1 session', `summary ${summary}`);
    await row.scrollIntoViewIfNeeded();
    await shot(page, 'mcp-shared');
  });

  await check('turning the server off in the page stops it: no chips, no share button, the client is refused', async () => {
    await serverSwitch.click();
    await mcpPage.getByTestId('mcp-port').waitFor();
    await closeSettings();
    await page.getByTestId('mcp-chips').waitFor({ state: 'detached' });
    assert((await shareButton().count()) === 0, 'the share button stays');
    const refused = await good.client.ping().then(() => 'answered', (e) => String(e?.message ?? e));
    assert(refused !== 'answered', 'the endpoint still answers');
    return refused.slice(0, 80);
  });

  await check('the page raised no errors', async () => {
    assert(pageErrors.length === 0, pageErrors.join(' | '));
  });
} catch (error) {
  broke(error);
} finally {
  await rig.tearDown();
}
finish();
