// A shared vault between two devices end to end: two real back ends (QUORV_COMMAND in
// QUORV_E2E_HOME and QUORV_E2E_HOME_B), each with its own identity, and the imitated Platform API
// (QUORV_E2E_PLATFORM_DIR) whose databases are real sqld servers behind TLS fronts. The owner
// creates a shared vault from the sidebar (its cloud database made first), invites the second
// device's identity from the members dialog and adds an item; the second device accepts the
// invitation on its Sync page, finds the vault in its sidebar and reads the item; an item the member
// adds appears in the owner's open vault by itself; after a restart the member still has both.
import { E2E_PASSWORD, passVaultGate } from './vault-gate.mjs';
import { assert, shot, SLOW_MS, until } from './harness.mjs';
import {
	databases,
	openTwoUsers,
	serverRows,
	startQuorv,
	stillShot,
	stopQuorv,
	twoUserChecks,
	twoUserHomes,
	vaultDevice
} from './cloud-peers.mjs';

const [, HOME_B] = twoUserHomes();
const VAULT = 'Team vault';

const users = { running: [], pages: [], context: undefined };
const { check, finish, broke } = twoUserChecks('shared-vault', () => users.pages);

/** What the checks need of one device's page: a user's vault page and its secrets. */
function device(page) {
	const base = vaultDevice(page);
	return {
		...base,
		async showVaults() {
			await base.section('Vault');
			await base.vaultSection.waitFor();
		},
		secretRow: (name) => page.getByTestId('secret-row').filter({ hasText: name }),
		async addSecret(name, value) {
			await page.getByTestId('secrets-panel').getByRole('button', { name: 'Add secret' }).click();
			const dialog = page.getByRole('dialog', { name: 'Add secret' });
			await dialog.getByLabel('Name').fill(name);
			await dialog.getByLabel('Value').fill(value);
			await dialog.getByRole('button', { name: 'Save' }).click();
			await dialog.waitFor({ state: 'detached', timeout: SLOW_MS });
		},
		async secretValue(name) {
			await page.getByTestId('secret-row').filter({ hasText: name }).click();
			const dialog = page.getByRole('dialog', { name });
			await dialog.waitFor();
			await dialog.getByRole('button', { name: 'Show' }).click();
			await dialog.getByRole('button', { name: 'Hide' }).waitFor({ timeout: SLOW_MS });
			const value = (await dialog.getByTestId('secret-value').textContent()).trim();
			await page.keyboard.press('Escape');
			await dialog.waitFor({ state: 'detached' });
			return value;
		}
	};
}

try {
	const { a, b, backB } = await openTwoUsers(users, 'shared', device);

	let database;
	let invite;
	await check('the owner creates a shared vault from the sidebar; its cloud database is made first', async () => {
		// The Platform API settings the Sync page would save.
		await a.invoke('vault_save_settings', {
			settings: { tursoOrg: 'acme', tursoApiToken: 'platform-token', tursoGroup: 'default', syncEnabled: false }
		});
		await a.showVaults();
		await a.vaultSection.getByRole('button', { name: 'New Vault' }).click();
		const dialog = a.page.getByRole('dialog', { name: 'Create new vault' });
		await dialog.getByLabel('Vault name').fill(VAULT);
		await dialog.getByRole('radio', { name: /Shared/ }).check();
		await dialog.getByRole('button', { name: 'Create Vault' }).click();
		await a.toastWith('Vault created').waitFor({ timeout: SLOW_MS });
		await dialog.waitFor({ state: 'detached' });
		const made = Object.entries(databases()).filter(([name]) => name.startsWith('vault-team-vault-'));
		assert(made.length === 1, `databases: ${JSON.stringify(Object.keys(databases()))}`);
		database = made[0][1];
		await a.row(VAULT).waitFor();
		return made[0][0];
	});

	await check('the owner invites the second identity from the members dialog', async () => {
		const [uuid, publicKey] = [await b.call('vault.vaultGetUserUuid'), await b.call('vault.vaultGetPublicKey')];
		await a.row(VAULT).click();
		await a.page.getByTestId('secrets-panel').waitFor({ timeout: SLOW_MS });
		await a.vaultSection.getByRole('button', { name: 'Manage members' }).click();
		const dialog = a.page.getByRole('dialog', { name: `Manage members - ${VAULT}` });
		await dialog.getByLabel('Invitee UUID').fill(uuid);
		await dialog.getByLabel('Invitee public key').fill(publicKey);
		await dialog.getByRole('button', { name: 'Send invite' }).click();
		const result = dialog.getByTestId('invite-result');
		await result.waitFor({ timeout: SLOW_MS });
		const codes = await result.locator('code').allTextContents();
		invite = { url: codes[0].trim(), token: codes[1].trim() };
		assert(invite.url === `libsql://${database.Hostname}`, `the invite names ${invite.url}`);
		const members = await serverRows(database, invite.token, 'SELECT user_uuid, role FROM vault_members');
		assert(
			members.some(([u, role]) => u === uuid && role === 'member'),
			`members in the database: ${JSON.stringify(members)}`
		);
		await stillShot(a.page, shot, 'shared-vault-invite');
		await a.page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
	});

	await check('the owner adds an item to the shared vault', async () => {
		await a.addSecret('team password', 'crossing-value-1');
		await a.secretRow('team password').waitFor();
		const names = (await serverRows(database, invite.token, 'SELECT name FROM secrets')).map((r) => r[0]);
		assert(names.includes('team password'), `items in the database: ${JSON.stringify(names)}`);
	});

	await check('the second device accepts the invitation and finds the vault in its sidebar', async () => {
		const dialog = b.page.getByTestId('settings-dialog');
		await b.page.getByRole('button', { name: 'Open settings' }).click();
		await dialog.getByRole('tab', { name: /^Sync/ }).click();
		const sync = b.page.getByTestId('sync-page');
		await sync.getByLabel('Sync URL').fill(invite.url);
		await sync.getByLabel('Token', { exact: true }).fill(invite.token);
		await sync.getByRole('button', { name: 'Accept invite' }).click();
		await until(
			async () =>
				(await b.toastWith(`Joined vault: ${VAULT}`).isVisible()) ||
				(await sync.getByTestId('sync-invite-error').isVisible()),
			SLOW_MS,
			'the outcome'
		);
		if (await sync.getByTestId('sync-invite-error').isVisible())
			throw new Error(`refused: ${(await sync.getByTestId('sync-invite-error').textContent()).trim()}`);
		await b.page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'hidden' });
		await b.showVaults();
		await b.vaultSection.getByRole('button', { name: 'Refresh vaults' }).click();
		await b.row(VAULT).waitFor({ timeout: SLOW_MS });
		await stillShot(b.page, shot, 'shared-vault-joined');
	});

	await check('the owner\u2019s item crosses: the member opens the vault and reads it', async () => {
		await b.row(VAULT).click();
		await b.secretRow('team password').waitFor({ timeout: SLOW_MS });
		const value = await b.secretValue('team password');
		assert(value === 'crossing-value-1', `value ${value}`);
		await stillShot(b.page, shot, 'shared-vault-member');
	});

	await check('an item the member adds appears in the owner\u2019s open vault', async () => {
		await b.addSecret('member note', 'from-the-member');
		const names = (await serverRows(database, invite.token, 'SELECT name FROM secrets')).map((r) => r[0]);
		assert(names.includes('member note'), `items in the database: ${JSON.stringify(names)}`);
		// The owner's open vault shows it by itself once the back end's refresh has read it.
		await a.secretRow('member note').waitFor({ timeout: 180_000 });
		const value = await a.secretValue('member note');
		assert(value === 'from-the-member', `value ${value}`);
		await stillShot(a.page, shot, 'shared-vault-owner');
	});

	await stopQuorv(backB.child);
	const againB = await startQuorv(HOME_B);
	users.running.push(againB.child);

	await check('after a restart the member still has the vault and both items', async () => {
		await b.page.goto(againB.url);
		const how = await passVaultGate(b.page, E2E_PASSWORD);
		await b.showVaults();
		await b.row(VAULT).click();
		await b.secretRow('member note').waitFor({ timeout: SLOW_MS });
		await b.secretRow('team password').waitFor({ timeout: SLOW_MS });
		const value = await b.secretValue('team password');
		assert(value === 'crossing-value-1', `value ${value}`);
		return how;
	});
} catch (error) {
	broke(error);
} finally {
	await users.context?.close().catch(() => {});
	for (const child of users.running) await stopQuorv(child);
}
finish();
