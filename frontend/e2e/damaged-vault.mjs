// A vault whose file was damaged while the back end was stopped, as the page shows it after the
// next start: the Vault section keeps it, marked "Damaged" with the back end's sentence naming the
// file and what can be done, the other vaults open as before, and the file is not written.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openAppPage } from './app-page.mjs';
import { startBackend } from './backend.mjs';
import { assert, checks, pageApi, SLOW_MS, tempFolder } from './harness.mjs';
import { passVaultGate } from './vault-gate.mjs';

const { check, broke, finish } = checks();
const profile = tempFolder('quorv-damaged-vault-e2e-');
let opened = null;
let backend = null;

try {
	opened = await openAppPage(profile);
	backend = opened.backend;
	const { page } = opened;
	const call = pageApi(page);
	const dataDir = join(process.env.XDG_DATA_HOME ?? join(process.env.HOME, '.local/share'), 'com.quorv.app');
	let file = '';
	const garbage = 'x'.repeat(8192);

	await check('a vault whose file is overwritten while the back end is stopped', async () => {
		const ledger = await call('vault.vaultCreate', 'Ledger', 'private');
		await call('vault.vaultCreate', 'Kept', 'private');
		file = join(dataDir, 'vaults', `${ledger.id}.db`);
		await page.goto('about:blank');
		await backend.close();
		writeFileSync(file, garbage);
		backend = await startBackend();
		await page.goto(backend.url());
		await passVaultGate(page);
	});

	await check('the Vault section lists it as damaged with the sentence naming its file', async () => {
		const sidebar = page.getByTestId('sidebar');
		await sidebar.getByRole('button', { name: 'Vault', exact: true }).click();
		const row = page.getByTestId('vault-row-damaged').filter({ hasText: 'Ledger' });
		await row.waitFor({ timeout: SLOW_MS });
		assert((await row.textContent()).includes('Damaged'), `the row reads ${await row.textContent()}`);
		const note = page.locator('.damaged-note');
		const sentence = await note.textContent();
		assert(
			sentence.startsWith(`The vault file ${file} is damaged (file is not a database).`) &&
				sentence.includes('restore the file from a backup'),
			`the note reads ${sentence}`
		);
		await page.getByTestId('vault-row').filter({ hasText: 'Kept' }).waitFor({ timeout: SLOW_MS });
		assert(readFileSync(file, 'utf8') === garbage, 'the damaged file was written to');
	});
} catch (error) {
	broke(error);
} finally {
	await opened?.context?.close().catch(() => {});
	await backend?.close();
}
finish();
