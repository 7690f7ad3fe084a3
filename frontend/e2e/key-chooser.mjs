// The key choice of the session editor end to end in headless Chromium against `quorv --headless`
// (QUORV_COMMAND, started here in the caller's HOME): a public-key path typed into the key-path
// field is recognised and the private keys of its folder are offered; a key pasted into the
// import dialog is stored in the vault and shown with the fingerprint ssh-keygen gives; the
// session saved with it keeps it; forgetting it removes it from the vault. Prints `N passed, M failed`.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, pageApi, shot, SHOT_DIR, skipUnlessCi, tempFolder, until } from './harness.mjs';

if (!process.env.QUORV_COMMAND) skipUnlessCi('QUORV_COMMAND is not set');

const ssh = join(homedir(), '.ssh');
mkdirSync(ssh, { recursive: true });
const keygen = (...args) => execFileSync('ssh-keygen', ['-q', ...args], { encoding: 'utf8' });
keygen('-t', 'ed25519', '-N', '', '-C', 'e2e@quorv', '-f', join(ssh, 'id_e2e'));
keygen('-t', 'ecdsa', '-N', '', '-m', 'PEM', '-f', join(ssh, 'work_key'));
const fingerprint = /SHA256:\S+/.exec(keygen('-E', 'sha256', '-lf', join(ssh, 'id_e2e.pub')))[0];

let currentPage = null;
const afterFailure = (results) =>
	currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-keys-fail-${results.length}.png`) }).catch(() => {});
const { check, finish } = checks({ onFail: afterFailure });

const backend = await startBackend();
const profile = tempFolder('quorv-keys-e2e-');
let context;

try {
	const launched = await launch(profile, { viewport: { width: 1280, height: 900 } });
	context = launched.context;
	const page = launched.page;
	currentPage = page;
	const call = pageApi(page);
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	await page.goto(backend.url());
	await passVaultGate(page);

	const openNewSession = async () => {
		await page.getByRole('button', { name: 'Add', exact: true }).click();
		await page.getByRole('menuitem', { name: 'New session' }).click();
		const editor = page.getByTestId('session-editor');
		await editor.waitFor();
		return editor;
	};
	const chooser = page.getByTestId('key-chooser');

	await check(
		'a typed .pub path is recognised and the private keys of its folder are offered; no dead Browse',
		async () => {
			const editor = await openNewSession();
			await editor.getByTestId('editor-auth').selectOption('Key');
			await chooser.waitFor();
			// Without imported keys the chooser starts with a key file.
			await chooser.getByLabel('Key path').fill('~/.ssh/id_e2e.pub');
			const verdict = chooser.getByTestId('key-file-verdict');
			await until(async () => (await verdict.innerText()).includes('This is a public key'), 'the verdict');
			assert((await verdict.innerText()).includes('(ed25519)'), `verdict: ${await verdict.innerText()}`);
			const chips = await chooser.getByTestId('key-suggestion').allInnerTexts();
			assert(JSON.stringify(chips) === '["id_e2e","work_key · ecdsa"]', `suggestions: ${JSON.stringify(chips)}`);
			// A browser page has no native file dialog: no Browse beside the path that would open nothing.
			assert((await chooser.getByRole('button', { name: 'Browse', exact: true }).count()) === 0, 'Browse is shown');
			await shot(page, 'keys-path-suggestions');
			await chooser.getByTestId('key-suggestion').first().click();
			assert((await chooser.getByLabel('Key path').inputValue()) === join(ssh, 'id_e2e'), 'the chip set no path');
			await until(async () => (await verdict.innerText()).startsWith('Private key detected'), 'the new verdict');
			assert((await chooser.getByTestId('key-suggestion').count()) === 0, 'suggestions stayed for a private key');
		}
	);

	await check('a pasted key is imported into the vault and chosen, with its fingerprint', async () => {
		await chooser.getByRole('radio', { name: 'Imported key' }).check();
		await chooser.getByText('No keys imported yet').waitFor();
		await chooser.getByTestId('key-import-open').click();
		const dialog = page.getByTestId('key-import');
		await dialog.waitFor();
		await dialog.getByLabel('Name', { exact: true }).fill('e2e key');
		await dialog.getByTestId('key-import-text').fill('\n  ' + readFileSync(join(ssh, 'id_e2e'), 'utf8'));
		await shot(page, 'keys-import-dialog');
		await page.getByTestId('key-import-save').click();
		await dialog.waitFor({ state: 'detached' });
		const shown = chooser.getByTestId('key-fingerprint');
		await shown.waitFor();
		assert((await shown.innerText()) === fingerprint, `fingerprint ${await shown.innerText()} != ${fingerprint}`);
		const option = await chooser.getByTestId('key-select').locator('option:checked').innerText();
		assert(option === 'e2e key · ssh-ed25519', `chosen: ${option}`);
		const stored = await call('sshkeys.sshKeyList');
		assert(stored.length === 1 && stored[0].fingerprint === fingerprint, JSON.stringify(stored));
		await shot(page, 'keys-imported');
	});

	await check('in a browser page the import dialog reads the file chosen in the browser’s own chooser', async () => {
		await chooser.getByTestId('key-import-open').click();
		const dialog = page.getByTestId('key-import');
		await dialog.waitFor();
		const [picker] = await Promise.all([
			page.waitForEvent('filechooser'),
			dialog.getByRole('button', { name: 'Choose a file instead…' }).click()
		]);
		await picker.setFiles(join(ssh, 'work_key'));
		const text = dialog.getByTestId('key-import-text');
		await until(async () => (await text.inputValue()) !== '', 'the chosen file to be read');
		assert((await text.inputValue()) === readFileSync(join(ssh, 'work_key'), 'utf8'), 'the file was not read whole');
		assert((await dialog.getByLabel('Name', { exact: true }).inputValue()) === 'work_key', 'the name is not the file');
		await shot(page, 'keys-import-from-file');
		await page.getByRole('dialog', { name: 'Import a private key' }).getByRole('button', { name: 'Cancel' }).click();
		await dialog.waitFor({ state: 'detached' });
	});

	await check('the session keeps the imported key', async () => {
		const editor = page.getByTestId('session-editor');
		await editor.getByLabel('Name', { exact: true }).fill('keyed box');
		await editor.getByLabel('Host', { exact: true }).fill('127.0.0.1');
		// A new session names no account until the user does.
		assert((await editor.getByLabel('Username', { exact: true }).inputValue()) === '', 'the user name is filled in');
		await editor.getByLabel('Username', { exact: true }).fill('ops');
		await page.getByTestId('editor-save').click();
		await editor.waitFor({ state: 'detached' });
		const row = page.getByTestId('session-row').filter({ hasText: 'keyed box' });
		await row.waitFor();
		await row.getByRole('button', { name: 'Edit keyed box' }).click();
		await page.getByRole('dialog', { name: 'Edit session' }).waitFor();
		await until(async () => (await chooser.getByTestId('key-fingerprint').count()) === 1, 'the key');
		assert((await chooser.getByTestId('key-fingerprint').innerText()) === fingerprint, 'another key is chosen');
	});

	await check('forgetting the key removes it from the vault', async () => {
		await chooser.getByRole('button', { name: 'Forget key' }).click();
		await chooser.getByText('Remove this key from the vault?').waitFor();
		await chooser.getByRole('button', { name: 'Yes' }).click();
		await chooser.getByText('No keys imported yet').waitFor();
		await until(async () => (await call('sshkeys.sshKeyList')).length === 0, 'the vault to forget the key');
		await shot(page, 'keys-forgotten');
		await page.getByRole('button', { name: 'Cancel' }).click();
		const editor = await openNewSession();
		await editor.getByTestId('editor-auth').selectOption('Key');
		await until(async () => (await chooser.getByLabel('Key path').count()) === 1, 'file mode without keys');
		await page.getByRole('button', { name: 'Cancel' }).click();
	});

	await check('a session whose key was forgotten says so', async () => {
		await page
			.getByTestId('session-row')
			.filter({ hasText: 'keyed box' })
			.getByRole('button', { name: 'Edit keyed box' })
			.click();
		await page.getByRole('dialog', { name: 'Edit session' }).waitFor();
		await chooser.getByText('This session uses an imported key that is not in this vault.').waitFor();
		const option = await chooser.getByTestId('key-select').locator('option:checked').innerText();
		assert(option === 'Key not on this machine', `chosen: ${option}`);
		await shot(page, 'keys-missing');
		await page.getByRole('button', { name: 'Cancel' }).click();
	});

	await check('no page errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} catch (error) {
	console.log(`FAIL run: ${error?.stack ?? error}`);
} finally {
	await context?.close().catch(() => {});
	await backend.close().catch(() => {});
}
finish();
