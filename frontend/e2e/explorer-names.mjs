// File names that are not UTF-8 or that hide characters, in the explorer end to end: headless
// Chromium on `quorv --headless` (QUORV_COMMAND) and a root sshd with a throw-away user
// (e2e/sshd.mjs). A latin-1 folder opens and lists its file, a latin-1 file downloads byte for
// byte, has its name and path copied as the shell word of their bytes, is edited and saved (the
// listing then shows its new size) and renamed; the folder is packed into an archive and unpacked
// beside itself through the menu, and deleted; names
// holding a right-to-left override or a zero-width space are drawn with visible escapes. Every
// change is checked on the disk. Prints `N passed, M failed`; exits 1 on a failure and 77 when it
// cannot run here (not root, no sshd; under CI that fails instead).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { explorerRun } from './explorer-run.mjs';
import { assert, shot, SLOW_MS, tempFolder, until } from './harness.mjs';

/** A path of latin-1 bytes, as the host's file system holds it. */
const latin1 = (text) => Buffer.from(text, 'latin1');

await explorerRun('explorer-names', async ({ sshd, check, openPage }) => {
	const root = `/home/${sshd.user}/names`;
	const fileBytes = latin1(`${root}/f\xe9e.txt`);
	const folderBytes = latin1(`${root}/d\xefr`);
	const content = Buffer.from('caf\xe9 latin-1\n\x00\xff end\n', 'latin1');
	const editable = latin1(`${root}/\xe9dit.txt`);
	mkdirSync(root, { recursive: true });
	writeFileSync(fileBytes, content);
	mkdirSync(folderBytes);
	writeFileSync(Buffer.concat([folderBytes, Buffer.from('/inside.txt')]), 'inside\n');
	writeFileSync(editable, 'short\n');
	writeFileSync(join(root, 'invoice\u202Etxt.exe'), 'hidden order\n');
	writeFileSync(join(root, 'zero\u200Bwidth.txt'), 'hidden space\n');
	execFileSync('chown', ['-R', `${sshd.user}:${sshd.user}`, root]);

	const downloads = tempFolder('quorv-e2e-names-');
	const { page, context, explorer, row, menuItem, openSshTab } = await openPage();

	const shown = (name) => row(name).locator('.name');
	const transfer = (name) => page.getByTestId('transfer').filter({ hasText: name });
	const errorToasts = () => page.locator('[role="status"]').filter({ hasText: /failed|not found|error/i });
	const FILE = 'f\uFFFDe.txt';
	const FOLDER = 'd\uFFFDr';
	const EDIT = '\uFFFDdit.txt';

	await check('the folder lists with the names drawn with escapes', async () => {
		await page.getByRole('button', { name: 'File Explorer', exact: true }).click();
		await openSshTab();
		// It starts in the user's home folder, which holds the test's folder.
		await row('names').waitFor({ timeout: SLOW_MS });
		await explorer.getByTestId('explorer-crumbs').dblclick();
		const field = explorer.getByTestId('explorer-path-field');
		await field.fill(root);
		await field.press('Enter');
		await row(FILE).waitFor({ timeout: SLOW_MS });
		const text = await shown(FILE).textContent();
		assert(text.replace(/\s/g, '') === 'f\\xE9e.txt', `the latin-1 file shows ${JSON.stringify(text)}`);
		assert((await shown(FILE).locator('[data-escaped]').count()) === 1, 'the escape is not marked');
	});

	await check('a right-to-left override and a zero-width space are shown as escapes', async () => {
		const bidi = (await shown('invoice\u202Etxt.exe').textContent()).replace(/\s/g, '');
		assert(bidi === 'invoice\\u{202E}txt.exe', `the override shows ${JSON.stringify(bidi)}`);
		const zero = (await shown('zero\u200Bwidth.txt').textContent()).replace(/\s/g, '');
		assert(zero === 'zero\\u{200B}width.txt', `the zero-width space shows ${JSON.stringify(zero)}`);
		// Drawn, not only present: the marked escape has a width on the screen.
		const box = await shown('invoice\u202Etxt.exe').locator('[data-escaped]').boundingBox();
		assert(box && box.width > 10, `the escape is ${JSON.stringify(box)}`);
		await shot(page, 'explorer-names');
	});

	await check('a latin-1 file downloads byte for byte', async () => {
		const target = join(downloads, 'copy.txt');
		await row(FILE).hover();
		await row(FILE).getByRole('button', { name: 'Download' }).click();
		const field = page.getByTestId('save-path-field');
		await field.waitFor();
		await field.fill(target);
		await page.getByTestId('save-path-ok').click();
		await until(
			async () =>
				['completed', 'error'].includes(
					await transfer(FILE)
						.getAttribute('data-status')
						.catch(() => null)
				),
			SLOW_MS,
			'the download to end'
		);
		const status = await transfer(FILE).getAttribute('data-status');
		assert(status === 'completed', `the download ended ${status}: ${await transfer(FILE).textContent()}`);
		assert(readFileSync(target).equals(content), 'the downloaded bytes differ');
	});

	await check('copy filename and copy path of a latin-1 file give the shell word of its bytes', async () => {
		await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
		const copied = async (item) => {
			await page.evaluate(() => navigator.clipboard.writeText('before'));
			await row(FILE).click({ button: 'right' });
			await menuItem(item).click();
			await until(
				async () => (await page.evaluate(() => navigator.clipboard.readText())) !== 'before',
				SLOW_MS,
				`${item} to copy`
			);
			return page.evaluate(() => navigator.clipboard.readText());
		};
		const name = await copied('Copy filename');
		assert(name === `"$(printf 'f\\351e.txt')"`, `Copy filename gave ${JSON.stringify(name)}`);
		const path = await copied('Copy path');
		assert(path === `"$(printf '${root}/f\\351e.txt')"`, `Copy path gave ${JSON.stringify(path)}`);
		// Pasted into sh, the word is the file's exact name.
		const read = execFileSync('sh', ['-c', `printf %s ${name}`]);
		assert(read.equals(latin1('f\xe9e.txt')), `sh reads ${JSON.stringify(read.toString('latin1'))}`);
	});

	await check('a latin-1 folder opens and lists its file, with its crumb drawn escaped', async () => {
		await row(FOLDER).click();
		await row('inside.txt').waitFor({ timeout: SLOW_MS });
		const crumbs = await explorer.getByTestId('explorer-crumbs').getByRole('button').allTextContents();
		assert(crumbs[crumbs.length - 1].replace(/\s/g, '') === 'd\\xEFr', `crumbs ${JSON.stringify(crumbs)}`);
		await explorer.getByRole('button', { name: 'Go to parent directory' }).click();
		await row(FILE).waitFor({ timeout: SLOW_MS });
	});

	await check('a latin-1 file is edited and saved, and the listing shows its new size', async () => {
		assert((await row(EDIT).locator('.size').textContent()) === '6 B', 'the size before');
		await row(EDIT).click({ button: 'right' });
		await menuItem('Edit').click();
		const editor = page.getByTestId('page-editor');
		const code = editor.locator('.cm-content');
		await until(async () => ((await code.textContent()) ?? '').includes('short'), SLOW_MS, 'the file in the editor');
		await code.click();
		await page.keyboard.press('Control+Home');
		await page.keyboard.type('not so ');
		await editor.getByTestId('code-editor-save').click();
		await until(
			async () => readFileSync(editable, 'utf8') === 'not so short\n',
			SLOW_MS,
			'the saved text on the latin-1 path'
		);
		await until(async () => (await row(EDIT).locator('.size').textContent()) === '13 B', SLOW_MS, 'the new size');
		await editor.getByRole('button', { name: `Close ${EDIT}` }).click();
		await editor.getByTestId('editor-window').waitFor({ state: 'hidden' });
	});

	await check('a latin-1 file is renamed', async () => {
		await row(FILE).click({ button: 'right' });
		await menuItem('Rename').click();
		const field = explorer.getByTestId('explorer-rename-field');
		await field.fill('renamed.txt');
		await field.press('Enter');
		await row('renamed.txt').waitFor({ timeout: SLOW_MS });
		assert(!existsSync(fileBytes), 'the latin-1 name is still there');
		assert(readFileSync(join(root, 'renamed.txt')).equals(content), 'the content changed');
	});

	await check('a latin-1 folder is packed and unpacked by its bytes through the menu', async () => {
		const archive = Buffer.concat([folderBytes, Buffer.from('.tar.gz')]);
		// The folder's name is taken, so the unpacked folder gets the first free name beside it once
		// the user chose to keep both.
		const unpacked = Buffer.concat([folderBytes, Buffer.from('-1')]);
		const successToast = (text) => page.locator('[role="status"]').filter({ hasText: text });
		await row(FOLDER).click({ button: 'right' });
		await menuItem('Compress as .tar.gz').click();
		await row(`${FOLDER}.tar.gz`).waitFor({ timeout: SLOW_MS });
		await successToast('Created d\\xEFr.tar.gz using').waitFor({ timeout: SLOW_MS });
		assert(existsSync(archive), `no ${archive.toString('latin1')} on the disk: ${readdirSync(root)}`);
		const listed = execFileSync('tar', ['--quoting-style=literal', '-tzf', '-'], {
			input: readFileSync(archive),
			encoding: 'latin1'
		})
			.split('\n')
			.filter(Boolean);
		assert(
			listed.some((line) => line.replace(/^\.\//, '') === 'd\xefr/inside.txt'),
			`the archive holds ${JSON.stringify(listed)}`
		);

		await row(`${FOLDER}.tar.gz`).click({ button: 'right' });
		await menuItem('Extract here').click();
		// The folder's name is taken: the question names it with its escape, and Keep both unpacks
		// beside it.
		const question = page.getByTestId('exists-question');
		await question.waitFor({ timeout: SLOW_MS });
		const asked = await question.getAttribute('data-name');
		assert(asked === 'd\\xEFr', `the question names ${JSON.stringify(asked)}`);
		await page.getByTestId('exists-keep-both').click();
		await row(`${FOLDER}-1`).waitFor({ timeout: SLOW_MS });
		await successToast('Extracted into d\\xEFr-1 using').waitFor({ timeout: SLOW_MS });
		const inside = Buffer.concat([unpacked, latin1('/d\xefr/inside.txt')]);
		assert(existsSync(inside), `nothing unpacked at ${inside.toString('latin1')}`);
		assert(readFileSync(inside, 'utf8') === 'inside\n', 'the unpacked bytes differ');
		assert((await errorToasts().count()) === 0, `a toast says ${await errorToasts().allTextContents()}`);
		rmSync(archive);
		rmSync(unpacked, { recursive: true });
		await explorer.getByRole('button', { name: 'Refresh directory' }).click();
		await row(`${FOLDER}-1`).waitFor({ state: 'detached', timeout: SLOW_MS });
	});

	await check('a latin-1 folder is deleted, its dialog naming it with the escape', async () => {
		await row(FOLDER).click({ button: 'right' });
		await menuItem('Delete').click();
		await page.getByText('Delete "d\\xEFr"?').waitFor();
		await page.getByRole('button', { name: 'Delete', exact: true }).last().click();
		await row(FOLDER).waitFor({ state: 'detached', timeout: SLOW_MS });
		assert(!existsSync(folderBytes), 'the folder is still on the disk');
		assert((await errorToasts().count()) === 0, `a toast says ${await errorToasts().allTextContents()}`);
		assert(readdirSync(root).length === 4, `left ${readdirSync(root)}`);
	});
});
