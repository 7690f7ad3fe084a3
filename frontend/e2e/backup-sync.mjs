// The Backup and Sync settings pages against the real back end (QUORV_COMMAND, started here in the
// homes QUORV_E2E_HOME and QUORV_E2E_HOME_B) and the imitated Platform API (QUORV_E2E_PLATFORM_DIR),
// whose databases are real sqld servers behind TLS fronts. The Sync page: its identity, the
// local-only state, the refusals of the invitation path and of a wrong Platform API token, then
// "Save and set up" turning personal sync on, with the records read back from the database server.
// The Backup page: the export password's checks and a backup exported to a typed path (a browser has
// no file dialog); then on a fresh back end the first-run screen's Import backup dialog (a wrong
// password refused as the back end words it, Verify's preview, Import), a restart, and the data back
// behind the same master password, personal sync still on and writing to the same database.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { E2E_PASSWORD, passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, pageApi, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';
import {
	pageInvoke,
	platformRequests,
	serverRows,
	setUpPersonalSync,
	startQuorv,
	stillShot,
	stopQuorv
} from './cloud-peers.mjs';

const HOME_A = process.env.QUORV_E2E_HOME;
const HOME_B = process.env.QUORV_E2E_HOME_B;
const EXPORT_PASSWORD = 'export-päss-8';
assert(
	process.env.QUORV_COMMAND && HOME_A && HOME_B && process.env.QUORV_E2E_PLATFORM_DIR,
	'QUORV_COMMAND, QUORV_E2E_HOME, QUORV_E2E_HOME_B and QUORV_E2E_PLATFORM_DIR are set'
);
const BACKUP = join(HOME_A, 'quorv-backup.quorvbackup');

let page;
let failures = 0;
const { check, finish, broke } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-backup-sync-failed-${failures}.png`) }).catch(() => {});
	}
});

const toastWith = (text) => page.locator('[role="status"]', { hasText: text }).first();
const running = [];
let context;
try {
	const a = await startQuorv(HOME_A);
	running.push(a.child);
	const launched = await launch(tempFolder('quorv-e2e-backup-'), {
		viewport: { width: 1100, height: 900 }
	});
	context = launched.context;
	page = launched.page;
	const call = pageApi(page);
	const invoke = pageInvoke(page);
	const saveSession = (name) =>
		call('sessions.sessionCreate', {
			name,
			host: '127.0.0.1',
			port: 22,
			username: 'ops',
			authMethod: { type: 'Agent' }
		});
	const sessionNames = async () => (await call('sessions.sessionList')).map((s) => s.name);
	let database;
	let token;
	const cloudNames = async () => (await serverRows(database, token, 'SELECT name FROM secrets')).map((r) => r[0]);
	await page.goto(a.url);
	await passVaultGate(page);

	const dialog = page.getByTestId('settings-dialog');
	const openTab = async (name, testid) => {
		if (!(await dialog.isVisible())) await page.getByRole('button', { name: 'Open settings' }).click();
		await dialog.getByRole('tab', { name: new RegExp(`^${name}`) }).click();
		await page.getByTestId(testid).waitFor();
		return page.getByTestId(testid);
	};

	let vaultId;
	await check('data to carry: a vault with an item, and a session', async () => {
		const made = await call('vault.vaultCreate', 'Carried vault', 'private', null, null);
		vaultId = made.id;
		await call('vault.vaultSecretCreate', vaultId, 'carried item', 'password', 'carried-value-1');
		await saveSession('carried session');
		assert((await sessionNames()).includes('carried session'), 'not listed');
	});

	await check('the Sync page shows the identity and keeps data local until set up', async () => {
		const sync = await openTab('Sync', 'sync-page');
		const uuid = await call('vault.vaultGetUserUuid');
		await until(async () => (await sync.getByTestId('sync-user-uuid').textContent()).trim() === uuid, 'uuid');
		assert((await sync.getByTestId('sync-status').textContent()).trim() === 'Data stored locally only', 'status');
		assert((await sync.getByTestId('sync-database').textContent()).trim() === 'Will be created on save', 'address');
		await sync.getByRole('button', { name: 'Export backup key' }).click();
		const key = await call('vault.vaultExportIdentity');
		const shown = (await sync.getByTestId('sync-backup-key').locator('code').textContent()).trim();
		assert(shown === key, 'the backup key shown is the identity export');
		await sync.getByTestId('sync-backup-key').getByRole('button', { name: 'Close' }).click();
		await stillShot(page, shot, 'sync-page');
	});

	await check('the invitation needs both fields, and a bad address is refused in the back end words', async () => {
		const sync = page.getByTestId('sync-page');
		const accept = sync.getByRole('button', { name: 'Accept invite' });
		assert(await accept.isDisabled(), 'enabled with both fields empty');
		await sync.getByLabel('Sync URL').fill('libsql://127.0.0.1:9');
		assert(await accept.isDisabled(), 'enabled without a token');
		await sync.getByLabel('Token', { exact: true }).fill('not-a-token');
		await accept.click();
		const error = sync.getByTestId('sync-invite-error');
		await error.waitFor({ timeout: SLOW_MS });
		const text = (await error.textContent()).trim();
		assert(text.length > 0 && !/Joined vault/.test(text), `refusal: ${text}`);
		assert(!(await toastWith('Joined vault').isVisible()), 'a join was reported');
		return text;
	});

	await check('saving without organisation or token only saves, sync stays off', async () => {
		const sync = page.getByTestId('sync-page');
		await sync.getByLabel('Group').fill('eu');
		await sync.getByRole('button', { name: 'Save and set up' }).click();
		await toastWith('Sync settings saved').waitFor();
		const stored = await call('vault.vaultGetSettings');
		assert(stored.tursoGroup === 'eu' && stored.syncEnabled === false, JSON.stringify(stored));
		assert((await sync.getByTestId('sync-status').textContent()).trim() === 'Data stored locally only', 'status');
	});

	await check('Sync setup refuses a wrong Platform API token in the service words, creating nothing', async () => {
		const sync = page.getByTestId('sync-page');
		await sync.getByLabel('Organization').fill('acme');
		await sync.getByLabel('Platform API token').fill('wrong-token');
		await sync.getByRole('button', { name: 'Save and set up' }).click();
		const error = sync.getByTestId('sync-error');
		await error.waitFor({ timeout: SLOW_MS });
		const text = (await error.textContent()).trim();
		assert(text.length > 0, 'no error shown');
		assert(!platformRequests().some((r) => r.method === 'POST' && /\/databases$/.test(r.path)), 'a database was made');
		assert((await sync.getByTestId('sync-database').textContent()).trim() === 'Will be created on save', 'address');
		return text;
	});

	await check('Sync setup creates the personal database and turns sync on', async () => {
		const sync = page.getByTestId('sync-page');
		const uuid = await call('vault.vaultGetUserUuid');
		const made = await setUpPersonalSync(page, sync, uuid);
		database = made.database;
		token = made.token;
		const created = platformRequests().filter((r) => r.method === 'POST' && /\/databases$/.test(r.path));
		assert(
			created.length === 1 && JSON.parse(created[0].body).name === `quorv-personal-${uuid.slice(0, 8)}`,
			`requests ${JSON.stringify(created)}`
		);
		assert((await sync.getByTestId('sync-database').textContent()).trim() === made.address, 'the address shown');
		const stored = await call('vault.vaultGetSettings');
		assert(stored.syncEnabled === true && stored.personalDbUrl === made.address, 'the record says off');
		await stillShot(page, shot, 'sync-setup');
		return made.address;
	});

	await check('the records reach the database server', async () => {
		const uuid = await call('vault.vaultGetUserUuid');
		const headers = await serverRows(database, token, 'SELECT name, user_uuid FROM vault_header');
		assert(JSON.stringify(headers) === JSON.stringify([['__personal__', uuid]]), `headers ${JSON.stringify(headers)}`);
		assert((await cloudNames()).includes('carried session'), 'the earlier session is not there');
		await saveSession('saved while synced');
		const names = await cloudNames();
		assert(names.includes('saved while synced') && names.includes('app_settings'), JSON.stringify(names));
		return `${names.length} records`;
	});

	await check('an export password of 7 characters cannot export; mismatches are named', async () => {
		const backup = await openTab('Backup', 'backup-page');
		const exportButton = backup.getByRole('button', { name: 'Export backup' });
		await backup.getByLabel('Export password').first().fill('1234567');
		await backup.getByLabel('Confirm password').fill('1234567');
		assert(await exportButton.isDisabled(), '7 characters can export');
		assert(
			(await backup.getByTestId('backup-export-problem').textContent()).trim() ===
				'Password must be at least 8 characters',
			'too short named'
		);
		await backup.getByLabel('Export password').first().fill(EXPORT_PASSWORD);
		assert(
			(await backup.getByTestId('backup-export-problem').textContent()).trim() === 'Passwords do not match',
			'mismatch named'
		);
		assert(await exportButton.isDisabled(), 'a mismatch can export');
	});

	await check('a backup is exported to a typed path', async () => {
		const backup = page.getByTestId('backup-page');
		await backup.getByLabel('Confirm password').fill(EXPORT_PASSWORD);
		const exportButton = backup.getByRole('button', { name: 'Export backup' });
		await exportButton.click();
		// No file dialog in a browser: the path field appears and the export waits for it.
		const where = backup.getByLabel('Save backup to');
		await where.waitFor();
		assert(await exportButton.isDisabled(), 'export enabled without a path');
		await where.fill(BACKUP);
		await exportButton.click();
		await toastWith('Backup exported successfully').waitFor({ timeout: 120_000 });
		assert(existsSync(BACKUP), 'no backup file');
		assert((await backup.getByLabel('Confirm password').inputValue()) === '', 'fields not cleared');
		const stored = await call('vault.vaultGetSettings');
		assert(stored.locale === 'en' && 'fontSize' in stored, `device settings not carried: ${JSON.stringify(stored)}`);
		await shot(page, 'backup-exported');
	});

	await check('the Backup page verifies a backup file and offers Import only then', async () => {
		const backup = page.getByTestId('backup-page');
		const importer = backup.getByTestId('backup-import');
		assert(!(await importer.getByRole('button', { name: 'Import backup' }).isVisible()), 'import before verify');
		await importer.getByRole('button', { name: 'Select backup file' }).click();
		await importer.getByLabel('Backup file').fill(BACKUP);
		await importer.getByLabel('Export password').fill(EXPORT_PASSWORD);
		await importer.getByRole('button', { name: 'Verify', exact: true }).click();
		await importer.getByTestId('backup-preview').waitFor({ timeout: 120_000 });
		const secrets = (await importer.getByTestId('preview-secrets').textContent()).trim();
		assert(Number(secrets) >= 1, `secrets ${secrets}`);
		assert(await importer.getByRole('button', { name: 'Import backup' }).isEnabled(), 'import not offered');
		// Importing over this device's identity names it and asks first; No imports nothing.
		const user = await invoke('vault_get_user_uuid');
		await importer.getByRole('button', { name: 'Import backup' }).click();
		const question = page.getByRole('dialog', { name: "Replace this device's identity?" });
		await question.waitFor();
		const asked = (await question.textContent()).trim();
		assert(asked.includes(`This device holds the identity ${user}.`), `question: ${asked}`);
		assert(asked.includes('vault_identity.replaced-'), `question: ${asked}`);
		await shot(page, 'backup-import-replace-question');
		await question.getByRole('button', { name: 'Cancel' }).click();
		await question.waitFor({ state: 'hidden' });
		assert(!(await importer.getByRole('button', { name: 'Importing...' }).isVisible()), 'imported after No');
		assert((await invoke('vault_get_user_uuid')) === user, 'identity changed after No');
		// Changing the password asks for a new verification.
		await importer.getByLabel('Export password').fill(`${EXPORT_PASSWORD}x`);
		assert(!(await importer.getByRole('button', { name: 'Import backup' }).isVisible()), 'import kept');
		await shot(page, 'backup-page-verify');
	});

	await stopQuorv(a.child);

	const b = await startQuorv(HOME_B);
	running.push(b.child);
	await page.goto(b.url);
	const firstRun = page.getByTestId('first-run');
	await firstRun.waitFor({ timeout: SLOW_MS });

	await check('a fresh device refuses a wrong export password in the import dialog', async () => {
		await firstRun.getByRole('button', { name: 'Or restore from backup' }).click();
		await firstRun.getByRole('button', { name: 'Import backup' }).click();
		const importDialog = page.getByTestId('import-backup-dialog');
		await importDialog.waitFor();
		await importDialog.getByRole('button', { name: 'Select backup file' }).click();
		await importDialog.getByLabel('Backup file').fill(BACKUP);
		const verify = importDialog.getByRole('button', { name: 'Verify backup' });
		await importDialog.getByLabel('Export password').fill('1234567');
		assert(await verify.isDisabled(), 'verify with 7 characters');
		await importDialog.getByLabel('Export password').fill('wrong-password-1');
		await verify.click();
		const error = importDialog.getByTestId('backup-import-error');
		await error.waitFor({ timeout: 120_000 });
		const text = (await error.textContent()).trim();
		// The back end's sentence as it words it (its error kind, then the reason), and the page's
		// note that a damaged file is refused the same way.
		assert(text.endsWith('Invalid export password. The file may also be incomplete or damaged.'), `refusal: ${text}`);
		assert(!(await importDialog.getByRole('button', { name: 'Import backup' }).isVisible()), 'import offered');
	});

	await check('Verify shows what the backup holds and Import restores it', async () => {
		const importDialog = page.getByTestId('import-backup-dialog');
		await importDialog.getByLabel('Export password').fill(EXPORT_PASSWORD);
		await importDialog.getByRole('button', { name: 'Verify backup' }).click();
		const preview = importDialog.getByTestId('backup-preview');
		await preview.waitFor({ timeout: 120_000 });
		const secrets = Number((await preview.getByTestId('preview-secrets').textContent()).trim());
		const vaults = Number((await preview.getByTestId('preview-vaults').textContent()).trim());
		assert(vaults >= 1 && secrets >= 1, `preview ${vaults} vaults, ${secrets} secrets`);
		assert(!(await importDialog.getByRole('button', { name: 'Verify backup' }).isVisible()), 'verify still shown');
		await shot(page, 'backup-import-preview');
		// After the import the application restarts; in a browser that is a reload of the page.
		const reloaded = page.waitForEvent('load', { timeout: 120_000 });
		await importDialog.getByRole('button', { name: 'Import backup' }).click();
		await importDialog.getByRole('button', { name: 'Importing...' }).waitFor();
		await shot(page, 'backup-importing');
		await reloaded;
		return `${vaults} vaults, ${secrets} secrets`;
	});

	await stopQuorv(b.child);
	const again = await startQuorv(HOME_B);
	running.push(again.child);

	await check('after a restart the restored data opens with the same master password', async () => {
		await page.goto(again.url);
		const how = await passVaultGate(page, E2E_PASSWORD);
		assert(how === 'unlocked' || how === 'open', `gate: ${how}`);
		await call('vault.vaultOpen', vaultId, null, null);
		const items = await call('vault.vaultSecretList', vaultId);
		const item = items.find((s) => s.name === 'carried item');
		assert(item, `items: ${JSON.stringify(items.map((s) => s.name))}`);
		const value = await call('vault.vaultSecretRead', vaultId, item.id);
		assert(value === 'carried-value-1', `value ${value}`);
		await shot(page, 'backup-restored');
		return how;
	});

	await check('the restored device syncs to the same database', async () => {
		const [address, held] = await invoke('vault_get_personal_sync');
		assert(address === `libsql://${database.Hostname}` && held === token, `address held: ${address}`);
		const listed = await sessionNames();
		assert(listed.includes('carried session') && listed.includes('saved while synced'), JSON.stringify(listed));
		await saveSession('saved on the restored device');
		assert((await cloudNames()).includes('saved on the restored device'), 'did not reach the database server');
		const sync = await openTab('Sync', 'sync-page');
		await until(
			async () => (await sync.getByTestId('sync-status').textContent()).trim() === 'All your data syncs to cloud',
			'status'
		);
		await stillShot(page, shot, 'backup-restored-sync');
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	for (const child of running) await stopQuorv(child);
}
finish();
