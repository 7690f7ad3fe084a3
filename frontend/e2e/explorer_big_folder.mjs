// The explorer on a folder of 100,000 entries, in headless Chromium against `quorv --headless`
// (QUORV_COMMAND) and a root sshd (e2e/sshd.mjs) with a throw-away user: the folder lists in full,
// the count shows, only the rows in view are in the page, scrolling to the end finds the last
// entry in its sorted place, where it is renamed, and the filter finds one entry among them.
// Prints `N passed, M failed`; exits 1 on a failure and 77 when it cannot run here (not root, no
// sshd; under CI that fails instead).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { explorerRun } from './explorer-run.mjs';
import { assert, shot, SLOW_MS, until } from './harness.mjs';

const ENTRIES = 100_000;
const name = (n) => `entry-${String(n).padStart(6, '0')}`;

await explorerRun('explorer-big', async ({ sshd, check, openPage }) => {
	const root = `/home/${sshd.user}/big`;
	mkdirSync(root, { recursive: true });
	execFileSync('sh', ['-c', `cd '${root}' && seq -f 'entry-%06g' 1 ${ENTRIES} | xargs touch`]);
	mkdirSync(join(root, 'a folder'));
	execFileSync('chown', ['-R', `${sshd.user}:${sshd.user}`, root]);

	const { page, explorer, row, menuItem, openSshTab } = await openPage();
	const listing = explorer.getByTestId('explorer-listing');
	const rows = explorer.locator('[data-testid="explorer-entry"]');

	await check(`the explorer lists a folder of ${ENTRIES.toLocaleString('en-US')} files and a folder`, async () => {
		await page.getByRole('button', { name: 'File Explorer', exact: true }).click();
		await openSshTab();
		// It starts in the user's home folder, which holds the test's folder.
		await row('big').waitFor({ timeout: SLOW_MS });
		await explorer.getByTestId('explorer-crumbs').dblclick();
		const field = explorer.getByTestId('explorer-path-field');
		await field.fill(root);
		await field.press('Enter');
		await row('a folder').waitFor({ timeout: SLOW_MS });
		await explorer.locator('[data-testid="explorer-listing"][data-busy="false"]').waitFor();
		const count = (await explorer.getByTestId('explorer-count').textContent()).trim();
		assert(count === '100,001 items', `the count says "${count}"`);
		assert((await explorer.getByTestId('explorer-not-shown').count()) === 0, 'entries are said to be left out');
		// Sorted: the folder first, then the files by name.
		const first = await rows.first().getAttribute('data-name');
		const second = await rows.nth(1).getAttribute('data-name');
		assert(first === 'a folder' && second === name(1), `the list starts with ${first}, ${second}`);
		const inPage = await rows.count();
		assert(inPage > 0 && inPage < 200, `${inPage} rows are in the page`);
		await shot(page, 'explorer-big-top');
	});

	await check('scrolling to the end shows the last entry in its place', async () => {
		await listing.evaluate((el) => el.scrollTo(0, el.scrollHeight));
		await row(name(ENTRIES)).waitFor();
		const last = rows.last();
		assert((await last.getAttribute('data-name')) === name(ENTRIES), 'the last row is not the last entry');
		assert(
			(await last.getAttribute('aria-posinset')) === String(ENTRIES + 1),
			`the last row is at ${await last.getAttribute('aria-posinset')}`
		);
		const inPage = await rows.count();
		assert(inPage < 200, `${inPage} rows are in the page`);
		await row(name(ENTRIES)).scrollIntoViewIfNeeded();
		await until(async () => await row(name(ENTRIES)).isVisible(), 10_000, 'the last entry in view');
		await shot(page, 'explorer-big-end');
		// Halfway: the rows there, and none from the top.
		await listing.evaluate((el) => el.scrollTo(0, el.scrollHeight / 2));
		await row(name(ENTRIES / 2)).waitFor();
		assert((await row(name(1)).count()) === 0, 'the first rows are still in the page');
	});

	await check('the last entry, scrolled to, is renamed in place and the list stays where it was', async () => {
		await listing.evaluate((el) => el.scrollTo(0, el.scrollHeight));
		await row(name(ENTRIES)).click({ button: 'right' });
		await menuItem('Rename').click();
		const field = explorer.getByTestId('explorer-rename-field');
		await field.fill('the last one');
		await field.press('Enter');
		// Listed again in full: the new name sorts last, where the view still is.
		await row('the last one').waitFor({ timeout: SLOW_MS });
		await explorer.locator('[data-testid="explorer-listing"][data-busy="false"]').waitFor();
		assert(existsSync(join(root, 'the last one')) && !existsSync(join(root, name(ENTRIES))), 'not renamed on the disk');
		assert((await row(name(ENTRIES)).count()) === 0, 'the old name is still listed');
		const count = (await explorer.getByTestId('explorer-count').textContent()).trim();
		assert(count === '100,001 items', `the count says "${count}"`);
	});

	await check('the filter finds one entry among them', async () => {
		await explorer.getByRole('textbox', { name: 'Filter files...' }).fill('099999');
		await row(name(99_999)).waitFor();
		await until(async () => (await rows.count()) === 1, 10_000, 'one row');
		await explorer.getByRole('button', { name: 'Clear search' }).click();
		await until(async () => (await rows.count()) > 1, 10_000, 'the rows again');
	});
});
