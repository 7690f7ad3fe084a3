// The databases page end to end against real servers: headless Chromium on `quorv --headless`
// (QUORV_COMMAND, started here), a root sshd with a throw-away PAM user (e2e/sshd.mjs), PostgreSQL
// 15 with TLS and MariaDB run as that user (e2e/db-servers.mjs), all on 127.0.0.1 and started once.
// Through the page as a user works: a saved SSH session made in the session editor and opened as a
// terminal tab; a production PostgreSQL connection whose route goes through that session (the
// route preview shown) saved and opened into its tree; a query's rows in the grid; a write on
// production asked first, declined (nothing changes) and then confirmed; `pg_sleep` counting its
// running seconds in the tab, stopped with Stop and its cancelled error shown; a table opened,
// filtered, and a filter that is not a condition refused with its sentence; Find databases on the
// SSH tab's host (the real `ss` there) listing MariaDB, which then connects through the open tab; a
// direct MariaDB connection queried.
// Pictures of the query result and the table page go to QUORV_SCREENSHOT_DIR. Prints `N passed,
// M failed`; exits 1 on a failure and 77 when it cannot run here (not root, a server missing;
// under CI that fails instead).
import { execFileSync } from 'node:child_process';
import { dbServersSkipReason, startMariadb, startPostgres } from './db-servers.mjs';
import {
	connectionRow as rowOf,
	databaseCommandsAnswer,
	devopsDatabasesRow,
	fillFields,
	gridRows,
	newConnection,
	openDatabasesPage,
	saveConnection,
	saveDirectConnection,
	startDbSuite
} from './db-page.mjs';
import { sshdSkipReason, startSshd } from './sshd.mjs';
import { assert, pageApi, shot, SLOW_MS, until } from './harness.mjs';

const suite = await startDbSuite('databases-live', sshdSkipReason() || dbServersSkipReason());
const { check } = suite;

const SESSION = 'db box';
const PG_NAME = 'Shop PG';
const MY_NAME = 'Shop MariaDB';

await suite.run(async () => {
	const sshd = suite.keep(await startSshd());
	const pg = suite.keep(await startPostgres());
	const my = suite.keep(await startMariadb(sshd.user));
	pg.sql('CREATE DATABASE shop');
	pg.sql(
		'CREATE TABLE orders (id integer PRIMARY KEY, customer text NOT NULL, amount integer NOT NULL, note text);' +
			"INSERT INTO orders SELECT i, 'customer ' || (i % 17), (i * 37) % 1000, CASE WHEN i % 5 = 0 THEN NULL ELSE 'note ' || i END " +
			'FROM generate_series(1, 500) AS i;',
		'shop'
	);
	my.sql(
		'CREATE DATABASE shop; CREATE TABLE shop.items (id INT PRIMARY KEY, name VARCHAR(40));' +
			"INSERT INTO shop.items VALUES (1, 'anvil'), (2, 'bellows'), (3, 'chisel');"
	);

	const page = await suite.openPage();
	const call = pageApi(page);

	const dbPage = page.getByTestId('databases-page');
	const sidebar = page.getByTestId('db-sidebar');
	const editor = page.getByTestId('db-connection-editor');
	const connectionRow = (name) => rowOf(page, name);
	const queryTab = page.locator('[data-testid="db-query-tab"]:visible');
	const tableTab = page.locator('[data-testid="db-table-tab"]:visible');
	const messages = queryTab.getByTestId('db-messages');
	/** How far below the header the first drawn row of a grid starts, in pixels (0 when it follows it). */
	const firstRowGap = (scope) =>
		scope.getByTestId('db-grid').evaluate((grid) => {
			const head = grid.querySelector('.head').getBoundingClientRect();
			const row = grid.querySelector('.window .row').getBoundingClientRect();
			return Math.round(row.top - head.bottom);
		});
	/** Replaces the query editor's text and runs the statement under the cursor (Ctrl+Enter). */
	const runQuery = async (sql) => {
		await queryTab.locator('.cm-content').click();
		await page.keyboard.press('Control+a');
		await page.keyboard.press('Delete');
		await page.keyboard.insertText(sql);
		await page.keyboard.press('Control+Enter');
	};
	const openQueryOn = async (name) => {
		await connectionRow(name).click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'New query' }).click();
		await page
			.getByRole('tab', { name: new RegExp(`${name} · Query`) })
			.first()
			.waitFor();
		await queryTab.locator('.cm-content').waitFor({ timeout: SLOW_MS });
	};

	// Settings → DevOps turns the page and the back end's database commands on.
	await check('the Databases switch turns the page and the database commands on', async () => {
		const refusedBefore = await page.evaluate(() =>
			window.__quorv.api.db.dbListConnections().then(
				() => '',
				(e) => String(e?.message ?? e)
			)
		);
		assert(refusedBefore.includes('Databases is turned off'), `before the switch: ${refusedBefore}`);
		const row = await devopsDatabasesRow(page);
		assert((await row.textContent()).includes('Built into Quorv, nothing to install'), 'the status line');
		await row.getByRole('switch').click();
		await shot(page, 'settings-devops');
		await page.keyboard.press('Escape');
		await databaseCommandsAnswer(page);
	});

	await check('a saved SSH session is made in the session editor and opened as a terminal tab', async () => {
		await page.getByRole('button', { name: 'Add', exact: true }).click();
		await page.getByRole('menuitem', { name: 'New session' }).click();
		const sessionEditor = page.getByTestId('session-editor');
		await sessionEditor.waitFor();
		await sessionEditor.getByLabel('Name', { exact: true }).fill(SESSION);
		await sessionEditor.getByLabel('Host', { exact: true }).fill('127.0.0.1');
		await sessionEditor.getByLabel('Port', { exact: true }).fill(String(sshd.port));
		await sessionEditor.getByLabel('Username', { exact: true }).fill(sshd.user);
		await sessionEditor.getByLabel('Password (optional)', { exact: true }).fill(sshd.password);
		await page.getByTestId('editor-save').click();
		await sessionEditor.waitFor({ state: 'detached' });
		const row = page.getByTestId('session-row').filter({ hasText: SESSION });
		await row.getByRole('button', { name: `Connect to ${SESSION}` }).click();
		const connectDialog = page.getByTestId('connect-dialog');
		await connectDialog.waitFor();
		// The saved password logs in without a question; only the new host key is asked about.
		await page.getByTestId('hostkey-accept').click({ timeout: SLOW_MS });
		await connectDialog.waitFor({ state: 'detached', timeout: SLOW_MS });
		await until(() => page.evaluate(() => window.__quorv.tabStore.activeTab?.connectionId), SLOW_MS, 'the SSH tab');
	});

	await check('the Databases page opens with its start view', async () => {
		await openDatabasesPage(page);
		await dbPage.getByTestId('db-start').getByText('Databases', { exact: true }).waitFor();
	});

	await check(
		'a production PostgreSQL connection through the saved session shows its route and opens its tree',
		async () => {
			await newConnection(page, 'PostgreSQL', PG_NAME);
			const route = editor.getByLabel(/^Route/);
			await route.selectOption({ label: `${SESSION} (${sshd.user}@127.0.0.1)` });
			const preview = editor.getByTestId('db-route-preview');
			await preview.getByText(`Goes to ${sshd.user}@127.0.0.1:${sshd.port}`).waitFor({ timeout: SLOW_MS });
			await editor.getByText('Host, as the SSH server sees it').waitFor();
			await editor.getByLabel('Host, as the SSH server sees it').fill('127.0.0.1');
			await fillFields(editor, { Port: String(pg.port), User: pg.user, Password: pg.password, Database: 'shop' });
			await editor.getByRole('switch', { name: 'Production' }).click();
			await shot(page, 'databases-live-editor');
			await saveConnection(page);
			const row = connectionRow(PG_NAME);
			await row.waitFor({ timeout: SLOW_MS });
			assert((await row.textContent()).includes('PROD'), 'the row has no PROD badge');
			await sidebar.getByRole('button', { name: /^orders/ }).waitFor({ timeout: SLOW_MS });
			const saved = (await call('db.dbListConnections')).find((c) => c.name === PG_NAME);
			assert(saved?.route?.kind === 'session' && saved.production === true, `saved ${JSON.stringify(saved)}`);
			return `through ${JSON.stringify(saved.route)}`;
		}
	);

	await check('a query through the SSH route shows its rows in the grid (picture taken)', async () => {
		await openQueryOn(PG_NAME);
		await runQuery('SELECT id, customer, amount, note FROM orders WHERE id <= 40 ORDER BY id;');
		await queryTab.getByRole('tab', { name: 'Result 1 · 40' }).waitFor({ timeout: SLOW_MS });
		const rows = await gridRows(queryTab);
		assert(rows.length > 10, `${rows.length} rows drawn`);
		assert(
			JSON.stringify(rows[0]) === '["1","customer 1","37","note 1"]',
			`the first row reads ${JSON.stringify(rows[0])}`
		);
		assert(
			JSON.stringify(rows[4]) === '["5","customer 5","185","NULL"]',
			`the fifth row reads ${JSON.stringify(rows[4])}`
		);
		const heads = await queryTab.getByRole('columnheader').allTextContents();
		assert(heads.map((h) => h.trim()).join(',') === 'id,customer,amount,note', `headers ${heads.join(',')}`);
		// The server's client is sshd (the tunnel's far end), and the session runs under TLS.
		const clients = pg
			.sql(
				"SELECT a.client_port, s.ssl FROM pg_stat_activity a JOIN pg_stat_ssl s USING (pid) WHERE a.datname = 'shop'"
			)
			.split('\n')
			.map((line) => line.split('\t'));
		assert(clients.length > 0 && clients.every(([, ssl]) => ssl === 't'), `sessions ${JSON.stringify(clients)}`);
		const owner = execFileSync('ss', ['-Htnp', 'state', 'established', `( sport = :${clients[0][0]} )`], {
			encoding: 'utf8',
			env: { PATH: '/usr/bin:/bin:/usr/sbin:/sbin' }
		});
		assert(owner.includes('"sshd"'), `the server's client is not sshd: ${owner}`);
		await shot(page, 'databases-live-query');
	});

	await check('a write on production is asked first: declined it changes nothing, confirmed it runs', async () => {
		const amount = () => pg.sql('SELECT amount FROM orders WHERE id = 1', 'shop');
		const before = amount();
		await runQuery('UPDATE orders SET amount = amount + 1000 WHERE id = 1;');
		const dialog = page.getByRole('dialog', { name: 'Run these statements?' });
		await dialog.waitFor({ timeout: SLOW_MS });
		await dialog.getByText('This is a production connection. These statements change it:').waitFor();
		const listed = await dialog.getByTestId('db-confirm-statements').textContent();
		assert(listed.includes('UPDATE orders SET amount = amount + 1000 WHERE id = 1'), `the dialog lists ${listed}`);
		await dialog.getByRole('button', { name: 'Cancel' }).click();
		await dialog.waitFor({ state: 'detached' });
		assert(amount() === before, `the declined write ran: ${before} became ${amount()}`);
		await runQuery('UPDATE orders SET amount = amount + 1000 WHERE id = 1;');
		await dialog.waitFor({ timeout: SLOW_MS });
		await dialog.getByRole('button', { name: 'Run anyway' }).click();
		await messages.getByText(/^1 row affected · \d+ ms$/).waitFor({ timeout: SLOW_MS });
		assert(Number(amount()) === Number(before) + 1000, `the amount is ${amount()}, was ${before}`);
		return `${before} → ${amount()}`;
	});

	await check('Stop cancels a running pg_sleep and shows the statement’s cancelled error', async () => {
		await runQuery('SELECT pg_sleep(30);');
		const stop = queryTab.getByRole('button', { name: 'Stop' });
		await stop.waitFor({ timeout: SLOW_MS });
		await until(
			() => pg.sql("SELECT count(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(30)'") === '1',
			SLOW_MS,
			'the server to run pg_sleep'
		);
		// While it runs, the tab counts its seconds.
		const runningFor = queryTab.getByTestId('db-running');
		await until(
			async () => /^Running… [1-9]\d* s$/.test(((await runningFor.textContent().catch(() => '')) ?? '').trim()),
			SLOW_MS,
			'"Running… N s" in the query tab'
		);
		await shot(page, 'db-live-running');
		await stop.click();
		const failed = messages.locator('li.failed');
		await failed.waitFor({ timeout: SLOW_MS });
		const text = (await failed.textContent()).trim();
		assert(/canceling statement due to user request/.test(text), `the failure reads ${text}`);
		assert(text.includes('SELECT pg_sleep(30)'), `the failure does not name its statement: ${text}`);
		await stop.waitFor({ state: 'detached' });
		assert(
			pg.sql("SELECT count(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(30)' AND state = 'active'") === '0',
			'the server still sleeps'
		);
		return text;
	});

	await check(
		'a table opens with its rows; a filter narrows them; a non-condition is refused (picture taken)',
		async () => {
			await sidebar.getByRole('button', { name: /^orders/ }).click();
			await tableTab.getByText('Rows 1–200 of 500').waitFor({ timeout: SLOW_MS });
			const expected = pg.sql("SELECT count(*) FROM orders WHERE customer = 'customer 3'", 'shop');
			const filter = tableTab.getByLabel('WHERE condition, e.g. id > 10 (Enter applies it)');
			await filter.fill("customer = 'customer 3'");
			await filter.press('Enter');
			await tableTab.getByText(`Rows 1–${expected} of ${expected}`).waitFor({ timeout: SLOW_MS });
			const rows = await gridRows(tableTab);
			assert(rows.length === Number(expected), `${rows.length} rows drawn of ${expected}`);
			assert(
				rows.every((row) => row[1] === 'customer 3'),
				`rows of other customers: ${JSON.stringify(rows.slice(0, 3))}`
			);
			await shot(page, 'databases-live-table');
			await filter.fill('1 = 1; DROP TABLE orders');
			await filter.press('Enter');
			const refusal = tableTab.getByRole('alert');
			await refusal.waitFor({ timeout: SLOW_MS });
			const sentence = (await refusal.textContent()).trim();
			assert(sentence === "The filter must be a condition, like  status = 'open'", `the refusal reads ${sentence}`);
			assert(pg.sql("SELECT to_regclass('orders') IS NOT NULL", 'shop') === 't', 'the table is gone');
			await shot(page, 'databases-live-filter-refused');
			return `${expected} rows; "${sentence}"`;
		}
	);

	await check('Find databases on the SSH tab’s host lists MariaDB, which connects through that tab', async () => {
		const machine = page.getByTestId('db-discovery').locator('.machine', { hasText: SESSION });
		await machine.getByRole('button', { name: 'Find databases' }).click();
		const found = page.getByTestId('db-discovery').locator('.server', { hasText: `:${my.port}` });
		await found.waitFor({ timeout: SLOW_MS });
		const text = (await found.textContent()).replace(/\s+/g, ' ').trim();
		assert(text.includes('mariadbd'), `the server is listed as ${text}`);
		await found.click();
		await editor.waitFor();
		assert((await editor.getByLabel('Port', { exact: true }).inputValue()) === String(my.port), 'another port');
		assert((await editor.getByLabel(/^Route/).inputValue()).startsWith('live:'), 'not through the tab');
		await editor.getByLabel('User', { exact: true }).fill(my.user);
		await editor.getByLabel('Password', { exact: true }).fill(my.password);
		await page.getByRole('button', { name: 'Connect without saving' }).click();
		await editor.waitFor({ state: 'detached', timeout: SLOW_MS });
		await sidebar.getByRole('button', { name: /^shop/ }).last().waitFor({ timeout: SLOW_MS });
		return text;
	});

	await check('a direct MariaDB connection connects and answers a query', async () => {
		await saveDirectConnection(page, 'MariaDB', MY_NAME, my);
		await connectionRow(MY_NAME).waitFor({ timeout: SLOW_MS });
		// Open: its default database shows its tables.
		await sidebar.getByRole('button', { name: /^items/ }).waitFor({ timeout: SLOW_MS });
		await openQueryOn(MY_NAME);
		await runQuery('SELECT id, name FROM items ORDER BY id;');
		await queryTab.getByRole('tab', { name: 'Result 1 · 3' }).waitFor({ timeout: SLOW_MS });
		const rows = await gridRows(queryTab);
		assert(JSON.stringify(rows) === '[["1","anvil"],["2","bellows"],["3","chisel"]]', `rows ${JSON.stringify(rows)}`);
		// A short result starts right under the header, not halfway down the free space.
		const gap = await firstRowGap(queryTab);
		assert(Math.abs(gap) <= 1, `the first row starts ${gap} px below the header`);
		await shot(page, 'databases-live-mariadb');
	});
});
