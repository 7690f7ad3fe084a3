// The terminal view and the work area against the real back end and a local sshd: an SSH tab's
// terminal shows the remote shell, typed text arrives once and its output comes back, a flood of
// output is written and acknowledged while the page keeps answering, a second tab splits beside
// the first and both resize, the exit line is written once, and the editor window opens.
// QUORV_URL=... SSH_PORT=... SSH_USER=... SSH_KEY=... node e2e/terminal-view.mjs
import { join } from 'node:path';
import { openKeyTab } from './ssh-tab.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, SHOT_DIR, sleep, SLOW_MS, tempFolder, until } from './harness.mjs';

const url = process.env.QUORV_URL;
const { SSH_PORT, SSH_USER, SSH_KEY } = process.env;
if (!url || !SSH_PORT || !SSH_USER || !SSH_KEY) throw new Error('QUORV_URL, SSH_PORT, SSH_USER and SSH_KEY are needed');

const { check, finish } = checks();

const openSshTab = (page) => openKeyTab(page, { port: SSH_PORT, user: SSH_USER, key: SSH_KEY });

const readBuffer = (page, id) => page.evaluate((cid) => window.__quorv.terminals.get(cid)?.read(0) ?? null, id);
const terminalSize = (page, id) => page.evaluate((cid) => window.__quorv.terminals.get(cid)?.size() ?? null, id);

const profile = tempFolder('quorv-e2e-term-');
let context;
try {
	const launched = await launch(profile, {
		args: ['--headless', '--no-sandbox', '--no-first-run', '--disable-background-networking'],
		viewport: { width: 1280, height: 800 }
	});
	context = launched.context;
	const page = launched.page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	await page.goto(url);
	await passVaultGate(page);

	await check('the start page takes a typed address only when it is valid and hands it to quick connect', async () => {
		const start = page.getByTestId('empty-workspace');
		const field = start.getByRole('textbox', { name: 'Quick connect' });
		const connect = start.getByRole('button', { name: 'Connect', exact: true });
		await field.fill('server');
		assert(await connect.isDisabled(), 'a single-label host alone is taken');
		await field.fill('alice@db01:2222');
		assert(await connect.isEnabled(), 'user@host:port is refused');
		await page.screenshot({ path: join(SHOT_DIR, 'quorv-start-page.png') });
		await connect.click();
		const dialog = page.getByRole('dialog');
		await dialog.waitFor();
		const values = await dialog.locator('input').evaluateAll((inputs) => inputs.map((i) => i.value));
		assert(values.includes('db01') && values.includes('alice') && values.includes('2222'), `filled ${values}`);
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
		assert((await field.inputValue()) === '', 'the field was not cleared');
	});

	let first = '';
	await check('an SSH tab shows the remote shell in the terminal', async () => {
		first = await openSshTab(page);
		await page.getByTestId('terminal-view').first().waitFor();
		const text = await until(
			async () => {
				const t = await readBuffer(page, first);
				return t && /[$#]\s*$/.test(t) ? t : null;
			},
			SLOW_MS,
			'the prompt'
		).catch(async (error) => {
			throw new Error(`${error.message}; the terminal reads ${JSON.stringify(await readBuffer(page, first))}`);
		});
		return JSON.stringify(text.slice(-40));
	});

	await check('typed text arrives once and its output comes back', async () => {
		await page.getByTestId('terminal-screen').first().click();
		await page.keyboard.type('echo typed-$((6*7))-once');
		await page.keyboard.press('Enter');
		const text = await until(async () => {
			const t = await readBuffer(page, first);
			return t && t.includes('typed-42-once') ? t : null;
		}, 'the echo');
		assert(text.includes('echo typed-$((6*7))-once'), `the command line reads: ${text}`);
		assert(!/eecchhoo|ttyyppeedd/.test(text), `keys doubled: ${text}`);
	});

	await check('a two-line paste asks first, then runs both lines', async () => {
		await page.evaluate(() => {
			const area = document.querySelector('.xterm-helper-textarea');
			const data = new DataTransfer();
			data.setData('text/plain', 'echo paste-$((1+0))\necho paste-$((1+1))\n');
			area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
		});
		const dialog = page.getByRole('dialog', { name: 'Paste multiple lines?' });
		await dialog.waitFor();
		assert(
			(await dialog.getByTestId('paste-text').textContent()).includes('echo paste-$((1+1))'),
			'the text is not shown'
		);
		await page.screenshot({ path: join(SHOT_DIR, 'quorv-terminal-paste.png') });
		await dialog.getByRole('button', { name: 'Paste', exact: true }).click();
		await until(async () => {
			const t = (await readBuffer(page, first)) ?? '';
			return t.includes('paste-1') && t.includes('paste-2');
		}, 'both pasted lines to run');
	});

	await check('Ctrl+wheel zooms the terminal and keeps the size in the settings', async () => {
		const before = await terminalSize(page, first);
		const box = await page.getByTestId('terminal-screen').first().boundingBox();
		await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
		await page.keyboard.down('Control');
		await page.mouse.wheel(0, -100);
		await page.keyboard.up('Control');
		const size = await until(async () => {
			const now = await terminalSize(page, first);
			return now && now.cols < before.cols ? now : null;
		}, 'fewer columns after zooming in');
		const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')).fontSize);
		assert(stored === 15, `the stored font size is ${stored}`);
		await page.keyboard.down('Control');
		await page.mouse.wheel(0, 100);
		await page.keyboard.up('Control');
		await until(async () => (await terminalSize(page, first))?.cols === before.cols, 'the size back');
		return `${before.cols} -> ${size.cols} columns`;
	});

	await check('a flood of output is written and acknowledged while the page keeps answering', async () => {
		await page.keyboard.type('seq 1 200000 | tail -c 100000000; echo flood-$((1+1))-done');
		const started = Date.now();
		await page.keyboard.press('Enter');
		await until(
			async () => ((await readBuffer(page, first)) ?? '').includes('flood-2-done'),
			SLOW_MS,
			'the end of the flood'
		);
		const took = Date.now() - started;
		const echo = Date.now();
		await page.keyboard.type('echo after-$((2+3))');
		await page.keyboard.press('Enter');
		await until(async () => ((await readBuffer(page, first)) ?? '').includes('after-5'), 'the echo after the flood');
		return `flood ${took} ms, echo ${Date.now() - echo} ms`;
	});

	let second = '';
	await check('a second tab splits beside the first (Ctrl+Shift+E) and both terminals resize', async () => {
		const before = await terminalSize(page, first);
		second = await openSshTab(page);
		await until(async () => /[$#]\s*$/.test((await readBuffer(page, second)) ?? ''), SLOW_MS, 'the second prompt');
		await page.keyboard.press('Control+Shift+E');
		await page.getByTestId('split-divider').waitFor();
		const half = await until(async () => {
			const size = await terminalSize(page, first);
			return size && size.cols < before.cols ? size : null;
		}, 'the first terminal to narrow');
		const halfSecond = await terminalSize(page, second);
		const divider = page.getByTestId('split-divider');
		assert((await divider.getAttribute('aria-valuenow')) === '50', 'the divider is not at 50');
		await divider.focus();
		await page.keyboard.press('Home');
		assert((await divider.getAttribute('aria-valuenow')) === '20', 'Home did not move the divider to 20');
		// The partner (the active, second tab) is the left pane: Home narrows it and widens the first.
		const narrow = await until(async () => {
			const left = await terminalSize(page, second);
			const right = await terminalSize(page, first);
			return left && right && left.cols < halfSecond.cols && right.cols > half.cols ? { left, right } : null;
		}, 'the resize after Home');
		await page.getByTestId('terminal-screen').nth(1).click();
		await page.keyboard.type('stty size');
		await page.keyboard.press('Enter');
		const wide = await terminalSize(page, second);
		await until(
			async () => ((await readBuffer(page, second)) ?? '').includes(`${wide.rows} ${wide.cols}`),
			`stty size ${wide.rows} ${wide.cols}`
		);
		await page.screenshot({ path: join(SHOT_DIR, 'quorv-terminal-split.png') });
		return `first ${before.cols} -> ${half.cols} -> ${narrow.right.cols} columns; second ${halfSecond.cols} -> ${wide.cols}x${wide.rows}`;
	});

	await check('Ctrl+Shift+U ends the split; a tab dragged to the bottom third splits downwards', async () => {
		await page.keyboard.press('Control+Shift+U');
		await page.getByTestId('split-divider').waitFor({ state: 'detached' });
		const tab = page.locator(`[data-tab-id]`).first();
		const from = await tab.boundingBox();
		const area = await page.getByTestId('tab-area').boundingBox();
		await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
		await page.mouse.down();
		await page.mouse.move(from.x + from.width / 2 + 30, from.y + 40, { steps: 5 });
		await page.mouse.move(area.x + area.width * 0.4, area.y + area.height * 0.9, { steps: 10 });
		const zone = page.getByTestId('split-drop-zone');
		await zone.waitFor();
		const label = await zone.textContent();
		await page.mouse.up();
		const divider = page.getByTestId('split-divider');
		await divider.waitFor();
		assert((await divider.getAttribute('aria-orientation')) === 'horizontal', 'the split is not downwards');
		await page.screenshot({ path: join(SHOT_DIR, 'quorv-terminal-split-down.png') });
		return label.trim();
	});

	await check('the exit line is written once and the tab shows the connection lost', async () => {
		await page.getByTestId('terminal-screen').nth(1).click();
		await page.keyboard.type('exit 3');
		await page.keyboard.press('Enter');
		const text = await until(async () => {
			const t = (await readBuffer(page, second)) ?? '';
			return t.includes('[Process exited') ? t : null;
		}, 'the exit line');
		await sleep(500);
		const again = (await readBuffer(page, second)) ?? '';
		assert(again.split('[Process exited').length === 2, `exit lines: ${again}`);
		await page.getByTestId('terminal-overlay').waitFor();
		return text.slice(text.indexOf('[Process exited')).split('\n')[0];
	});

	await check('the editor window shows the code editor with the pending file', async () => {
		const editor = await context.newPage();
		await editor.goto(new URL('/?editor=true', url).href);
		await editor.getByTestId('editor-window').waitFor();
		await editor.getByText('Opening file...').waitFor();
		await editor.evaluate(() =>
			window.__quorv.emit('editor-open-file', {
				connectionId: 'c1',
				path: '/srv/infra/main.tf',
				filename: 'main.tf',
				content: 'resource "aws_instance" "web" {\n  ami   = var.ami\n  count = 2\n}\n'
			})
		);
		await editor.getByTestId('code-editor').waitFor();
		await editor.locator('.cm-content').click();
		await editor.keyboard.press('End');
		await editor.keyboard.type('# edited');
		assert(await editor.getByRole('button', { name: 'Save' }).isEnabled(), 'Save stays disabled after an edit');
		// Saved through the file's connection: this page has none named c1, so the save fails with
		// the back end's sentence and the edit stays.
		await editor.keyboard.press('Control+s');
		await editor.locator('[role="status"]', { hasText: 'Connection not found: c1' }).waitFor();
		assert(
			(await editor.getByText('is not available in this build yet').count()) === 0,
			'the save says it is not built'
		);
		assert((await editor.locator('.cm-content').textContent()).includes('# edited'), 'the edit was lost');
		const mode = await editor.getByRole('combobox', { name: 'Language' }).inputValue();
		assert(mode === 'hcl', `the language is ${mode}`);
		await editor.screenshot({ path: join(SHOT_DIR, 'quorv-editor-window.png') });
		await editor.close();
	});

	await check('no page errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} finally {
	await context?.close();
}
finish();
