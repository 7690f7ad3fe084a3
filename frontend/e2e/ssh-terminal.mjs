// The SSH terminal end to end in headless Chromium: `quorv --headless` (QUORV_COMMAND, started
// here) and a root sshd with a throw-away PAM user (e2e/sshd.mjs). A session made in the editor
// connects through its steps, the host-key question and the login question; the xterm screen
// echoes typed commands; split panes resize their shells; `yes` floods one pane while the other
// still echoes and the page keeps painting; Ctrl+C, the exit line and reconnect; quick connect
// with a key; an encrypted key without option lines names its passphrase, with option lines its
// passphrase is asked ("Unlock your key"), again after a wrong one; a refused key goes on to a
// keyboard-interactive question that logs in, or without option lines falls back to the password
// dialog; a changed host key is refused;
// the editor page opens its pending file. Prints `N passed, M failed`; exits 1 on a failure and
// 77 when it cannot run here (not root, no sshd; under CI that fails instead).
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { makeKey, sshdSkipReason, startSshd } from './sshd.mjs';
import { passVaultGate } from './vault-gate.mjs';
import {
	assert,
	checks,
	FLAGS,
	launch,
	pageApi,
	pageReady,
	shot,
	SHOT_DIR,
	skipUnlessCi,
	sleep,
	SLOW_MS,
	tempFolder,
	until,
	WAIT_MS
} from './harness.mjs';

const skip = sshdSkipReason();
if (skip || !process.env.QUORV_COMMAND) skipUnlessCi(skip || 'QUORV_COMMAND is not set');

const TERMINAL_FLAGS = [
	...FLAGS,
	// The widget then paints with its DOM renderer, whose rows are the screen's text that the
	// checks read; the GPU renderer draws on a canvas.
	'--disable-webgl'
];

let currentPage = null;
const afterFailure = (results) =>
	currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-ssh-fail-${results.length}.png`) }).catch(() => {});
const { check, finish } = checks({ onFail: afterFailure });
/** A shell prompt at the end of a screen row. */
const PROMPT = /\$\s*$/m;

const sshd = await startSshd();
const keys = tempFolder('quorv-e2e-keys-');
const goodKey = makeKey(keys, 'good');
const refusedKey = makeKey(keys, 'refused');
const lockedKey = makeKey(keys, 'locked', 'Locked-e2e-pass');
sshd.authorize(goodKey.publicLine);
sshd.authorize(lockedKey.publicLine);
const backend = await startBackend();
const profile = tempFolder('quorv-ssh-e2e-');
let context;

try {
	const launched = await launch(profile, {
		args: TERMINAL_FLAGS,
		viewport: { width: 1280, height: 800 }
	});
	context = launched.context;
	const page = launched.page;
	currentPage = page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	await page.goto(backend.url());
	await passVaultGate(page);

	const toastWith = (text) => page.locator('[role="status"]', { hasText: text });
	const call = pageApi(page);
	const tabs = () =>
		page.evaluate(() =>
			window.__quorv.tabStore.tabs.map((t) => ({
				id: t.id,
				title: t.title,
				connectionId: t.connectionId,
				active: t.active,
				link: t.link
			}))
		);
	const connections = async () => (await call('ssh.sshListConnections')).map((c) => c.id);

	/** The terminal pane of a tab (the active one when none is named). */
	const pane = (tabId) =>
		tabId
			? page.locator(`[data-testid="terminal-view"][data-tab="${tabId}"]`)
			: page.locator('[data-testid="terminal-view"]:visible').first();
	/** The text on a terminal's screen, row by row (the widget's rows as the page shows them). */
	const screenText = (tabId) =>
		pane(tabId)
			.locator('.xterm-rows')
			.evaluate((rows) => [...rows.children].map((row) => row.textContent.replace(/\u00a0/g, ' ')).join('\n'));
	const waitScreen = async (tabId, pattern, timeout = SLOW_MS) => {
		const end = Date.now() + timeout;
		let text = '';
		while (Date.now() < end) {
			text = await screenText(tabId).catch(() => '');
			if (pattern.test(text)) return text;
			await sleep(100);
		}
		throw new Error(
			`the screen never showed ${pattern}; it reads:\n${text.trimEnd().split('\n').slice(-8).join('\n')}`
		);
	};
	/** Types into a terminal pane as a user would (click, then keys). */
	const typeInto = async (tabId, text) => {
		await pane(tabId).locator('.xterm-screen').click();
		await page.keyboard.type(text);
	};
	const run = async (tabId, command) => {
		await typeInto(tabId, command);
		await page.keyboard.press('Enter');
	};
	const connectDialog = page.getByTestId('connect-dialog');
	const hostKeyPrompt = page.getByTestId('hostkey-prompt');
	const authPrompt = page.getByTestId('auth-prompt');

	let firstTab = null;

	await check('the session editor saves a new SSH session, which shows in the list', async () => {
		await page.getByRole('button', { name: 'Add', exact: true }).click();
		await page.getByRole('menuitem', { name: 'New session' }).click();
		const editor = page.getByTestId('session-editor');
		await editor.waitFor();
		const save = page.getByTestId('editor-save');
		assert(await save.isDisabled(), 'Save is enabled without a name');
		await editor.getByLabel('Name', { exact: true }).fill('e2e box');
		await editor.getByLabel('Host', { exact: true }).fill('127.0.0.1');
		await editor.getByLabel('Port', { exact: true }).fill(String(sshd.port));
		await editor.getByLabel('Username', { exact: true }).fill(sshd.user);
		await editor.getByLabel('Tags (comma-separated)', { exact: true }).fill('e2e, local');
		await shot(page, 'ssh-session-editor');
		await save.click();
		await editor.waitFor({ state: 'detached' });
		await page.getByTestId('session-row').filter({ hasText: 'e2e box' }).waitFor();
		const stored = (await call('sessions.sessionList')).find((s) => s.name === 'e2e box');
		assert(stored?.port === sshd.port && stored.username === sshd.user, `stored ${JSON.stringify(stored)}`);
		assert(JSON.stringify(stored.tags) === '["e2e","local"]', `tags ${JSON.stringify(stored.tags)}`);
	});

	await check('connect: the password, the steps and the host-key question, then an SSH tab', async () => {
		await page
			.getByTestId('session-row')
			.filter({ hasText: 'e2e box' })
			.getByRole('button', { name: 'Connect to e2e box' })
			.click();
		await connectDialog.waitFor();
		assert(
			(await connectDialog.textContent()).includes(`${sshd.user}@127.0.0.1:${sshd.port}`),
			'the dialog does not name the address'
		);
		// A password session without a stored password waits for its password.
		await page.getByTestId('connect-submit').click();
		await connectDialog.getByText('Password required for password auth').waitFor();
		await connectDialog.getByTestId('connect-secret').fill(sshd.password);
		await shot(page, 'ssh-connect-dialog');
		await page.getByTestId('connect-submit').click();
		await hostKeyPrompt.waitFor({ timeout: SLOW_MS });
		const steps = page.getByTestId('connect-steps');
		assert(
			(await steps.getAttribute('data-stage')) === 'hostkey',
			`the steps stand at ${await steps.getAttribute('data-stage')}`
		);
		const shown = (await page.getByTestId('hostkey-fingerprint').textContent()).trim();
		// The back end names the SHA-256 fingerprint as ssh-keygen prints it, "SHA256:" and all.
		assert(shown === sshd.hostKey().fingerprint, `the prompt shows ${shown}, the key is ${sshd.hostKey().fingerprint}`);
		await shot(page, 'ssh-hostkey-prompt');
		await page.getByTestId('hostkey-accept').click();
		await connectDialog.waitFor({ state: 'detached', timeout: SLOW_MS });
		await toastWith('Connected to e2e box').waitFor();
		const open = await tabs();
		assert(open.length === 1 && open[0].title === `${sshd.user}@127.0.0.1`, `tabs ${JSON.stringify(open)}`);
		firstTab = open[0];
		assert((await connections()).includes(firstTab.connectionId), 'the connection is not listed');
		// The session had no system yet: the connect asks the server and keeps the answer.
		const detected = () =>
			call('sessions.sessionList').then((list) => list.find((s) => s.name === 'e2e box')?.detected_os);
		const os = await until(detected, 'the detected system').catch(async () => detected());
		assert(os === 'debian', `the detected system is ${os}`);
		return `detected ${os}`;
	});

	await check('the terminal echoes typed commands (read from the xterm screen)', async () => {
		await waitScreen(firstTab.id, PROMPT);
		await run(firstTab.id, 'echo "typed $((6 * 7))"');
		await waitScreen(firstTab.id, /^typed 42\s*$/m);
		await run(firstTab.id, 'printf "\\303\\251t\\303\\251 \\342\\234\\223\\n"');
		await waitScreen(firstTab.id, /été ✓/);
		await shot(page, 'ssh-terminal');
	});

	let secondTab = null;
	await check('split panes: each shell follows its own pane size', async () => {
		const before = await waitScreen(firstTab.id, PROMPT);
		assert(before, 'no prompt');
		await run(firstTab.id, 'stty size');
		const full = (await waitScreen(firstTab.id, /^(\d+) (\d+)\s*$/m)).match(/^(\d+) (\d+)\s*$/m);
		// A second connection of the same session, then both side by side.
		await page
			.getByTestId('session-row')
			.filter({ hasText: 'e2e box' })
			.getByRole('button', { name: 'Connect to e2e box' })
			.click();
		await connectDialog.waitFor();
		await connectDialog.getByTestId('connect-secret').fill(sshd.password);
		await page.getByTestId('connect-submit').click();
		await connectDialog.waitFor({ state: 'detached', timeout: SLOW_MS });
		secondTab = (await tabs()).find((t) => t.id !== firstTab.id);
		await page.evaluate(([a]) => window.__quorv.tabStore.splitTab(a, 'right'), [firstTab.id]);
		await page.locator('[data-testid="terminal-view"]:visible').nth(1).waitFor();
		await waitScreen(secondTab.id, PROMPT);
		// Labelled answers: the first pane still shows its earlier size until `clear` has run. A
		// shell learns its pane's size a moment after the pane: each is asked again until it is narrow.
		const narrow = async (tabId, label) => {
			let asked = 0;
			let said = null;
			await until(async () => {
				asked += 1;
				const answer = new RegExp(`^${label}-${asked} (\\d+) (\\d+)\\s*$`, 'm');
				await run(tabId, `clear; echo "${label}-${asked} $(stty size)"`);
				said = (await waitScreen(tabId, answer)).match(answer);
				return Number(said[2]) < Number(full[2]) * 0.7;
			}, `the ${label} pane's shell to see its width`).catch((error) => {
				if (!said) throw error;
			});
			return said;
		};
		const left = await narrow(firstTab.id, 'left');
		const right = await narrow(secondTab.id, 'right');
		const [fullCols, leftCols, rightCols] = [full[2], left[2], right[2]].map(Number);
		assert(
			leftCols < fullCols * 0.7 && rightCols < fullCols * 0.7,
			`columns ${fullCols} -> ${leftCols} | ${rightCols}`
		);
		assert(left[1] === full[1], `rows changed ${full[1]} -> ${left[1]}`);
		await shot(page, 'ssh-split');
		return `${fullCols} columns -> ${leftCols} | ${rightCols}`;
	});

	await check('`yes` floods one pane while the other still echoes and the page keeps painting', async () => {
		const echo = async (label) => {
			const started = Date.now();
			await run(secondTab.id, `echo ${label}-$((6 * 7))`);
			await waitScreen(secondTab.id, new RegExp(`^${label}-42\\s*$`, 'm'));
			return Date.now() - started;
		};
		const paintRate = () =>
			page.evaluate(
				() =>
					new Promise((resolve) => {
						let frames = 0;
						const start = performance.now();
						const step = () => {
							frames += 1;
							if (performance.now() - start < 1000) requestAnimationFrame(step);
							else resolve(frames / ((performance.now() - start) / 1000));
						};
						requestAnimationFrame(step);
					})
			);
		// The same echoes and frames without the flood first, for the report and the frame floor:
		// 10 frames per second on an idle machine, less where a loaded one (another build beside the
		// tests) paints slowly anyway. An echo must come back while the flood runs (the pane is not
		// starved) within the wait bound; how fast is the terminal benchmark's figure (bench/terminal).
		const calm = [];
		for (let i = 0; i < 3; i += 1) calm.push(await echo(`calm-${i}`));
		const calmFps = await paintRate();
		const fpsFloor = Math.min(10, calmFps / 4);
		await run(firstTab.id, 'yes');
		await waitScreen(firstTab.id, /^y\s*$/m);
		const echoes = [];
		for (let i = 0; i < 5; i += 1) echoes.push(await echo(`mark-${i}`));
		const fps = await paintRate();
		await shot(page, 'ssh-yes-flood');
		const worst = Math.max(...echoes);
		assert(worst < WAIT_MS, `an echo took ${worst} ms (without the flood ${calm.join('/')} ms)`);
		assert(
			fps >= fpsFloor,
			`the page painted ${fps.toFixed(1)} frames per second (without the flood ${calmFps.toFixed(1)})`
		);
		return `echo ${echoes.join('/')} ms (calm ${calm.join('/')}), ${fps.toFixed(0)} fps (calm ${calmFps.toFixed(0)})`;
	});

	await check('Ctrl+C stops `yes`; the shell answers again', async () => {
		await pane(firstTab.id).locator('.xterm-screen').click();
		const started = Date.now();
		await page.keyboard.press('Control+c');
		await sleep(500);
		await run(firstTab.id, 'clear; echo "after $((40 + 2))"');
		// What the flood had sent before the interrupt still arrives first.
		await waitScreen(firstTab.id, /^after 42\s*$/m, 2 * SLOW_MS);
		return `answered after ${Date.now() - started} ms`;
	});

	await check('`exit` prints the exit line, and Reconnect opens a new connection in the same tab', async () => {
		await page.evaluate(() => window.__quorv.tabStore.unsplit());
		await page.evaluate(([id]) => window.__quorv.tabStore.activate(id), [firstTab.id]);
		const oldId = firstTab.connectionId;
		await run(firstTab.id, 'exit');
		// OpenSSH ends a session with its EOF before any exit status: the line has no code then.
		await waitScreen(firstTab.id, /\[Process exited( with code \d+)?\]/);
		const overlay = pane(firstTab.id).getByTestId('terminal-overlay');
		await overlay.waitFor();
		await shot(page, 'ssh-exit');
		await overlay.getByRole('button').first().click();
		await overlay.waitFor({ state: 'detached', timeout: SLOW_MS });
		const now = (await tabs()).find((t) => t.id === firstTab.id);
		assert(now.connectionId && now.connectionId !== oldId, 'the tab kept its old connection id');
		await run(firstTab.id, 'echo "back $((1 + 1))"');
		await waitScreen(firstTab.id, /^back 2\s*$/m);
		const live = await connections();
		assert(live.includes(now.connectionId) && !live.includes(oldId), `connections ${JSON.stringify(live)}`);
		firstTab = now;
	});

	await check('closing both tabs ends both connections', async () => {
		for (const tab of await tabs()) await page.evaluate(([id]) => window.__quorv.tabStore.closeTab(id), [tab.id]);
		await until(async () => (await connections()).length === 0, 'no connection listed').catch(() => {});
		assert((await connections()).length === 0, `still listed: ${await connections()}`);
	});

	/** Runs `command` in the active tab, waits for `output` on its screen, then closes the tab. */
	const runInActiveTab = async (command, output) => {
		const tab = (await tabs()).find((t) => t.active);
		await run(tab.id, command);
		await waitScreen(tab.id, output);
		await page.evaluate(([id]) => window.__quorv.tabStore.closeTab(id), [tab.id]);
	};
	/** Quick Connect from the Add menu, filled in for the sshd's user with the key file `keyPath`. */
	const openQuickConnect = async (keyPath) => {
		await page.getByRole('button', { name: 'Add', exact: true }).click();
		await page.getByRole('menuitem', { name: 'Quick Connect' }).click();
		const quick = page.getByTestId('quick-connect');
		await quick.waitFor();
		await quick.getByLabel('Host', { exact: true }).first().fill(`${sshd.user}@127.0.0.1:${sshd.port}`);
		await quick.getByRole('radio', { name: 'Key' }).first().check();
		await quick.getByLabel('Key path', { exact: true }).first().fill(keyPath);
		return quick;
	};

	await check('quick connect with a key file opens a terminal', async () => {
		const quick = await openQuickConnect(goodKey.path);
		await shot(page, 'ssh-quick-connect');
		await page.getByTestId('quick-submit').click();
		await quick.waitFor({ state: 'detached', timeout: SLOW_MS });
		const tab = (await tabs()).find((t) => t.active);
		assert(tab?.title === `${sshd.user}@127.0.0.1`, `tab ${JSON.stringify(tab)}`);
		await run(tab.id, 'echo "key $((3 * 3))"');
		await waitScreen(tab.id, /^key 9\s*$/m);
		await page.evaluate(([id]) => window.__quorv.tabStore.closeTab(id), [tab.id]);
	});

	await check('quick connect with an encrypted key and no passphrase names the passphrase', async () => {
		// Without SSH option lines the login takes what the request gives and asks nothing.
		const quick = await openQuickConnect(lockedKey.path);
		await page.getByTestId('quick-submit').click();
		const error = quick.getByText('This private key is passphrase-protected', { exact: false });
		await error.waitFor({ timeout: SLOW_MS });
		assert(!(await authPrompt.isVisible()), 'a question was asked');
		await quick.getByLabel('Passphrase (optional)', { exact: true }).first().fill('Locked-e2e-pass');
		await page.getByTestId('quick-submit').click();
		await quick.waitFor({ state: 'detached', timeout: SLOW_MS });
		await runInActiveTab('echo "given $((2 * 4))"', /^given 8\s*$/m);
	});

	/** A saved key session with SSH option lines: its login follows the configuration's methods. */
	const keySessionWithOptions = async (name, keyPath) => {
		await call('sessions.sessionCreate', {
			name,
			host: '127.0.0.1',
			port: sshd.port,
			username: sshd.user,
			authMethod: { type: 'Key', path: keyPath },
			sshOptions: {
				imported: null,
				lines: ['PreferredAuthentications publickey,keyboard-interactive,password'],
				approved_commands: [],
				accepted_weakenings: []
			}
		});
		await page.evaluate(() => window.dispatchEvent(new CustomEvent('quorv:sessions-changed')));
		const row = page.getByTestId('session-row').filter({ hasText: name });
		await row.waitFor();
		return row;
	};

	await check('an encrypted key asks "Unlock your key", again after a wrong passphrase, then connects', async () => {
		const row = await keySessionWithOptions('locked key', lockedKey.path);
		await row.getByRole('button', { name: 'Connect to locked key' }).click();
		await connectDialog.waitFor();
		await authPrompt.waitFor({ timeout: SLOW_MS });
		assert(
			(await authPrompt.getAttribute('data-kind')) === 'passphrase',
			`a ${await authPrompt.getAttribute('data-kind')} question`
		);
		await page.getByText('Unlock your key', { exact: true }).first().waitFor();
		const text = await authPrompt.textContent();
		assert(text.includes(`Enter passphrase for key '${lockedKey.path}':`), `the question reads ${text}`);
		await shot(page, 'ssh-passphrase-prompt');
		await authPrompt.getByTestId('auth-field').first().fill('not the passphrase');
		await page.keyboard.press('Enter');
		await authPrompt.getByText('Bad passphrase, try again:').waitFor({ timeout: SLOW_MS });
		await shot(page, 'ssh-passphrase-again');
		await authPrompt.getByTestId('auth-field').first().fill('Locked-e2e-pass');
		await page.keyboard.press('Enter');
		await connectDialog.waitFor({ state: 'detached', timeout: SLOW_MS });
		await runInActiveTab('echo "unlocked $((2 * 4))"', /^unlocked 8\s*$/m);
	});

	await check('after a refused key, a keyboard-interactive question answered in the dialog logs in', async () => {
		const row = await keySessionWithOptions('refused key, questions', refusedKey.path);
		await row.getByRole('button', { name: 'Connect to refused key, questions' }).click();
		await connectDialog.waitFor();
		const question = page.locator('[data-testid="auth-prompt"][data-kind="keyboard"]');
		await question.waitFor({ timeout: SLOW_MS });
		const text = await question.textContent();
		assert(/password/i.test(text), `the question reads ${text}`);
		await question.getByTestId('auth-field').first().fill(sshd.password);
		await shot(page, 'ssh-keyboard-interactive');
		await page.keyboard.press('Enter');
		await connectDialog.waitFor({ state: 'detached', timeout: SLOW_MS });
		await runInActiveTab('echo "answered $((6 + 6))"', /^answered 12\s*$/m);
	});

	await check('a refused key without option lines falls back to the password dialog', async () => {
		await call('sessions.sessionCreate', {
			name: 'refused key',
			host: '127.0.0.1',
			port: sshd.port,
			username: sshd.user,
			authMethod: { type: 'Key', path: refusedKey.path }
		});
		await page.evaluate(() => window.dispatchEvent(new CustomEvent('quorv:sessions-changed')));
		const rowButton = page.getByRole('button', { name: 'Connect to refused key', exact: true });
		await rowButton.waitFor();
		await rowButton.click();
		await connectDialog.waitFor();
		// The server refuses the key; nothing is asked, and the attempt fails with the refusal.
		await page.getByTestId('connect-fallback').waitFor({ timeout: SLOW_MS });
		assert(!(await authPrompt.isVisible()), 'a question was asked');
		const error = await page.getByTestId('connect-error').textContent();
		assert(/auth/i.test(error), `the error reads ${error}`);
		const button = page.getByTestId('connect-submit');
		assert((await button.textContent()).includes('Try with password'), 'the button does not offer the password');
		await shot(page, 'ssh-fallback-password');
		await button.click();
		await connectDialog.getByText('Enter a password before continuing.').waitFor();
		await connectDialog.getByTestId('connect-secret').fill(sshd.password);
		await button.click();
		await connectDialog.waitFor({ state: 'detached', timeout: SLOW_MS });
		await runInActiveTab('echo "fallback $((5 + 5))"', /^fallback 10\s*$/m);
	});

	await check('a changed host key is shown as changed, and rejecting it ends the attempt', async () => {
		const fresh = await sshd.swapHostKey();
		await page
			.getByTestId('session-row')
			.filter({ hasText: 'e2e box' })
			.getByRole('button', { name: 'Connect to e2e box' })
			.click();
		await connectDialog.getByTestId('connect-secret').fill(sshd.password);
		await page.getByTestId('connect-submit').click();
		await hostKeyPrompt.waitFor({ timeout: SLOW_MS });
		assert((await hostKeyPrompt.getAttribute('data-changed')) === 'true', 'the prompt does not say the key changed');
		const shown = (await page.getByTestId('hostkey-fingerprint').textContent()).trim();
		assert(shown === fresh.fingerprint, `the prompt shows ${shown}, the key is ${fresh.fingerprint}`);
		await shot(page, 'ssh-hostkey-changed');
		await page.getByRole('button', { name: 'Reject', exact: true }).click();
		await page.getByTestId('connect-error').waitFor({ timeout: SLOW_MS });
		const steps = page.getByTestId('connect-steps');
		assert(
			(await steps.locator('[data-state="failed"]').getAttribute('data-step')) === 'hostkey',
			'the failed step is not "Verify"'
		);
		await shot(page, 'ssh-hostkey-rejected');
		const error = await page.getByTestId('connect-error').textContent();
		await page.keyboard.press('Escape');
		await connectDialog.waitFor({ state: 'detached' });
		assert((await tabs()).length === 0, 'a tab was opened');
		return error;
	});

	await check(
		'without windows opening the editor window is not available, and the editor page shows a file',
		async () => {
			const file = {
				connectionId: 'c-e2e',
				path: '/etc/e2e/site.conf',
				filename: 'site.conf',
				content: 'listen 8080\nserver_name e2e;\n'
			};
			const refused = await page.evaluate(
				(f) =>
					window.__quorv.invoke('editor_open_file', { file: f }).then(
						() => 'opened',
						(e) => String(e?.message ?? e)
					),
				file
			);
			assert(refused === 'The editor window is not available in headless mode.', `editor_open_file: ${refused}`);
			const editor = await context.newPage();
			await editor.goto(new URL('/?editor=true', page.url()).href);
			await pageReady(editor);
			await editor.getByText('Opening file...').waitFor({ timeout: SLOW_MS });
			await editor.evaluate((f) => window.__quorv.emit('editor-open-file', f), file);
			await editor.getByText('site.conf').first().waitFor({ timeout: SLOW_MS });
			await editor.locator('.cm-content').getByText('server_name e2e;').waitFor({ timeout: SLOW_MS });
			await editor.screenshot({ path: join(SHOT_DIR, 'quorv-ssh-editor-page.png') });
			await editor.close();
		}
	);

	await check('no page errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close();
	await sshd.stop();
}

finish();
