// The hints over restoring a backup, in the nine languages, in headless Chromium on the real back
// end (QUORV_COMMAND, started in the private home of tests/e2e/frontend_checks.sh). A hint the user
// can act on names what to press, as the buttons read:
// - the first-run screen's "Import backup" dialog (reached through "Or restore from backup", the
//   language chosen with the first-run picker): its hint names the button that made the file on the
//   other device ("Export backup") with the settings page it is on, the dialog's Verify button and
//   its Import button, in the words those buttons show;
// - the settings dialog's Backup page: its import hint names the page's Export button, its Verify
//   button and the Import button that follows a verified file.
// Pictures (QUORV_SCREENSHOT_DIR): quorv-restore-hint-dialog-{de,el}.png, quorv-restore-hint-page-ru.png.
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { assert, checks, launch, PAGE_READY_MS, shot, SHOT_DIR, SLOW_MS, tempFolder } from './harness.mjs';
import { CATALOGUES, LANGUAGES } from './language-rules.mjs';
import { passVaultGate } from './vault-gate.mjs';

let page;
let failures = 0;
const { check, broke, finish } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-restore-hint-failed-${failures}.png`) }).catch(() => {});
	}
});

/** The language of the page through the picker in `scope`; waits until the page has installed it. */
async function chooseLanguage(scope, code) {
	const { nativeName } = LANGUAGES.find((l) => l.code === code);
	await scope.getByTestId('language-picker').click();
	await page
		.getByTestId('language-popup')
		.locator('.row')
		.filter({ has: page.locator('.native').getByText(nativeName, { exact: true }) })
		.click();
	await page.waitForSelector(`html[lang="${code}"]`, { state: 'attached' });
}

/** The labels (as the page shows them) that `hint` does not name. */
const unnamed = (hint, labels) => labels.filter((label) => !hint.includes(label)).map((label) => `"${label}"`);

const backend = await startBackend();
const profile = tempFolder('quorv-e2e-restore-hint-');
let context;
try {
	const launched = await launch(profile, { viewport: { width: 1280, height: 800 } });
	context = launched.context;
	page = launched.page;
	await page.goto(backend.url());
	const firstRun = page.getByTestId('first-run');
	await firstRun.waitFor({ timeout: PAGE_READY_MS });

	for (const { code } of LANGUAGES) {
		const c = CATALOGUES[code];
		await check(`${code}: the first-run import dialog's hint names the buttons to press`, async () => {
			await chooseLanguage(firstRun, code);
			await firstRun.getByRole('button', { name: c['vault.or_restore'], exact: true }).click();
			await firstRun.getByRole('button', { name: c['backup.import_backup'], exact: true }).click();
			const dialog = page.getByTestId('import-backup-dialog');
			await dialog.waitFor();
			const hint = (await dialog.locator('p.desc').innerText()).trim();
			const verify = (
				await dialog.getByRole('button', { name: c['backup.verify_backup'], exact: true }).innerText()
			).trim();
			// The Import button shows once the file is verified: its label is the catalogue's.
			const missing = unnamed(hint, [
				c['settings.backup'],
				c['backup.export_backup'],
				verify,
				c['backup.import_backup']
			]);
			if (code === 'de' || code === 'el') await shot(page, `restore-hint-dialog-${code}`);
			await page.keyboard.press('Escape');
			await dialog.waitFor({ state: 'detached' });
			await firstRun.getByRole('button', { name: c['setup.back'], exact: true }).click();
			assert(missing.length === 0, `the hint "${hint}" does not name ${missing.join(', ')}`);
		});
	}

	await chooseLanguage(firstRun, 'en');
	await passVaultGate(page);
	const settings = page.locator('[role="dialog"]:has([data-testid="settings-dialog"])');
	for (const { code } of LANGUAGES) {
		const c = CATALOGUES[code];
		await check(`${code}: the Backup page's import hint names the buttons to press`, async () => {
			await page.evaluate((locale) => window.__quorv.setSetting('locale', locale), code);
			await page.waitForSelector(`html[lang="${code}"]`, { state: 'attached' });
			await page.getByRole('button', { name: c['titlebar.open_settings'], exact: true }).click();
			try {
				await settings.locator('[role="tab"][data-tab="backup"]').click();
				const importer = settings.getByTestId('backup-import');
				await importer.waitFor({ timeout: SLOW_MS });
				// The hint stands over the import controls, in the same section.
				const hint = (await importer.locator('xpath=..').locator(':scope > p.desc').innerText()).trim();
				const shown = async (scope, key) =>
					(await scope.getByRole('button', { name: c[key], exact: true }).innerText()).trim();
				const exported = await shown(settings, 'backup.export_backup');
				const verify = await shown(importer, 'backup.verify');
				// The Import button shows once a file is verified: its label is the catalogue's.
				const missing = unnamed(hint, [exported, verify, c['backup.import_backup']]);
				if (code === 'ru') await shot(page, 'restore-hint-page-ru');
				assert(missing.length === 0, `the hint "${hint}" does not name ${missing.join(', ')}`);
			} finally {
				await page.keyboard.press('Escape');
				await settings.waitFor({ state: 'detached' });
			}
		});
	}
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}

finish();
