// Taken names in the file explorer end to end in headless Chromium: `quorv --headless`
// (QUORV_COMMAND, started here) and a root sshd with a throw-away user (e2e/sshd.mjs). Every way a
// file gets written (a file picked in the page, files dropped on the window, a download to a typed
// local path, a compress on the host) first asks "<name> already exists" when its name is taken:
// Cancel leaves the file byte for byte as it was, Keep both writes beside it under the free name
// the archive step uses (name-1.ext), Replace writes over it, and Apply to all answers once for the
// files of one drop. Every outcome is checked on the disk. Prints `N passed, M failed`; exits 1 on
// a failure and 77 when it cannot run here (not root, no sshd; under CI that fails instead).
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { explorerRun, fnv1a } from './explorer-run.mjs';
import { assert, shot, sleep, SLOW_MS, tempFolder, until } from './harness.mjs';

await explorerRun('overwrite', async ({ sshd, check, openPage }) => {
	// The remote folder: files whose names the local ones take, and a folder to pack.
	const root = join(`/home/${sshd.user}`, 'taken');
	const OLD = "the host's own notes\n";
	mkdirSync(join(root, 'pack'), { recursive: true });
	writeFileSync(join(root, 'notes.txt'), OLD);
	writeFileSync(join(root, 'a.txt'), 'old a\n');
	writeFileSync(join(root, 'b.txt'), 'old b\n');
	writeFileSync(join(root, 'report.pdf'), 'remote report\n');
	writeFileSync(join(root, 'pack', 'inside.txt'), 'packed\n');
	writeFileSync(join(root, 'pack.tar.gz'), 'an old archive\n');
	execFileSync('chown', ['-R', `${sshd.user}:${sshd.user}`, root]);
	const remote = (name) => readFileSync(join(root, name), 'utf8');
	const remoteNames = () => readdirSync(root).sort();

	const local = tempFolder('quorv-e2e-overwrite-');
	chmodSync(local, 0o755);
	const picked = join(local, 'notes.txt');
	writeFileSync(picked, 'new notes from this computer\n');
	const drops = join(local, 'drops');
	mkdirSync(drops);
	writeFileSync(join(drops, 'a.txt'), 'new a\n');
	writeFileSync(join(drops, 'b.txt'), 'new b\n');
	const downloads = join(local, 'downloads');
	mkdirSync(downloads);
	const LOCAL_REPORT = "my own report, not the host's\n";
	writeFileSync(join(downloads, 'report.pdf'), LOCAL_REPORT);

	const { page, explorer, row, menuItem, toastWith, openSshTab } = await openPage();

	const question = page.getByTestId('exists-question');
	const refresh = async () => {
		await explorer.getByTestId('explorer-listing').click({ button: 'right', position: { x: 60, y: 5 } });
		await menuItem('Refresh').click();
	};

	/** Waits for the question about `name` and checks what it offers. */
	async function asked(name, { several = false } = {}) {
		await question.waitFor({ timeout: SLOW_MS });
		assert(
			(await question.getAttribute('data-name')) === name,
			`asked about ${await question.getAttribute('data-name')}`
		);
		await page.getByRole('dialog').getByText(`${name} already exists`).waitFor();
		for (const id of ['exists-replace', 'exists-keep-both', 'exists-cancel'])
			assert(await page.getByTestId(id).isVisible(), `no ${id} button`);
		const all = await page.getByTestId('exists-apply-all').isVisible();
		assert(all === several, `"Apply to all" ${all ? 'shown' : 'missing'}`);
	}
	/** A picture of the question once it has faded in. */
	const shotQuestion = async (name) => {
		await sleep(600);
		await shot(page, name);
	};
	const answer = async (id) => {
		await page.getByTestId(id).click();
		await question.waitFor({ state: 'detached' });
	};

	await check('an SSH tab opens and the explorer shows the folder', async () => {
		await page.getByRole('button', { name: 'File Explorer', exact: true }).click();
		await openSshTab();
		await row('taken').waitFor({ timeout: SLOW_MS });
		const screen = page.locator('[data-testid="terminal-view"]:visible .xterm-rows');
		await until(async () => /\$\s*$/m.test((await screen.textContent()) ?? ''), SLOW_MS, 'the shell prompt');
		await sleep(300);
		await row('taken').click();
		await row('notes.txt').waitFor();
	});

	const input = explorer.getByTestId('explorer-upload-input');

	await check("a picked file whose name is taken asks first; Cancel leaves the host's file as it was", async () => {
		await input.setInputFiles(picked);
		await asked('notes.txt');
		await shotQuestion('overwrite-question');
		await answer('exists-cancel');
		await sleep(1000);
		assert(remote('notes.txt') === OLD, 'the file was written over');
		assert(!remoteNames().includes('notes-1.txt'), 'a copy was written');
		assert((await page.getByTestId('transfer').filter({ hasText: 'notes.txt' }).count()) === 0, 'a transfer ran');
	});

	await check('Keep both uploads it as notes-1.txt beside the old one', async () => {
		await input.setInputFiles(picked);
		await asked('notes.txt');
		await answer('exists-keep-both');
		await row('notes-1.txt').waitFor({ timeout: SLOW_MS });
		assert(remote('notes-1.txt') === 'new notes from this computer\n', 'the kept copy differs');
		assert(remote('notes.txt') === OLD, 'the old file changed');
	});

	await check('Replace writes over it', async () => {
		await input.setInputFiles(picked);
		await asked('notes.txt');
		await answer('exists-replace');
		await until(() => remote('notes.txt') === 'new notes from this computer\n', SLOW_MS, 'the replaced file');
		assert(!remoteNames().includes('notes-2.txt'), 'a second copy was written');
	});

	await check('two dropped files with taken names: Apply to all asks once and replaces both', async () => {
		await page.evaluate(
			(paths) => window.__quorv.emit('tauri://drag-drop', { paths, position: { x: 10, y: 10 } }),
			[join(drops, 'a.txt'), join(drops, 'b.txt')]
		);
		await asked('a.txt', { several: true });
		await shotQuestion('overwrite-question-several');
		await page.getByTestId('exists-apply-all').check();
		await answer('exists-replace');
		await until(() => remote('a.txt') === 'new a\n' && remote('b.txt') === 'new b\n', SLOW_MS, 'both replaced');
		await sleep(500);
		assert(!(await question.isVisible()), 'asked again for b.txt');
	});

	await check('dropped again with Keep both for all: a-1.txt and b-1.txt, the others unchanged', async () => {
		await page.evaluate(
			(paths) => window.__quorv.emit('tauri://drag-drop', { paths, position: { x: 10, y: 10 } }),
			[join(drops, 'a.txt'), join(drops, 'b.txt')]
		);
		await asked('a.txt', { several: true });
		await page.getByTestId('exists-apply-all').check();
		await answer('exists-keep-both');
		await row('b-1.txt').waitFor({ timeout: SLOW_MS });
		assert(remote('a-1.txt') === 'new a\n' && remote('b-1.txt') === 'new b\n', 'the kept copies differ');
	});

	/** Starts a download of `name` to the typed local path `target`. */
	async function downloadTo(name, target) {
		await row(name).hover();
		await row(name).getByRole('button', { name: 'Download' }).click();
		const field = page.getByTestId('save-path-field');
		await field.waitFor();
		await field.fill(target);
		await page.getByTestId('save-path-ok').click();
	}

	await check('a download onto a local file asks first; Cancel leaves the local file as it was', async () => {
		await downloadTo('report.pdf', join(downloads, 'report.pdf'));
		await asked('report.pdf');
		await shotQuestion('overwrite-download-question');
		await answer('exists-cancel');
		await sleep(1000);
		assert(readFileSync(join(downloads, 'report.pdf'), 'utf8') === LOCAL_REPORT, 'the local file was written over');
		assert(readdirSync(downloads).length === 1, `the folder holds ${readdirSync(downloads)}`);
	});

	await check('Keep both downloads report-1.pdf; Replace then writes over report.pdf', async () => {
		await downloadTo('report.pdf', join(downloads, 'report.pdf'));
		await asked('report.pdf');
		await answer('exists-keep-both');
		await until(() => existsSync(join(downloads, 'report-1.pdf')), SLOW_MS, 'the kept copy');
		await until(
			() => readFileSync(join(downloads, 'report-1.pdf'), 'utf8') === 'remote report\n',
			SLOW_MS,
			'its bytes'
		);
		assert(readFileSync(join(downloads, 'report.pdf'), 'utf8') === LOCAL_REPORT, 'the local file changed');
		await downloadTo('report.pdf', join(downloads, 'report.pdf'));
		await asked('report.pdf');
		await answer('exists-replace');
		await until(
			() => readFileSync(join(downloads, 'report.pdf'), 'utf8') === 'remote report\n',
			SLOW_MS,
			'the replaced local file'
		);
		assert(!existsSync(join(downloads, 'report-2.pdf')), 'a second copy was written');
	});

	const compress = async () => {
		await row('pack').click({ button: 'right' });
		await menuItem('Compress as .tar.gz').click();
	};
	const isGzip = (name) =>
		readFileSync(join(root, name))
			.subarray(0, 2)
			.equals(Buffer.from([0x1f, 0x8b]));

	await check('compressing onto a taken archive name asks first; Cancel runs nothing', async () => {
		await compress();
		await asked('pack.tar.gz');
		await answer('exists-cancel');
		await sleep(1000);
		assert(remote('pack.tar.gz') === 'an old archive\n', 'the old archive was written over');
		assert(!remoteNames().includes('pack-1.tar.gz'), 'an archive was made');
	});

	await check('Keep both packs pack-1.tar.gz; Replace packs into pack.tar.gz itself', async () => {
		await compress();
		await asked('pack.tar.gz');
		await answer('exists-keep-both');
		await toastWith('Created pack-1.tar.gz using tar').waitFor({ timeout: SLOW_MS });
		assert(isGzip('pack-1.tar.gz') && remote('pack.tar.gz') === 'an old archive\n', 'keep both');
		await compress();
		await asked('pack.tar.gz');
		await answer('exists-replace');
		await toastWith('Created pack.tar.gz using tar').waitFor({ timeout: SLOW_MS });
		assert(isGzip('pack.tar.gz'), 'pack.tar.gz was not replaced');
		const listing = execFileSync('tar', ['-tzf', join(root, 'pack.tar.gz')], { encoding: 'utf8' });
		assert(listing.includes('pack/inside.txt'), `the archive holds ${listing}`);
		assert(!remoteNames().includes('pack-2.tar.gz'), 'a third archive is left');
	});

	await check(
		"a drag out fetches into the explorer's own drag folder: an old copy there is replaced unasked",
		async () => {
			// The copy a drag hands to the other program lives in the explorer's own folder; the
			// program it is dropped on asks about names taken where it goes.
			const temp = await page.evaluate(() => window.__quorv.invoke('plugin:path|resolve_directory', { directory: 12 }));
			const connectionId = await page.evaluate(() => window.__quorv.tabStore.activeTab.connectionId);
			const folder = join(temp, 'quorv-drag', fnv1a(`${connectionId} ${join(root, 'report.pdf')}`));
			mkdirSync(folder, { recursive: true });
			writeFileSync(join(folder, 'report.pdf'), 'left by an earlier run\n');
			await row('report.pdf').dispatchEvent('pointerdown', { button: 0 });
			await until(
				() => readFileSync(join(folder, 'report.pdf'), 'utf8') === 'remote report\n',
				SLOW_MS,
				'the fetched copy'
			);
			assert(!(await question.isVisible()), 'the drag asked about its own copy');
			assert(readdirSync(folder).length === 1, `the drag folder holds ${readdirSync(folder)}`);
		}
	);

	await check('the listing shows what was written', async () => {
		await refresh();
		for (const name of ['notes-1.txt', 'a-1.txt', 'b-1.txt', 'pack-1.tar.gz']) await row(name).waitFor();
		await shot(page, 'overwrite-listing');
	});
});
