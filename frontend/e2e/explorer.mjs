// The file explorer end to end in headless Chromium: `quorv --headless` (QUORV_COMMAND, started
// here) and a root sshd with a throw-away user (e2e/sshd.mjs) whose home holds the files to browse.
// The panel lists a folder, makes a folder, renames, previews and deletes; files dropped on the
// window (the web view's drop event, delivered through the back end) are uploaded one after the
// other; a download asks for its local path in the page; a folder is packed on the host with its
// progress counted. Every change is checked on the disk. Prints `N passed, M failed`; exits 1 on a
// failure and 77 when it cannot run here (not root, no sshd; under CI that fails instead).
import { execFileSync } from 'node:child_process';
import {
	chmodSync,
	existsSync,
	mkdirSync,
	readFileSync,
	readdirSync,
	statSync,
	truncateSync,
	writeFileSync
} from 'node:fs';
import { join } from 'node:path';
import { explorerRun, fnv1a } from './explorer-run.mjs';
import { assert, shot, SHOT_DIR, sleep, SLOW_MS, tempFolder, until } from './harness.mjs';

await explorerRun('explorer', async ({ sshd, check, openPage }) => {
	// The remote folder, written as root and handed to the user.
	const home = `/home/${sshd.user}`;
	const root = join(home, 'browse');
	const PACKED = 120;
	const big = Buffer.alloc(3 * 1024 * 1024 + 12345);
	for (let i = 0; i < big.length; i++) big[i] = (i * 7 + (i >> 9)) & 0xff;
	mkdirSync(join(root, 'old folder'), { recursive: true });
	mkdirSync(join(root, 'pack'), { recursive: true });
	writeFileSync(join(root, 'notes.txt'), "it's a preview\nsecond line\n");
	writeFileSync(join(root, 'big.bin'), big);
	// A sparse file above the drag limit.
	writeFileSync(join(root, 'huge.img'), '');
	truncateSync(join(root, 'huge.img'), 3 * 1024 * 1024 * 1024);
	for (let i = 0; i < PACKED; i++) writeFileSync(join(root, 'pack', `file-${i}.txt`), `${i}\n`);
	execFileSync('chown', ['-R', `${sshd.user}:${sshd.user}`, root]);

	// Local files to drop, and the folder downloads go to.
	const local = tempFolder('quorv-e2e-explorer-');
	chmodSync(local, 0o755);
	const dropped = [join(local, 'first drop.txt'), join(local, 'second-drop.bin')];
	writeFileSync(dropped[0], 'dropped first\n');
	writeFileSync(dropped[1], Buffer.alloc(200_000, 0x5a));
	const downloads = join(local, 'downloads');
	mkdirSync(downloads);
	const { page, explorer, row, menuItem, toastWith, openSshTab } = await openPage();

	const rows = explorer.getByTestId('explorer-entry');
	const names = () => rows.evaluateAll((list) => list.map((r) => r.dataset.name));
	const transfer = (name) => page.getByTestId('transfer').filter({ hasText: name });

	await check('without a connection the explorer asks for one', async () => {
		await page.getByRole('button', { name: 'File Explorer', exact: true }).click();
		await explorer.getByText('Connect to browse files').waitFor();
	});

	await check(
		"an SSH tab opens in the user's home folder and the path field opens a folder, folders first",
		async () => {
			await openSshTab();
			await row('browse').waitFor({ timeout: SLOW_MS });
			const home = await explorer.getByTestId('explorer-crumbs').getByRole('button').allTextContents();
			assert(JSON.stringify(home) === JSON.stringify(['/', 'home', sshd.user]), `the explorer starts in ${home}`);
			// The new terminal takes the keyboard once its shell is up; the path field comes after.
			const screen = page.locator('[data-testid="terminal-view"]:visible .xterm-rows');
			await until(async () => /\$\s*$/m.test((await screen.textContent()) ?? ''), SLOW_MS, 'the shell prompt');
			await sleep(300);
			await explorer.getByTestId('explorer-crumbs').dblclick();
			const field = explorer.getByTestId('explorer-path-field');
			await field.fill(`  ${root.slice(1)} `);
			await field.press('Enter');
			await row('notes.txt').waitFor();
			const listed = await names();
			assert(
				JSON.stringify(listed) === JSON.stringify(['old folder', 'pack', 'big.bin', 'huge.img', 'notes.txt']),
				`listed ${JSON.stringify(listed)}`
			);
			const crumbs = await explorer.getByTestId('explorer-crumbs').getByRole('button').allTextContents();
			assert(JSON.stringify(crumbs) === JSON.stringify(['/', 'home', sshd.user, 'browse']), `crumbs ${crumbs}`);
			const size = await row('big.bin').locator('.size').textContent();
			assert(size === '3.0 MB', `big.bin shows ${size}`);
			const hugeSize = await row('huge.img').locator('.size').textContent();
			assert(hugeSize === '3.0 GB', `huge.img shows ${hugeSize}`);
		}
	);

	await check('new folder through the context menu of the empty area', async () => {
		await explorer.getByTestId('explorer-listing').click({ button: 'right', position: { x: 60, y: 200 } });
		await menuItem('New folder').click();
		const field = explorer.getByTestId('explorer-create-field');
		await field.fill("made by e2e's test");
		await field.press('Enter');
		await row("made by e2e's test").waitFor();
		assert(statSync(join(root, "made by e2e's test")).isDirectory(), 'no folder on the disk');
	});

	await check('rename in place, then the old name is gone', async () => {
		await row('notes.txt').click({ button: 'right' });
		await menuItem('Rename').click();
		const field = explorer.getByTestId('explorer-rename-field');
		await field.fill('read me.txt');
		await field.press('Enter');
		await row('read me.txt').waitFor();
		assert(!existsSync(join(root, 'notes.txt')), 'the old name is still there');
		assert(readFileSync(join(root, 'read me.txt'), 'utf8').startsWith("it's a preview"), 'content changed');
	});

	await check('preview shows the file in an overlay that Escape closes', async () => {
		await row('read me.txt').click({ button: 'right' });
		await menuItem('Preview').click();
		const preview = page.getByTestId('explorer-preview');
		await preview.waitFor();
		const text = await preview.locator('pre').textContent();
		assert(text === "it's a preview\nsecond line\n", `preview shows ${JSON.stringify(text)}`);
		assert((await preview.textContent()).includes(join(root, 'read me.txt')), 'the path is not shown');
		await page.keyboard.press('Escape');
		await preview.waitFor({ state: 'detached' });
	});

	await check('delete asks first and removes the folder', async () => {
		await row('old folder').click({ button: 'right' });
		await menuItem('Delete').click();
		await page.getByText('Delete "old folder"?').waitFor();
		await page.getByRole('button', { name: 'Delete', exact: true }).last().click();
		await row('old folder').waitFor({ state: 'detached' });
		assert(!existsSync(join(root, 'old folder')), 'the folder is still on the disk');
	});

	await check('files dropped on the window are uploaded in order into the folder', async () => {
		await page.evaluate(() => window.__quorv.emit('tauri://drag-over', { paths: [], position: { x: 10, y: 10 } }));
		await explorer.getByTestId('explorer-drop').waitFor();
		await page.evaluate(
			(paths) => window.__quorv.emit('tauri://drag-drop', { paths, position: { x: 10, y: 10 } }),
			dropped
		);
		await row('second-drop.bin').waitFor({ timeout: SLOW_MS });
		await row('first drop.txt').waitFor();
		assert(readFileSync(join(root, 'first drop.txt'), 'utf8') === 'dropped first\n', 'first file differs');
		assert(readFileSync(join(root, 'second-drop.bin')).equals(readFileSync(dropped[1])), 'second file differs');
		await until(
			async () => (await transfer('second-drop.bin').getAttribute('data-status')) === 'completed',
			'the upload entry to complete'
		);
		assert(!(await explorer.getByTestId('explorer-drop').isVisible()), 'the drop hint stays');
		// Upload order: the first file's entry was added before the second's.
		const order = await page
			.getByTestId('transfer')
			.evaluateAll((list) => list.map((li) => li.querySelector('.name')?.textContent));
		assert(order.indexOf('first drop.txt') < order.indexOf('second-drop.bin'), `order ${order}`);
		// Small files count in bytes and kilobytes, not in tenths of megabytes.
		await until(
			async () => (await transfer('first drop.txt').getAttribute('data-status')) === 'completed',
			'the first upload entry to complete'
		);
		const small = await transfer('first drop.txt').getByTestId('transfer-progress').textContent();
		assert(small === '14 / 14 B', `the 14-byte upload shows ${small}`);
		const larger = await transfer('second-drop.bin').getByTestId('transfer-progress').textContent();
		assert(larger === '195.3 / 195.3 KB', `the 200 000-byte upload shows ${larger}`);
	});

	await check('a drop without paths says so', async () => {
		await page.evaluate(() => window.__quorv.emit('tauri://drag-drop', { paths: [], position: { x: 1, y: 1 } }));
		await toastWith('No files detected').waitFor();
	});

	await check('download asks for the local path in the page and writes the file', async () => {
		const target = join(downloads, 'copy of big.bin');
		await row('big.bin').hover();
		await row('big.bin').getByRole('button', { name: 'Download' }).click();
		const field = page.getByTestId('save-path-field');
		await field.waitFor();
		assert((await field.inputValue()).endsWith('big.bin'), `the field starts with ${await field.inputValue()}`);
		await field.fill('relative/path');
		assert(await page.getByTestId('save-path-ok').isDisabled(), 'a relative path is accepted');
		await field.fill(target);
		await page.getByTestId('save-path-ok').click();
		await until(
			async () =>
				(await transfer('big.bin')
					.getAttribute('data-status')
					.catch(() => null)) === 'completed',
			SLOW_MS,
			'the download to complete'
		);
		assert(readFileSync(target).equals(big), 'the downloaded bytes differ');
		const text = await transfer('big.bin').getByTestId('transfer-progress').textContent();
		assert(text === '3.0 / 3.0 MB', `progress reads ${text}`);
	});

	await check('compress a folder on the host with its files counted', async () => {
		// Every text the archive entry shows, recorded as it changes.
		await page.evaluate(() => {
			window.__archiveTexts = [];
			new MutationObserver(() => {
				for (const node of document.querySelectorAll('[data-testid="transfer"][data-status="archiving"]'))
					window.__archiveTexts.push(node.textContent);
			}).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
		});
		await row('pack').click({ button: 'right' });
		await menuItem('Compress as .tar.gz').click();
		await toastWith('Created pack.tar.gz using tar').waitFor({ timeout: SLOW_MS });
		await row('pack.tar.gz').waitFor();
		const listing = execFileSync('tar', ['-tzf', join(root, 'pack.tar.gz')], { encoding: 'utf8' });
		assert(listing.split('\n').filter((l) => l.endsWith('.txt')).length === PACKED, 'the archive misses files');
		const texts = await page.evaluate(() => window.__archiveTexts);
		assert(
			texts.some((t) => t.includes(`of ${PACKED} files`)),
			`the entry never counted files: ${JSON.stringify(texts.slice(-3))}`
		);
		assert((await transfer('pack.tar.gz').getAttribute('data-status')) === 'completed', 'not completed');
	});

	// Folders whose names hold keys of the shell's line editor: Ctrl-U (erase the line), Ctrl-C,
	// ESC and CR. Quoting does not stop the editor, so none of them is typed.
	const hostile = [
		'ctlu\u0015touch PWNED-U\r',
		'ctlc\u0003touch PWNED-C\r',
		'esc\u001b[2Jtouch PWNED-E\r',
		'cr\rtouch PWNED-R\r'
	];
	await check('CD here refuses a folder whose name holds control characters, and says why', async () => {
		for (const name of hostile) mkdirSync(join(root, name));
		writeFileSync(join(root, 'colour\u001b[31mred'), 'coloured\n');
		execFileSync('chown', ['-R', `${sshd.user}:${sshd.user}`, root]);
		await explorer.getByTestId('explorer-listing').click({ button: 'right', position: { x: 60, y: 5 } });
		await menuItem('Refresh').click();
		for (const name of hostile) {
			// eslint-disable-next-line no-control-regex
			const prefix = name.slice(0, name.search(/[\u0000-\u001f]/));
			const folder = explorer.locator(`[data-testid="explorer-entry"][data-name^="${prefix}"]`);
			await folder.waitFor();
			await folder.click({ button: 'right' });
			await menuItem('CD here').click();
			await toastWith('holds a control character').first().waitFor();
		}
		assert(!(await toastWith('sent to terminal').isVisible()), 'a cd line was sent');
	});

	await check('a download offers a name without control characters', async () => {
		const file = explorer.locator('[data-testid="explorer-entry"][data-name^="colour"]');
		await file.hover();
		await file.getByRole('button', { name: 'Download' }).click();
		const field = page.getByTestId('save-path-field');
		await field.waitFor();
		const offered = await field.inputValue();
		assert(offered.endsWith('/colour_[31mred'), `the field starts with ${JSON.stringify(offered)}`);
		await page.keyboard.press('Escape');
		await field.waitFor({ state: 'detached' });
	});

	await check('CD here types a quoted cd line into the terminal', async () => {
		await row('pack').click({ button: 'right' });
		await menuItem('CD here').click();
		await toastWith(`cd ${join(root, 'pack')} sent to terminal`).waitFor();
		const screen = page.locator('[data-testid="terminal-view"]:visible .xterm-rows');
		await until(
			async () => (await screen.textContent()).replace(/\u00a0/g, ' ').includes('/browse/pack$'),
			'the prompt in the new folder'
		);
	});

	await check('no command hidden in a folder name ran on the host', async () => {
		// The cd line above ran after the refused ones: a hidden command would have run before it.
		const made = readdirSync(home)
			.concat(readdirSync(root))
			.filter((n) => n.startsWith('PWNED'));
		assert(made.length === 0, `made ${made}`);
	});

	await check('pressing a file fetches it into the drag folder; a drag says what it can do', async () => {
		const temp = await page.evaluate(() => window.__quorv.invoke('plugin:path|resolve_directory', { directory: 12 }));
		const connectionId = await page.evaluate(() => window.__quorv.tabStore.activeTab.connectionId);
		const remote = join(root, 'read me.txt');
		const fetched = join(temp, 'quorv-drag', fnv1a(`${connectionId} ${remote}`), 'read_me.txt');
		await row('read me.txt').dispatchEvent('pointerdown', { button: 0 });
		await until(() => existsSync(fetched), `the fetched file ${fetched}`);
		assert(readFileSync(fetched, 'utf8') === "it's a preview\nsecond line\n", 'the fetched file differs');
		// A browser page has no desktop drag: the host's sentence is shown. The file can be on disk
		// a moment before the page has heard that its fetch ended (a drag then says it is still
		// being prepared), so the drag is tried until the page answers with the host's sentence.
		const headless = toastWith('not available in headless mode');
		await until(async () => {
			await row('read me.txt').dispatchEvent('dragstart');
			return headless.waitFor({ timeout: 2000 }).then(
				() => true,
				() => false
			);
		}, 'the headless drag sentence');
		// Above the limit nothing is fetched, and a drag says so.
		await row('huge.img').dispatchEvent('pointerdown', { button: 0 });
		await row('huge.img').dispatchEvent('dragstart');
		await toastWith('Too large to drag. Use Download instead.').waitFor();
		await sleep(300);
		assert(
			!existsSync(join(temp, 'quorv-drag', fnv1a(`${connectionId} ${join(root, 'huge.img')}`))),
			'huge.img was fetched'
		);
	});

	await check('a screenshot shows the listing and the transfer list', async () => {
		await page.mouse.move(900, 400);
		const sidebar = page.getByTestId('sidebar');
		const file = join(SHOT_DIR, 'quorv-explorer.png');
		await sidebar.screenshot({ path: file });
		const box = await sidebar.boundingBox();
		const listBox = await explorer.getByTestId('explorer-listing').boundingBox();
		const transfersBox = await page.getByTestId('transfer-list').boundingBox();
		assert(box && listBox && transfersBox, 'a region is not laid out');
		assert(listBox.height >= 100 && transfersBox.height >= 60, `regions ${listBox.height}, ${transfersBox.height}`);
		assert(
			listBox.y + listBox.height <= transfersBox.y + 1 &&
				transfersBox.y + transfersBox.height <= box.y + box.height + 1,
			'the transfer list is not below the listing inside the sidebar'
		);
		// Every listed row lies inside the visible listing, and the picture is more than a blank panel.
		const visible = await rows.evaluateAll((list) => list.filter((r) => r.getBoundingClientRect().height > 0).length);
		assert(visible === (await rows.count()) && visible >= 6, `${visible} rows visible`);
		await shot(page, 'explorer-page');
		const png = readFileSync(file);
		assert(png.length > 8_000, `the picture is ${png.length} bytes`);
	});
});
