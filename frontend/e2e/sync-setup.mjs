// Personal cloud sync end to end: the Sync page's "Save and set up" against the imitated Platform
// API (QUORV_E2E_PLATFORM_DIR), whose databases are real sqld servers behind TLS fronts, and the real
// back end (QUORV_COMMAND, started here in QUORV_E2E_HOME). The page creates the database and turns
// sync on; what was saved before and after is read back from the database server itself; after a
// restart sync is still on and the data comes from the cloud; switching it off from the page keeps
// the cloud data, and after the next start new records stay on this device.
import { join } from 'node:path';
import { E2E_PASSWORD, passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, pageApi, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';
import {
	pageInvoke,
	platformRequests,
	serverRows,
	setUpPersonalSync,
	startQuorv,
	stillShot as still,
	stopQuorv
} from './cloud-peers.mjs';

const HOME = process.env.QUORV_E2E_HOME;
assert(
	process.env.QUORV_COMMAND && HOME && process.env.QUORV_E2E_PLATFORM_DIR,
	'QUORV_COMMAND, QUORV_E2E_HOME and QUORV_E2E_PLATFORM_DIR are set'
);

let page;
let failures = 0;
const { check, finish, broke } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-sync-setup-failed-${failures}.png`) }).catch(() => {});
	}
});

const toastWith = (text) => page.locator('[role="status"]', { hasText: text }).first();
let running;
let context;
try {
	running = await startQuorv(HOME);
	const launched = await launch(tempFolder('quorv-e2e-sync-'), {
		viewport: { width: 1100, height: 900 }
	});
	context = launched.context;
	page = launched.page;
	const call = pageApi(page);
	const invoke = pageInvoke(page);
	await page.goto(running.url);
	await passVaultGate(page);

	const dialog = page.getByTestId('settings-dialog');
	const openSync = async () => {
		if (!(await dialog.isVisible())) await page.getByRole('button', { name: 'Open settings' }).click();
		await dialog.getByRole('tab', { name: /^Sync/ }).click();
		await page.getByTestId('sync-page').waitFor();
		return page.getByTestId('sync-page');
	};
	const closeSettings = async () => {
		if (await dialog.isVisible()) await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'hidden' });
	};
	const saveSession = (name) =>
		call('sessions.sessionCreate', {
			name,
			host: '127.0.0.1',
			port: 22,
			username: 'ops',
			authMethod: { type: 'Agent' }
		});
	const sessionNames = async () => (await call('sessions.sessionList')).map((s) => s.name);
	/** A picture once the page is still (the dialog's entrance and the fields' labels settled). */
	const stillShot = (name) => still(page, shot, name);
	const statusIs = (sync, text) =>
		until(async () => (await sync.getByTestId('sync-status').textContent()).trim() === text, `status ${text}`);

	const uuid = await call('vault.vaultGetUserUuid');
	let database;
	let token;
	const cloudNames = async () => (await serverRows(database, token, 'SELECT name FROM secrets')).map((r) => r[0]);

	await check('a session saved before sync is on', async () => {
		await saveSession('saved-before-sync');
		assert((await sessionNames()).includes('saved-before-sync'), 'not listed');
	});

	await check('Save and set up creates the personal database and turns sync on', async () => {
		const sync = await openSync();
		await until(async () => (await sync.getByTestId('sync-user-uuid').textContent()).trim() === uuid, 'uuid');
		assert((await sync.getByTestId('sync-status').textContent()).trim() === 'Data stored locally only', 'status');
		const made = await setUpPersonalSync(page, sync, uuid);
		database = made.database;
		token = made.token;
		const address = made.address;
		assert(
			database.sqld_url !== `http://${database.Hostname}`,
			'the address handed out is the server itself, not its TLS front'
		);
		assert((await sync.getByTestId('sync-database').textContent()).trim() === address, 'the address shown');
		const stored = await call('vault.vaultGetSettings');
		assert(
			stored.syncEnabled === true &&
				stored.personalDbUrl === address &&
				stored.personalDbToken === token &&
				stored.tursoOrg === 'acme',
			JSON.stringify({ ...stored, tursoApiToken: '…', personalDbToken: '…' })
		);
		const tokenRequests = platformRequests().filter((r) => /\/auth\/tokens$/.test(r.path));
		assert(tokenRequests.length === 1, `${tokenRequests.length} token requests`);
		await stillShot('sync-on');
		return address;
	});

	await check('the unified vault and the earlier session are in the database server', async () => {
		const headers = await serverRows(database, token, 'SELECT name, user_uuid FROM vault_header');
		assert(JSON.stringify(headers) === JSON.stringify([['__personal__', uuid]]), `headers ${JSON.stringify(headers)}`);
		const names = await cloudNames();
		assert(names.includes('saved-before-sync'), `cloud records: ${JSON.stringify(names)}`);
		return `${names.length} records`;
	});

	await check('a session saved while sync is on reaches the database server', async () => {
		await saveSession('saved-while-synced');
		const names = await cloudNames();
		assert(names.includes('saved-while-synced'), `cloud records: ${JSON.stringify(names)}`);
		const listed = await sessionNames();
		assert(listed.includes('saved-before-sync') && listed.includes('saved-while-synced'), JSON.stringify(listed));
	});

	await closeSettings();
	await stopQuorv(running.child);
	running = await startQuorv(HOME);

	await check('after a restart sync is still on and the sessions come from the cloud', async () => {
		await page.goto(running.url);
		const how = await passVaultGate(page, E2E_PASSWORD);
		const [url] = await invoke('vault_get_personal_sync');
		assert(url === `libsql://${database.Hostname}`, `address held: ${url}`);
		// Only the cloud database holds this one: the local files were left as they were.
		const listed = await sessionNames();
		assert(listed.includes('saved-while-synced') && listed.includes('saved-before-sync'), JSON.stringify(listed));
		const sync = await openSync();
		await statusIs(sync, 'All your data syncs to cloud');
		await sync.getByRole('button', { name: 'Save and set up' }).waitFor();
		await until(() => sync.getByRole('button', { name: 'Save and set up' }).isEnabled(), 'the page read');
		await stillShot('sync-after-restart');
		return how;
	});

	await check('a session saved after the restart reaches the database server', async () => {
		await saveSession('saved-after-restart');
		const names = await cloudNames();
		assert(names.includes('saved-after-restart'), `cloud records: ${JSON.stringify(names)}`);
	});

	let cloudBefore;
	await check('Turn off cloud sync: the back end lets the database go, the record says off', async () => {
		const sync = await openSync();
		cloudBefore = await cloudNames();
		await sync.getByRole('button', { name: 'Turn off cloud sync' }).click();
		await toastWith('Cloud sync turned off').waitFor({ timeout: SLOW_MS });
		await statusIs(sync, 'Data stored locally only');
		assert(!(await sync.getByRole('button', { name: 'Turn off cloud sync' }).isVisible()), 'still offered');
		const held = await invoke('vault_get_personal_sync');
		assert(JSON.stringify(held) === '[null,null]', `held: ${JSON.stringify(held)}`);
		const stored = await call('vault.vaultGetSettings');
		assert(stored.syncEnabled === false && stored.personalDbUrl === `libsql://${database.Hostname}`, 'record');
		await stillShot('sync-off');
		// At once, not only after a restart: what is saved now stays on this device.
		await saveSession('saved-while-off');
		assert((await sessionNames()).includes('saved-while-off'), 'not listed after switching off');
		assert(!(await cloudNames()).includes('saved-while-off'), 'reached the cloud after switching off');
	});

	await closeSettings();
	await stopQuorv(running.child);
	running = await startQuorv(HOME);

	await check('after a restart sync stays off, a new session stays here and the cloud keeps its records', async () => {
		await page.goto(running.url);
		await passVaultGate(page, E2E_PASSWORD);
		const held = await invoke('vault_get_personal_sync');
		assert(JSON.stringify(held) === '[null,null]', `held: ${JSON.stringify(held)}`);
		await saveSession('saved-after-off');
		const listed = await sessionNames();
		assert(
			['saved-after-off', 'saved-while-off', 'saved-before-sync'].every((n) => listed.includes(n)),
			JSON.stringify(listed)
		);
		const names = await cloudNames();
		assert(!names.includes('saved-after-off'), `reached the cloud: ${JSON.stringify(names)}`);
		assert(
			cloudBefore.every((n) => names.includes(n)),
			`the cloud lost records: ${JSON.stringify(names)}`
		);
		const sync = await openSync();
		await statusIs(sync, 'Data stored locally only');
		assert(await sync.getByRole('button', { name: 'Save and set up' }).isVisible(), 'no way back on');
		return `listed here: ${listed.join(', ')}`;
	});

	await check('switching on again names the records of this device the cloud holds in another version', async () => {
		// The session the cloud holds since the first switch-on, renamed here while sync was off.
		const before = (await call('sessions.sessionList')).find((s) => s.name === 'saved-before-sync');
		assert(before, 'no session saved before sync');
		const full = await call('sessions.sessionGet', before.id);
		await call('sessions.sessionUpdate', { ...full, name: 'renamed-while-off' });
		const sync = await openSync();
		await sync.getByRole('button', { name: 'Save and set up' }).click();
		const notice = sync.getByTestId('sync-not-uploaded');
		await notice.waitFor({ timeout: SLOW_MS });
		await statusIs(sync, 'All your data syncs to cloud');
		const text = (await notice.textContent()).replace(/\s+/g, ' ').trim();
		assert(text.includes('were not uploaded') || text.includes('was not uploaded'), `notice: ${text}`);
		// Named by the name its record is stored under (the session's first name), never by content.
		assert(text.includes('saved-before-sync (sessions)'), `notice: ${text}`);
		assert(!(await cloudNames()).includes('renamed-while-off'), 'the held-back version reached the cloud');
		await stillShot('sync-not-uploaded');
		return text;
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	if (running) await stopQuorv(running.child);
}
finish();
