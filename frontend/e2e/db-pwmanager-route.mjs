// A database route through a saved SSH session whose password is a password-manager entry, end to
// end: headless Chromium on `quorv --headless` (QUORV_COMMAND, started here), a root sshd with a
// throw-away PAM user (e2e/sshd.mjs), PostgreSQL 15 (e2e/db-servers.mjs) and the stand-in Passbolt
// client (QUORV_E2E_PASSBOLT, tests/peers/fake_passbolt, copied into a folder of its own with its
// scenario) whose entry holds the SSH user's password. Through the page: the password manager is
// set up; a session is saved whose password is that entry, picked in the session editor after the
// passphrase question; a PostgreSQL connection routed through the session is saved and connects
// once the route's new host key is accepted; `SELECT 1` shows its row. Then a session handed over
// (written behind the page's back) whose entry nobody confirmed: its route is refused with the
// sentence that says where to confirm it, the session list's connect asks as the SSH tab asks,
// and once allowed the route connects and `SELECT 1` shows its row. Prints `N passed, M failed`;
// exits 1 on a failure and 77 when it cannot run here (not root, a server missing; under CI that
// fails instead).
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { dbServersSkipReason, startPostgres } from './db-servers.mjs';
import {
	connectionRow,
	databaseCommandsAnswer,
	devopsDatabasesRow,
	fillFields,
	gridRows,
	newConnection,
	openDatabasesPage,
	saveConnection,
	startDbSuite
} from './db-page.mjs';
import { sshdSkipReason, startSshd } from './sshd.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, shot, SHOT_DIR, SLOW_MS, until } from './harness.mjs';

const FAKE = process.env.QUORV_E2E_PASSBOLT;
const suite = await startDbSuite(
	'db-pwmanager-route',
	sshdSkipReason() ||
		dbServersSkipReason() ||
		(FAKE && existsSync(FAKE) ? '' : 'QUORV_E2E_PASSBOLT does not name the stand-in Passbolt client')
);
const { check } = suite;

const SESSION = 'vaulted db box';
const PG_NAME = 'Vaulted PG';
const HANDED = 'handed-over box';
const HANDED_PG = 'Handed PG';
const UNCONFIRMED =
	"This session's password manager entries are not confirmed for you yet. Connect to it from the session list to confirm them.";
const ENTRY = '6a1f3c2e-9b7d-4e5a-8c01-2f4b6d8e0a11';
const PASSPHRASE = 'right horse staple';
const KEY =
	'-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nxVgEZe2eTestOnlyNotARealKey0123456789\n=abcd\n-----END PGP PRIVATE KEY BLOCK-----';

await suite.run(async () => {
	const sshd = suite.keep(await startSshd());
	const pg = suite.keep(await startPostgres());
	pg.sql('CREATE TABLE vaulted_notes (id integer PRIMARY KEY)');
	// The client in a folder of its own, its scenario beside it: the entry holds the SSH password.
	const client = join(suite.tempDir('passbolt'), 'client');
	mkdirSync(client, { mode: 0o700 });
	copyFileSync(FAKE, join(client, 'passbolt'));
	chmodSync(join(client, 'passbolt'), 0o700);
	writeFileSync(
		join(client, 'scenario.json'),
		JSON.stringify({
			version: 'v0.4.2',
			server: 'https://pb.test',
			passphrase: PASSPHRASE,
			entries: [{ ID: ENTRY, Name: 'SSH login', Username: sshd.user, URI: '127.0.0.1', FolderParentID: '' }],
			secrets: { [ENTRY]: sshd.password }
		})
	);
	/** The client's runs that fetched the entry's secret. */
	const secretFetches = () => {
		try {
			return readFileSync(join(client, 'runs.jsonl'), 'utf8')
				.split('\n')
				.filter(Boolean)
				.map((line) => JSON.parse(line).argv)
				.filter((argv) => argv.includes('get') && argv.some((a) => a.includes(ENTRY)));
		} catch {
			return [];
		}
	};

	const page = await suite.openPage();
	const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [cmd, args]);
	const editor = page.getByTestId('db-connection-editor');
	const queryTab = page.locator('[data-testid="db-query-tab"]:visible');
	/** A picture of the page with its transitions run to their end (a dialog fading in). */
	const still = (name) => page.screenshot({ path: join(SHOT_DIR, `quorv-${name}.png`), animations: 'disabled' });
	/** Opens a query tab on the connection `name`, runs `SELECT 1` and reads its one row. */
	const runSelectOne = async (name) => {
		await connectionRow(page, name).click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'New query' }).click();
		await page
			.getByRole('tab', { name: new RegExp(`${name} · Query`) })
			.first()
			.waitFor({ timeout: SLOW_MS });
		await queryTab.locator('.cm-content').waitFor({ timeout: SLOW_MS });
		await queryTab.locator('.cm-content').click();
		await page.keyboard.press('Control+a');
		await page.keyboard.press('Delete');
		await page.keyboard.insertText('SELECT 1 AS one;');
		await page.keyboard.press('Control+Enter');
		await queryTab.getByRole('tab', { name: 'Result 1 · 1' }).waitFor({ timeout: SLOW_MS });
		const rows = await gridRows(queryTab);
		assert(JSON.stringify(rows) === '[["1"]]', `the rows read ${JSON.stringify(rows)}`);
	};

	await check('the password manager is set up with the client, its server and its key', async () => {
		const saved = await invoke('pwmanager_save_config', {
			config: {
				enabled: true,
				passbolt: {
					server_address: 'https://pb.test',
					cli_path: join(client, 'passbolt'),
					private_key: KEY,
					passphrase_mode: 'ask'
				}
			}
		});
		assert(saved.enabled && saved.passbolt.has_private_key, JSON.stringify(saved));
	});

	await check('a session whose password is the entry is saved from the session editor', async () => {
		await page.getByRole('button', { name: 'Add', exact: true }).click();
		await page.getByRole('menuitem', { name: 'New session' }).click();
		const sessionEditor = page.getByTestId('session-editor');
		await sessionEditor.waitFor();
		await sessionEditor.getByLabel('Name', { exact: true }).fill(SESSION);
		await sessionEditor.getByLabel('Host', { exact: true }).fill('127.0.0.1');
		await sessionEditor.getByLabel('Port', { exact: true }).fill(String(sshd.port));
		await sessionEditor.getByLabel('Username', { exact: true }).fill(sshd.user);
		await page.getByTestId('editor-auth').selectOption('Manager');
		await sessionEditor.getByTestId('pwm-choose').click();
		// Listing the entries asks for the key's passphrase first.
		const prompt = page.getByTestId('pwm-passphrase-prompt');
		await prompt.waitFor({ timeout: SLOW_MS });
		await prompt.getByTestId('pwm-prompt-field').fill(PASSPHRASE);
		await page.getByTestId('pwm-prompt-submit').click();
		const picker = page.getByTestId('pwm-picker');
		const status = picker.getByTestId('pwm-picker-status');
		await until(async () => (await status.textContent()).trim() === '1 entry', SLOW_MS, 'the listing');
		await picker.getByTestId('pwm-picker-search').press('Enter');
		await picker.waitFor({ state: 'detached' });
		const box = (await sessionEditor.getByTestId('pwm-ref').textContent()).replace(/\s+/g, ' ');
		assert(box.includes('Passbolt · SSH login'), `reference box: ${box}`);
		await page.getByTestId('editor-save').click();
		await sessionEditor.waitFor({ state: 'detached' });
		const saved = (await invoke('session_list')).find((s) => s.name === SESSION);
		assert(saved?.auth_method?.password_ref?.entry_id === ENTRY, JSON.stringify(saved));
		assert(!JSON.stringify(saved).includes(sshd.password), 'the session holds the password itself');
	});

	await check('Databases is switched on and its page opens', async () => {
		const row = await devopsDatabasesRow(page);
		await row.getByRole('switch').click();
		await page.keyboard.press('Escape');
		await databaseCommandsAnswer(page);
		await openDatabasesPage(page);
	});

	await check('a PostgreSQL connection routed through the session saves and connects', async () => {
		const before = secretFetches().length;
		await newConnection(page, 'PostgreSQL', PG_NAME);
		await editor.getByLabel(/^Route/).selectOption({ label: `${SESSION} (${sshd.user}@127.0.0.1)` });
		await editor
			.getByTestId('db-route-preview')
			.getByText(`Goes to ${sshd.user}@127.0.0.1:${sshd.port}`)
			.waitFor({ timeout: SLOW_MS });
		await editor.getByLabel('Host, as the SSH server sees it').fill('127.0.0.1');
		await fillFields(editor, { Port: String(pg.port), User: pg.user, Password: pg.password, Database: 'postgres' });
		await shot(page, 'db-pwmanager-route-editor');
		await saveConnection(page);
		await connectionRow(page, PG_NAME).waitFor({ timeout: SLOW_MS });
		// The route's SSH host is new: its key is asked about as the SSH tab asks, naming its print.
		const question = page.getByRole('dialog', { name: 'Verify host key' });
		await question.waitFor({ timeout: SLOW_MS });
		await question.getByText(sshd.hostKey().fingerprint, { exact: true }).waitFor();
		await still('db-pwmanager-route-host-key');
		await page.getByTestId('hostkey-accept').click();
		await question.waitFor({ state: 'detached' });
		await page
			.getByTestId('db-sidebar')
			.getByRole('button', { name: /^vaulted_notes/ })
			.waitFor({ timeout: SLOW_MS });
		assert(secretFetches().length > before, "the entry's password was not fetched");
		const saved = (await invoke('db_list_connections')).find((c) => c.name === PG_NAME);
		assert(saved?.route?.kind === 'session', `saved ${JSON.stringify(saved)}`);
	});

	await check('SELECT 1 through the route shows its row', async () => {
		await runSelectOne(PG_NAME);
		await shot(page, 'db-pwmanager-route-query');
		// The route logged in to sshd with the entry's password.
		assert(sshd.log().includes(`Accepted password for ${sshd.user}`), 'sshd saw no password login');
	});

	await check(
		'through a session handed over, the entry is confirmed as the SSH tab asks, then SELECT 1 runs',
		async () => {
			// A session written behind the page's back (an import): its entry waits for the user's word.
			const handed = await invoke('session_create', {
				name: HANDED,
				host: '127.0.0.1',
				port: sshd.port,
				username: sshd.user,
				authMethod: { type: 'Password', password_ref: { provider: 'passbolt', entry_id: ENTRY, label: 'SSH login' } },
				tags: []
			});
			const waiting = await invoke('session_untrusted_secret_refs', { sessionId: handed.id });
			assert(waiting?.refs?.length === 1, `the entry does not wait: ${JSON.stringify(waiting)}`);
			await page.reload();
			await passVaultGate(page);
			await openDatabasesPage(page);
			const before = secretFetches().length;
			await newConnection(page, 'PostgreSQL', HANDED_PG);
			await editor.getByLabel(/^Route/).selectOption({ label: `${HANDED} (${sshd.user}@127.0.0.1)` });
			await editor.getByLabel('Host, as the SSH server sees it').fill('127.0.0.1');
			await fillFields(editor, { Port: String(pg.port), User: pg.user, Password: pg.password, Database: 'postgres' });
			await saveConnection(page);
			// Its connect is refused, saying where the entry is confirmed, and fetches nothing.
			await page.locator('.toast', { hasText: UNCONFIRMED }).waitFor({ timeout: SLOW_MS });
			await shot(page, 'db-pwmanager-route-unconfirmed');
			assert(secretFetches().length === before, 'an entry nobody confirmed was fetched');
			// The session list's connect asks, naming the entry and where it goes.
			await page
				.getByTestId('session-row')
				.filter({ hasText: HANDED })
				.getByRole('button', { name: `Connect to ${HANDED}` })
				.click();
			const approval = page.getByTestId('pwm-approval');
			await approval.waitFor({ timeout: SLOW_MS });
			await until(async () => !(await page.getByTestId('pwm-approve').isDisabled()), SLOW_MS, 'the entry names');
			const text = (await approval.textContent()).replace(/\s+/g, ' ');
			assert(
				text.includes(
					`'${HANDED}' wants to send your Passbolt entry 'SSH login' to ${sshd.user}@127.0.0.1:${sshd.port}`
				),
				text
			);
			await still('db-pwmanager-route-approval');
			await page.getByTestId('pwm-approve').click();
			await approval.waitFor({ state: 'detached' });
			// The terminal tab logs in with the entry (its host key is known from the first route).
			await page.getByTestId('connect-dialog').waitFor({ state: 'detached', timeout: SLOW_MS });
			await until(() => page.evaluate(() => window.__quorv.tabStore.activeTab?.connectionId), SLOW_MS, 'the SSH tab');
			// The database connection now goes through.
			await openDatabasesPage(page);
			await connectionRow(page, HANDED_PG).click({ button: 'right' });
			await page.getByRole('menuitem', { name: 'Connect', exact: true }).click();
			await until(
				async () =>
					(await page
						.getByTestId('db-sidebar')
						.getByRole('button', { name: /^vaulted_notes/ })
						.count()) > 0,
				SLOW_MS,
				"the handed-over route's tree"
			);
			await runSelectOne(HANDED_PG);
			await shot(page, 'db-pwmanager-route-handed-query');
			assert(secretFetches().length > before, "the entry's password was not fetched");
		}
	);

	await check("the entry's password reached no reply and no client argument", async () => {
		const all = JSON.stringify(secretFetches());
		assert(!all.includes(sshd.password) && !all.includes(PASSPHRASE), all);
		assert(!suite.backend.output().includes(sshd.password), "the back end's log holds the password");
	});
});
