// The session-logging rows of the settings dialog against the real back end (QUORV_COMMAND, started
// in the private home of tests/e2e/frontend_checks.sh): the folder field shows the back end's
// default folder ("Quorv Logs" in the user's Documents folder), the rows follow the mode, and what
// is typed is stored trimmed.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, SLOW_MS, tempFolder } from './harness.mjs';

const { check, finish } = checks();

// The default folder is in Documents when the user has one.
const documents = join(process.env.HOME, 'Documents');
mkdirSync(documents, { recursive: true });

const backend = await startBackend();
const profile = tempFolder('quorv-e2e-logs-');
let context;
try {
	const launched = await launch(profile, { viewport: { width: 1100, height: 760 } });
	context = launched.context;
	const page = launched.page;
	await page.goto(backend.url());
	await passVaultGate(page);

	const openAppearance = async () => {
		await page.getByRole('button', { name: 'Open settings' }).click();
		const dialog = page.getByTestId('settings-dialog');
		await dialog.getByRole('tab', { name: 'Appearance' }).click();
		return dialog;
	};

	await check('logging off shows only the mode', async () => {
		const dialog = await openAppearance();
		await dialog.getByLabel('Session logging').waitFor();
		assert((await dialog.getByLabel('Session logging').inputValue()) === 'off', 'the mode is not off at first');
		assert((await dialog.getByTestId('session-log-folder').count()) === 0, 'the folder row shows while off');
	});

	await check('the folder field shows the default log folder of the back end', async () => {
		const dialog = page.getByTestId('settings-dialog');
		await dialog.getByLabel('Session logging').selectOption('printable');
		const folder = dialog.getByTestId('session-log-folder');
		await folder.waitFor();
		const expected = join(documents, 'Quorv Logs');
		await page.waitForFunction(
			(want) => document.querySelector('[data-testid="session-log-folder"]')?.getAttribute('placeholder') === want,
			expected
		);
		const answered = await page.evaluate(() => window.__quorv.invoke('session_log_default_dir', {}));
		assert(answered === expected, `session_log_default_dir answered ${answered}`);
		assert((await dialog.getByTestId('session-log-name').inputValue()) === '&H-&Y&M&D-&T.log', 'template');
		await dialog.getByText('Session logs').scrollIntoViewIfNeeded();
		await shot(page, 'session-log-settings');
	});

	await check('a typed folder is stored trimmed, with the mode and switches', async () => {
		const dialog = page.getByTestId('settings-dialog');
		const folder = dialog.getByTestId('session-log-folder');
		await folder.fill('  /srv/logs  ');
		await folder.press('Tab');
		assert((await folder.inputValue()) === '/srv/logs', `the field reads ${await folder.inputValue()}`);
		await dialog.getByRole('switch', { name: 'Start with a date line' }).click();
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached', timeout: SLOW_MS });
		const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')));
		assert(
			saved.sessionLogMode === 'printable' &&
				saved.sessionLogFolder === '/srv/logs' &&
				saved.sessionLogHeader === false &&
				saved.sessionLogAppend === true,
			`saved: ${JSON.stringify(saved)}`
		);
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}

finish();
