// What the cloud database page scripts share: the real back end started in a home of its own
// (QUORV_COMMAND), and the imitated Platform API's folder (QUORV_E2E_PLATFORM_DIR): the databases it
// created (each a sqld whose own address is `sqld_url`), its request log, and rows read from a
// database server directly, past the program.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, checks, launch, pageApi, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';
import { passVaultGate } from './vault-gate.mjs';

const COMMAND = process.env.QUORV_COMMAND;
const PLATFORM = process.env.QUORV_E2E_PLATFORM_DIR;
const ADDRESS = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/;

/**
 * `quorv --headless` with HOME, the XDG folders and the runtime folder inside `home` (so two homes
 * are two instances, not one handing over to the other); resolves with its page address.
 */
export function startQuorv(home) {
	const runtime = join(home, '.run');
	mkdirSync(runtime, { recursive: true, mode: 0o700 });
	const env = {
		...process.env,
		HOME: home,
		XDG_DATA_HOME: join(home, '.local/share'),
		XDG_CONFIG_HOME: join(home, '.config'),
		XDG_CACHE_HOME: join(home, '.cache'),
		XDG_RUNTIME_DIR: runtime
	};
	return new Promise((resolve, reject) => {
		const child = spawn(COMMAND, ['--headless'], { stdio: ['ignore', 'pipe', 'pipe'], env });
		let out = '';
		let err = '';
		child.stdout.on('data', (chunk) => {
			out += chunk;
			const found = ADDRESS.exec(out);
			if (found) resolve({ child, url: found[0] });
		});
		child.stderr.on('data', (chunk) => (err += chunk));
		child.on('exit', (code) => reject(new Error(`quorv ended (${code}) before printing its address: ${out}${err}`)));
	});
}

export function stopQuorv(child) {
	return new Promise((resolve) => {
		if (child.exitCode !== null) return resolve();
		child.removeAllListeners('exit');
		child.on('exit', () => resolve());
		child.kill('SIGTERM');
	});
}

/** The databases the imitated service created, by name. */
export const databases = () => JSON.parse(readFileSync(join(PLATFORM, 'state.json'), 'utf8')).orgs.acme.databases;

export const platformRequests = () =>
	readFileSync(join(PLATFORM, 'requests.log'), 'utf8')
		.split('\n')
		.filter(Boolean)
		.map((l) => JSON.parse(l));

/** Rows (values as text, null for NULL) of `sql` run on the database server itself. */
export async function serverRows(database, token, sql) {
	const reply = await fetch(`${database.sqld_url}/v2/pipeline`, {
		method: 'POST',
		headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
		body: JSON.stringify({ requests: [{ type: 'execute', stmt: { sql } }, { type: 'close' }] })
	});
	const body = await reply.json();
	const first = body.results?.[0];
	assert(reply.ok && first?.type === 'ok', `the server answered ${reply.status}: ${JSON.stringify(body)}`);
	return first.response.result.rows.map((row) => row.map((cell) => (cell.type === 'null' ? null : cell.value)));
}

/** `invoke(command, args)` in the page: a back-end command the page's wrappers do not name. */
export const pageInvoke =
	(page) =>
	(command, args = {}) =>
		page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [command, args]);

/** A picture once the page is still (dialog entrances and field labels settled). */
export async function stillShot(page, shot, name) {
	await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
	await shot(page, name);
}

/**
 * "Save and set up" on the Sync page (`sync`, already shown) with an organisation and a Platform API
 * token typed in, until the personal database is made and the back end has turned sync on; a
 * refusal fails with the page's own text. Resolves with the database the imitated service made for
 * the user `uuid` and the address and token the back end was given.
 */
export async function setUpPersonalSync(page, sync, uuid, { organization = 'acme', apiToken = 'platform-token' } = {}) {
	const toastWith = (text) => page.locator('[role="status"]', { hasText: text }).first();
	await sync.getByLabel('Organization').fill(organization);
	await sync.getByLabel('Platform API token').fill(apiToken);
	await sync.getByRole('button', { name: 'Save and set up' }).click();
	await toastWith('Personal database created').waitFor({ timeout: SLOW_MS });
	await until(
		async () =>
			(await toastWith('Cloud sync enabled for all data').isVisible()) ||
			(await sync.getByTestId('sync-error').isVisible()),
		120_000,
		'the outcome'
	);
	if (await sync.getByTestId('sync-error').isVisible())
		throw new Error(`refused: ${(await sync.getByTestId('sync-error').textContent()).trim()}`);
	await until(
		async () => (await sync.getByTestId('sync-status').textContent()).trim() === 'All your data syncs to cloud',
		'status: on'
	);
	const database = databases()[`quorv-personal-${uuid.slice(0, 8)}`];
	assert(database, `databases: ${JSON.stringify(Object.keys(databases()))}`);
	const [address, token] = await pageInvoke(page)('vault_get_personal_sync');
	assert(address === `libsql://${database.Hostname}` && token, `the back end holds ${address}`);
	return { database, address, token };
}

/** The two users' back-end folders of a test of two users (QUORV_E2E_HOME and QUORV_E2E_HOME_B). */
export function twoUserHomes() {
	const homes = [process.env.QUORV_E2E_HOME, process.env.QUORV_E2E_HOME_B];
	assert(
		process.env.QUORV_COMMAND && homes[0] && homes[1] && process.env.QUORV_E2E_PLATFORM_DIR,
		'QUORV_COMMAND, QUORV_E2E_HOME, QUORV_E2E_HOME_B and QUORV_E2E_PLATFORM_DIR are set'
	);
	return homes;
}

/**
 * Starts both users' back ends and one browser with a page for each (`device(page)` around it),
 * each past the vault gate. `users` ({ running, pages, context }) gets the back ends' processes, the
 * two pages and the browser context as they come, so a failure on the way still has its pictures
 * and its clean-up. Answers `{ a, b, backA, backB }`.
 */
export async function openTwoUsers(users, name, device) {
	const [homeA, homeB] = twoUserHomes();
	const backA = await startQuorv(homeA);
	users.running.push(backA.child);
	const backB = await startQuorv(homeB);
	users.running.push(backB.child);
	const launched = await launch(tempFolder(`quorv-e2e-${name}-`), { viewport: { width: 1100, height: 900 } });
	users.context = launched.context;
	const a = device(launched.page);
	const b = device(await launched.context.newPage());
	users.pages = [a.page, b.page];
	await a.page.goto(backA.url);
	await passVaultGate(a.page);
	await b.page.goto(backB.url);
	await passVaultGate(b.page);
	return { a, b, backA, backB };
}

/** The checks of a test of two users: a failed one takes a picture of each user's page (`pages()`),
 * quorv-<name>-failed-<n>-<a|b>.png. */
export function twoUserChecks(name, pages) {
	let failures = 0;
	return checks({
		onFail: async () => {
			failures += 1;
			for (const [i, p] of pages().entries())
				await p.screenshot({ path: join(SHOT_DIR, `quorv-${name}-failed-${failures}-${'ab'[i]}.png`) }).catch(() => {});
		}
	});
}

/** What a test of two users needs of one user's page: its calls, the Vault section and its rows,
 * the sidebar's sections, toasts, and making a vault. */
export function vaultDevice(page) {
	const sidebar = page.getByTestId('sidebar');
	const vaultSection = page.getByTestId('vault-section');
	return {
		page,
		call: pageApi(page),
		invoke: pageInvoke(page),
		sidebar,
		vaultSection,
		toastWith: (text) => page.locator('[role="status"]', { hasText: text }).first(),
		async section(name) {
			const heading = sidebar.locator('h2', { hasText: name });
			if (!(await heading.isVisible())) await sidebar.getByRole('button', { name, exact: true }).click();
			await heading.waitFor();
		},
		row: (name) => vaultSection.getByTestId('vault-row').filter({ hasText: name }),
		async createVault(name, shared) {
			await this.section('Vault');
			await vaultSection.getByRole('button', { name: 'New Vault' }).click();
			const dialog = page.getByRole('dialog', { name: 'Create new vault' });
			await dialog.getByLabel('Vault name').fill(name);
			if (shared) await dialog.getByRole('radio', { name: /Shared/ }).check();
			await dialog.getByRole('button', { name: 'Create Vault' }).click();
			await dialog.waitFor({ state: 'detached', timeout: SLOW_MS });
			await this.row(name).waitFor({ timeout: SLOW_MS });
			const listed = await this.invoke('vault_list');
			return listed.find((v) => v.name === name).id;
		}
	};
}
