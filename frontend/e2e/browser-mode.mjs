// The controls of a browser page on `quorv --headless` end to end in headless Chromium, against the
// real back end (QUORV_COMMAND, started here) and a root sshd with a throw-away user (e2e/sshd.mjs):
// the explorer's upload button and a drop of files on the page go up through the page's own files;
// "Edit" opens the editor inside the page, which saves back to the host and asks before edits
// are lost; the download field starts in the download folder of the
// XDG user dirs; the title bar offers no minimise or maximise a browser tab cannot do; "Close &
// disconnect" ends the SSH connection on the server. Prints `N passed, M failed`; exits 1 on a
// failure and 77 when it cannot run here (not root, no sshd; under CI that fails instead).
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openAppPage } from './app-page.mjs';
import { makeKey, sshdSkipReason, startSshd } from './sshd.mjs';
import { openKeyTab } from './ssh-tab.mjs';
import { assert, checks, shot, SHOT_DIR, skipUnlessCi, SLOW_MS, tempFolder, until, WAIT_MS } from './harness.mjs';

const skip = sshdSkipReason();
if (skip || !process.env.QUORV_COMMAND) skipUnlessCi(skip || 'QUORV_COMMAND is not set');

let currentPage = null;
const afterFailure = (results) =>
	currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-browser-mode-fail-${results.length}.png`) }).catch(() => {});
const { check, finish } = checks({ onFail: afterFailure });

let sshd = null;
let backend = null;
let context = null;

/** The processes the SSH user runs on the server (its login's shell and session). */
const userProcesses = (user) => {
	try {
		return execFileSync('pgrep', ['-u', user], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
	} catch {
		return [];
	}
};

try {
	sshd = await startSshd();
	const keys = tempFolder('quorv-e2e-keys-');
	const key = makeKey(keys, 'browser');
	sshd.authorize(key.publicLine);

	const home = `/home/${sshd.user}`;
	const root = join(home, 'browse');
	mkdirSync(root, { recursive: true });
	writeFileSync(join(root, 'notes.txt'), 'first line of the notes\nsecond line\n');
	execFileSync('chown', ['-R', `${sshd.user}:${sshd.user}`, root]);

	// The desktop's user dirs name the download folder (what `xdg-user-dir DOWNLOAD` answers); the
	// back end reads them from its own configuration folder.
	const config = tempFolder('quorv-e2e-config-');
	const fetched = join(tempFolder('quorv-e2e-downloads-'), 'Fetched files');
	mkdirSync(fetched);
	chmodSync(join(fetched, '..'), 0o755);
	writeFileSync(
		join(config, 'user-dirs.dirs'),
		`# written by the test\nXDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOWNLOAD_DIR="${fetched}"\n`
	);
	process.env.XDG_CONFIG_HOME = config;

	// A local file of several pieces (the page sends 1 MiB at a time) with every byte value.
	const picked = Buffer.alloc(2 * 1024 * 1024 + 4321);
	for (let i = 0; i < picked.length; i++) picked[i] = (i * 31 + (i >> 11)) & 0xff;
	const local = tempFolder('quorv-e2e-browser-');
	chmodSync(local, 0o755);
	const pickedPath = join(local, 'picked file.bin');
	writeFileSync(pickedPath, picked);

	const opened = await openAppPage(tempFolder('quorv-browser-e2e-'));
	({ backend, context } = opened);
	const { page, pageErrors } = opened;
	currentPage = page;
	const pagesOpened = [];
	context.on('page', (p) => pagesOpened.push(p.url()));

	const explorer = page.getByTestId('explorer');
	const row = (name) => explorer.locator(`[data-testid="explorer-entry"][data-name="${name}"]`);
	const toastWith = (text) => page.locator('[role="status"]', { hasText: text });
	const errorToasts = () => page.locator('[role="status"]').filter({ hasText: /failed|not available|no windows/i });
	const menuItem = (name) => page.getByRole('menuitem', { name, exact: true });
	const transfer = (name) => page.getByTestId('transfer').filter({ hasText: name });
	const completed = (name) =>
		until(
			async () =>
				(await transfer(name)
					.getAttribute('data-status')
					.catch(() => null)) === 'completed',
			SLOW_MS,
			`the transfer of ${name} to complete`
		);
	const tempDir = () => page.evaluate(() => window.__quorv.invoke('plugin:path|resolve_directory', { directory: 12 }));

	await check('the title bar of a browser tab offers close but no minimise or maximise', async () => {
		const bar = page.getByTestId('titlebar');
		await bar.getByRole('button', { name: 'Close', exact: true }).waitFor();
		// The first answer about the window has come once the settings button is there.
		await page.getByRole('button', { name: 'Open settings' }).waitFor();
		await until(
			async () => (await bar.getByRole('button', { name: /^(Minimize|Maximize|Restore)$/ }).count()) === 0,
			SLOW_MS,
			'the window buttons to go'
		);
	});

	await check(
		'an SSH tab shows its folder in the explorer, and the path field keeps the keys while the terminal loads',
		async () => {
			await page.getByRole('button', { name: 'File Explorer', exact: true }).click();
			// The terminal's code comes late, as on a busy machine, after the user went to the path field.
			// Its chunk is known by a text only the terminal's module holds (the names are hashed).
			let release;
			let held = false;
			const released = new Promise((resolve) => (release = resolve));
			const holdTerminal = async (route) => {
				const response = await route.fetch();
				const body = await response.text();
				if (body.includes('Primary selection read failed')) {
					held = true;
					await released;
				}
				await route.fulfill({ response, body });
			};
			await page.route(/\.js$/, holdTerminal);
			try {
				await openKeyTab(page, { port: sshd.port, user: sshd.user, key: key.path });
				// It starts in the user's home folder, which holds the test's folder.
				await row('browse').waitFor({ timeout: SLOW_MS });
				await explorer.getByTestId('explorer-crumbs').dblclick();
				await explorer.getByTestId('explorer-path-field').waitFor();
			} finally {
				release();
			}
			assert(held, "the terminal's code was not held back");
			await page.getByTestId('terminal-view').locator('.xterm').first().waitFor({ timeout: SLOW_MS });
			await page.unroute(/\.js$/, holdTerminal);
			await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
			const field = explorer.getByTestId('explorer-path-field');
			assert(await field.isVisible(), 'the path field closed when the terminal came');
			assert(
				await field.evaluate((node) => node === document.activeElement),
				'the terminal took the keys from the path field'
			);
			await field.fill(root);
			await field.press('Enter');
			await row('notes.txt').waitFor();
		}
	);

	await check('the upload button sends a picked file into the folder shown, byte for byte', async () => {
		const [chooser] = await Promise.all([
			page.waitForEvent('filechooser'),
			explorer.getByRole('button', { name: 'Upload files' }).click()
		]);
		await chooser.setFiles(pickedPath);
		await completed('picked file.bin');
		await row('picked file.bin').waitFor();
		assert(readFileSync(join(root, 'picked file.bin')).equals(picked), 'the uploaded bytes differ');
		// The local copy the page handed over is gone once the upload is done.
		const staging = join(await tempDir(), 'quorv-drag');
		await until(
			() => !existsSync(staging) || readdirSync(staging, { recursive: true }).every((n) => !n.endsWith('.bin')),
			SLOW_MS,
			'the local copy to be discarded'
		);
	});

	await check('files dropped on the page are uploaded in order and the page stays', async () => {
		const before = page.url();
		const listing = explorer.getByTestId('explorer-listing');
		await listing.evaluate((target) => {
			const files = new DataTransfer();
			files.items.add(new File(['dropped first\n'], 'first drop.txt', { type: 'text/plain' }));
			files.items.add(new File([new Uint8Array(70_000).fill(0x5a)], 'second-drop.bin'));
			const at = target.getBoundingClientRect();
			const where = { clientX: at.x + 40, clientY: at.y + 40, bubbles: true, cancelable: true, dataTransfer: files };
			target.dispatchEvent(new DragEvent('dragenter', where));
			const over = new DragEvent('dragover', where);
			target.dispatchEvent(over);
			window.__dropAccepted = over.defaultPrevented;
			window.__dropHint = document.querySelector('[data-testid="explorer-drop"]') !== null;
			const drop = new DragEvent('drop', where);
			target.dispatchEvent(drop);
			window.__dropTaken = drop.defaultPrevented;
		});
		const flags = await page.evaluate(() => [window.__dropAccepted, window.__dropTaken]);
		assert(flags[0] && flags[1], `the page left the drop to the browser: over ${flags[0]}, drop ${flags[1]}`);
		await completed('second-drop.bin');
		await row('first drop.txt').waitFor();
		await row('second-drop.bin').waitFor();
		assert(readFileSync(join(root, 'first drop.txt'), 'utf8') === 'dropped first\n', 'the first file differs');
		assert(readFileSync(join(root, 'second-drop.bin')).equals(Buffer.alloc(70_000, 0x5a)), 'the second differs');
		const order = await page
			.getByTestId('transfer')
			.evaluateAll((list) => list.map((li) => li.querySelector('.name')?.textContent));
		assert(order.indexOf('first drop.txt') < order.indexOf('second-drop.bin'), `order ${order}`);
		assert(page.url() === before && pagesOpened.length === 0, `the drop opened ${pagesOpened.join(', ')}`);
		assert(!(await explorer.getByTestId('explorer-drop').isVisible()), 'the drop hint stays');
		await shot(page, 'browser-explorer-upload');
	});

	await check('"Edit" opens the file in an editor inside the page', async () => {
		await row('notes.txt').click({ button: 'right' });
		await menuItem('Edit').click();
		const editor = page.getByTestId('page-editor');
		const content = editor.locator('.cm-content');
		await until(
			async () => (await content.count()) > 0 || (await errorToasts().count()) > 0,
			SLOW_MS,
			'the editor or a failure'
		);
		assert((await errorToasts().count()) === 0, `a toast says ${await errorToasts().allTextContents()}`);
		await until(
			async () => ((await content.textContent()) ?? '').includes('first line of the notes'),
			SLOW_MS,
			'the file in the editor'
		);
		assert(
			(await editor.getByRole('tab').allTextContents()).some((t) => t.includes('notes.txt')),
			'no tab'
		);
		assert((await editor.textContent()).includes(join(root, 'notes.txt')), 'the path is not shown');
		assert((await errorToasts().count()) === 0, `a toast says ${await errorToasts().allTextContents()}`);
		assert(pagesOpened.length === 0, `a page was opened: ${pagesOpened.join(', ')}`);
		await shot(page, 'browser-explorer-edit');
	});

	const notes = join(root, 'notes.txt');
	const editor = page.getByTestId('page-editor');
	const editorShown = editor.getByTestId('editor-window');
	const editorTab = editor.getByRole('tab').filter({ hasText: 'notes.txt' });
	const saveButton = editor.getByTestId('code-editor-save');
	const question = page.getByTestId('editor-unsaved');
	/** Types `text` at the start of the file in the page's editor. */
	const typeAtStart = async (text) => {
		await editor.locator('.cm-content').click();
		await page.keyboard.press('Control+Home');
		await page.keyboard.type(text);
		await until(async () => (await editorTab.getByLabel('Modified').count()) === 1, WAIT_MS, 'the modified mark');
	};
	const answer = (name) => page.getByRole('dialog').getByRole('button', { name, exact: true }).click();

	await check('Ctrl+S and Save write the edited file to the host and say so', async () => {
		await typeAtStart('one ');
		await page.keyboard.press('Control+s');
		await toastWith('Saved notes.txt').waitFor({ timeout: SLOW_MS });
		assert(readFileSync(notes, 'utf8') === 'one first line of the notes\nsecond line\n', 'Ctrl+S did not save');
		assert((await editorTab.getByLabel('Modified').count()) === 0, 'still marked as modified');
		assert(await saveButton.isDisabled(), 'Save stays enabled after saving');
		await typeAtStart('two ');
		assert(await saveButton.isEnabled(), 'Save is not enabled after an edit');
		await saveButton.click();
		await until(
			async () => readFileSync(notes, 'utf8') === 'two one first line of the notes\nsecond line\n',
			SLOW_MS,
			'the file saved by the Save button'
		);
		await until(async () => (await editorTab.getByLabel('Modified').count()) === 0, WAIT_MS, 'the saved state');
		assert(statSync(notes).uid === statSync(root).uid, 'the saved file changed its owner');
		assert((await errorToasts().count()) === 0, `a toast says ${await errorToasts().allTextContents()}`);
	});

	await check('closing an edited file asks first: Cancel keeps it, Discard closes it unsaved', async () => {
		await typeAtStart('three ');
		await editor.getByRole('button', { name: 'Close notes.txt' }).click();
		await question.waitFor();
		assert((await question.textContent()).includes('notes.txt has changes that are not saved.'), 'the question');
		await shot(page, 'browser-editor-close-question');
		await answer('Cancel');
		await question.waitFor({ state: 'detached' });
		assert((await editorTab.count()) === 1, 'Cancel closed the file');
		await editor.getByRole('button', { name: 'Close notes.txt' }).click();
		await answer('Discard');
		await editorShown.waitFor({ state: 'hidden' });
		assert(readFileSync(notes, 'utf8') === 'two one first line of the notes\nsecond line\n', 'Discard wrote the file');
		await row('notes.txt').waitFor();
	});

	await check('closing the editor with edits asks first, and Save writes them before it goes', async () => {
		await row('notes.txt').click({ button: 'right' });
		await menuItem('Edit').click();
		await editor.locator('.cm-content', { hasText: 'two one first line' }).waitFor({ timeout: SLOW_MS });
		await typeAtStart('four ');
		await editor.getByRole('button', { name: 'Close', exact: true }).click();
		await question.waitFor();
		await answer('Save');
		await editorShown.waitFor({ state: 'hidden' });
		const saved = readFileSync(notes, 'utf8');
		assert(
			saved === 'four two one first line of the notes\nsecond line\n',
			`Save in the question left ${JSON.stringify(saved)}; toasts: ${await page.locator('[role="status"]').allTextContents()}`
		);
		writeFileSync(notes, 'first line of the notes\nsecond line\n');
		await row('notes.txt').waitFor();
	});

	await check('a save the host refuses shows its sentence and keeps the edits and the file', async () => {
		chmodSync(root, 0o555);
		chmodSync(notes, 0o444);
		await row('notes.txt').click({ button: 'right' });
		await menuItem('Edit').click();
		await editor.locator('.cm-content', { hasText: 'first line of the notes' }).waitFor({ timeout: SLOW_MS });
		try {
			await typeAtStart('three ');
			await page.keyboard.press('Control+s');
			await toastWith(`Permission denied: ${notes}`).waitFor({ timeout: SLOW_MS });
			assert(readFileSync(notes, 'utf8') === 'first line of the notes\nsecond line\n', 'the file changed');
			assert((await editorTab.getByLabel('Modified').count()) === 1, 'the edits are marked as saved');
			await shot(page, 'browser-editor-save-refused');
		} finally {
			chmodSync(root, 0o755);
			chmodSync(notes, 0o644);
		}
		await editor.getByRole('button', { name: 'Close notes.txt' }).click();
		await answer('Discard');
		await editorShown.waitFor({ state: 'hidden' });
	});

	await check('the download field starts in the download folder of the user dirs', async () => {
		await row('notes.txt').hover();
		await row('notes.txt').getByRole('button', { name: 'Download' }).click();
		const field = page.getByTestId('save-path-field');
		await field.waitFor();
		try {
			const offered = await field.inputValue();
			assert(offered === join(fetched, 'notes.txt'), `the field starts with ${offered}`);
			await shot(page, 'browser-explorer-download');
			await page.getByTestId('save-path-ok').click();
			await completed('notes.txt');
			assert(readFileSync(join(fetched, 'notes.txt'), 'utf8').startsWith('first line'), 'nothing downloaded');
		} finally {
			// A field left open would cover the page for the next check.
			if (await field.isVisible()) await page.keyboard.press('Escape');
		}
	});

	await check(
		"the page's close asks about the editor's unsaved edits first: Cancel stays, Discard goes on",
		async () => {
			await row('notes.txt').click({ button: 'right' });
			await menuItem('Edit').click();
			await editor.locator('.cm-content', { hasText: 'first line of the notes' }).waitFor({ timeout: SLOW_MS });
			await typeAtStart('five ');
			// The editor covers the page; the page's close is reached all the same (as a close of the
			// page by any other way would be).
			const closePage = () =>
				page.getByTestId('titlebar').getByRole('button', { name: 'Close', exact: true }).dispatchEvent('click');
			const connections = page.getByText('You have 1 active connection. Closing now will terminate it.');
			await closePage();
			await question.waitFor();
			assert((await question.textContent()).includes('notes.txt has changes that are not saved.'), 'the question');
			await shot(page, 'browser-close-editor-question');
			await answer('Cancel');
			await question.waitFor({ state: 'detached' });
			assert((await connections.count()) === 0, 'Cancel went on to the question about the connection');
			assert((await editorTab.getByLabel('Modified').count()) === 1, 'Cancel lost the edit');
			const kept = await page.evaluate(() => window.__quorv.invoke('ssh_list_connections', {}));
			assert(kept.length === 1, `${kept.length} connections after Cancel`);
			await closePage();
			await answer('Discard');
			await connections.waitFor({ timeout: SLOW_MS });
			assert(readFileSync(notes, 'utf8') === 'first line of the notes\nsecond line\n', 'Discard wrote the file');
			await page.getByRole('dialog').getByRole('button', { name: 'Cancel', exact: true }).click();
			await connections.waitFor({ state: 'detached' });
			await editor.getByRole('button', { name: 'Close', exact: true }).click();
			await editorShown.waitFor({ state: 'hidden' });
		}
	);

	await check('"Close & disconnect" ends the SSH connection on the server', async () => {
		await until(() => userProcesses(sshd.user).length > 0, SLOW_MS, 'the login on the server');
		const listed = await page.evaluate(() => window.__quorv.invoke('ssh_list_connections', {}));
		assert(listed.length === 1, `${listed.length} connections before closing`);
		await page.getByTestId('titlebar').getByRole('button', { name: 'Close', exact: true }).click();
		await page.getByText('You have 1 active connection. Closing now will terminate it.').waitFor();
		await page.getByRole('button', { name: 'Close & disconnect' }).click();
		await until(() => userProcesses(sshd.user).length === 0, SLOW_MS, 'the login to end on the server').catch((e) => {
			const left = execFileSync('ps', ['-o', 'pid,etime,args', '-u', sshd.user], { encoding: 'utf8' });
			throw new Error(`${e.message}; still running:\n${left}`);
		});
		const left = await page.evaluate(() => window.__quorv.invoke('ssh_list_connections', {}));
		assert(left.length === 0, `${left.length} connections still open`);
		await toastWith('Disconnected. You can close this tab now.').waitFor({ timeout: SLOW_MS });
		assert((await page.getByRole('tab').count()) === 0, 'a tab is still open');
		await shot(page, 'browser-closed');
	});

	await check('the page threw no errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} finally {
	await context?.close().catch(() => {});
	await backend?.close();
	await sshd?.stop();
}
finish();
