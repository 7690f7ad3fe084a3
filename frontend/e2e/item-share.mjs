// One session shared from one user to another end to end: two real back ends (QUORV_COMMAND in
// QUORV_E2E_HOME and QUORV_E2E_HOME_B), each with its own identity, and the imitated Platform API
// (QUORV_E2E_PLATFORM_DIR) whose databases are real sqld servers behind TLS fronts. The sharer
// makes a shared cloud vault from its sidebar, saves a session with a password there and shares it
// with the second identity; the second user, not a member of that vault, finds the share from its
// Vault section with the database's address and token, sees it under "Shared with you", accepts it
// into a vault of its own, and the session appears in its Sessions list with its password.
import { assert, shot, SLOW_MS } from './harness.mjs';
import { databases, openTwoUsers, stillShot, stopQuorv, twoUserChecks, vaultDevice } from './cloud-peers.mjs';

const VAULT = 'Team vault';
const SESSION = 'db-prod';
const PASSWORD = 'crossing-pass-7';

const users = { running: [], pages: [], context: undefined };
const { check, finish, broke } = twoUserChecks('item-share', () => users.pages);

try {
	const { a, b } = await openTwoUsers(users, 'item-share', vaultDevice);

	let reach;
	let sessionId;
	await check('the sharer saves a session with a password in a shared cloud vault and shares it', async () => {
		await a.invoke('vault_save_settings', {
			settings: { tursoOrg: 'acme', tursoApiToken: 'platform-token', tursoGroup: 'default', syncEnabled: false }
		});
		const team = await a.createVault(VAULT, true);
		const made = Object.entries(databases()).filter(([name]) => name.startsWith('vault-team-vault-'));
		assert(made.length === 1, `databases: ${JSON.stringify(Object.keys(databases()))}`);
		// The address and a token of the database, as the sharer hands them over.
		reach = {
			url: `libsql://${made[0][1].Hostname}`,
			token: await a.invoke('turso_create_database_token', { db_name: made[0][0] })
		};
		const session = await a.invoke('session_create', {
			name: SESSION,
			host: '127.0.0.1',
			port: 22,
			username: 'ops',
			authMethod: { type: 'Password', password: PASSWORD },
			tags: [],
			vaultId: team
		});
		sessionId = session.id;
		const [uuid, publicKey] = [await b.call('vault.vaultGetUserUuid'), await b.call('vault.vaultGetPublicKey')];
		const share = await a.invoke('session_share', {
			session_id: sessionId,
			recipient_uuid: uuid,
			recipient_public_key: publicKey
		});
		assert(share.syncUrl === reach.url, `the share names ${share.syncUrl}`);
	});

	let mine;
	await check('the recipient finds the share from its Vault section without joining the vault', async () => {
		mine = await b.createVault('Mine', false);
		const received = b.page.getByTestId('received-shares');
		await received.getByRole('button', { name: 'Find items shared with you' }).click();
		await received.getByLabel('Sync URL').fill(reach.url);
		await received.getByLabel('Token').fill(reach.token);
		await received.getByRole('button', { name: 'Find' }).click();
		const row = received.getByTestId('received-share').filter({ hasText: SESSION });
		await row.waitFor({ timeout: SLOW_MS });
		const from = await a.call('vault.vaultGetUserUuid');
		const text = await row.textContent();
		assert(text.includes(from.split('-')[0]), `the row names its sender: ${text}`);
		assert(
			(await row.getByLabel('Into vault').locator('option:checked').textContent()).trim() === 'Mine',
			'the own private vault is offered first'
		);
		await b.section('Sessions');
		assert((await b.page.getByTestId('session-row').filter({ hasText: SESSION }).count()) === 0, 'not there yet');
		await b.section('Vault');
		await stillShot(b.page, shot, 'item-share-received');
	});

	await check('accepting it makes the session appear in the recipient\u2019s sessions, with its password', async () => {
		const row = b.page.getByTestId('received-share').filter({ hasText: SESSION });
		await row.getByRole('button', { name: 'Accept' }).click();
		await b.toastWith(`${SESSION} added to Mine`).waitFor({ timeout: SLOW_MS });
		await row.getByText('Added').waitFor();
		await stillShot(b.page, shot, 'item-share-accepted');
		const record = JSON.parse(await b.invoke('vault_secret_read', { vault_id: mine, secret_id: sessionId }));
		assert(record.auth_method?.password === PASSWORD, 'the password opened on the recipient\u2019s side');
		await b.section('Sessions');
		await b.page.getByTestId('session-row').filter({ hasText: SESSION }).waitFor({ timeout: SLOW_MS });
		await stillShot(b.page, shot, 'item-share-session');
	});
} catch (error) {
	broke(error);
} finally {
	await users.context?.close().catch(() => {});
	for (const child of users.running) await stopQuorv(child);
}
finish();
