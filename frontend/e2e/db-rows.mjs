// Row edits, exports and the server monitor end to end: headless Chromium on `quorv --headless`
// (QUORV_COMMAND, started here), PostgreSQL 15 and MariaDB (run as the `mysql` user) started by
// e2e/db-servers.mjs on 127.0.0.1. Through the page as a user works: a PostgreSQL table opened,
// a cell edited, a row added and one deleted, Save showing the statements for review, Apply, and
// the rows read back from the server; on MariaDB a value with backslashes saved intact; the table
// exported to CSV and a query's result to JSON through the page's path field, each file compared
// byte for byte; the server monitor listing a pg_sleep run from a second psql, whose query is
// cancelled from there and leaves the list. Pictures of the edited grid and the monitor go to
// QUORV_SCREENSHOT_DIR. Prints `N passed, M failed`; exits 1 on a failure and 77 when it cannot
// run here (not root, a server missing; under CI that fails instead).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { dbServersSkipReason, PG_BIN, startMariadb, startPostgres } from './db-servers.mjs';
import {
	connectionRow as rowOf,
	gridRows,
	openDatabasesPage,
	saveDirectConnection,
	startDbSuite,
	switchDatabasesOn
} from './db-page.mjs';
import { assert, shot, SLOW_MS, until } from './harness.mjs';

const suite = await startDbSuite('db-rows', dbServersSkipReason());
const { check } = suite;

const PG_NAME = 'Rows PG';
const MY_NAME = 'Rows MariaDB';
const BACKSLASHED = String.raw`C:\temp\new \\ end`;

const sleepers = [];
const files = suite.tempDir('files');
suite.atEnd(() => {
	for (const sleeper of sleepers) if (sleeper.exitCode === null) sleeper.kill('SIGKILL');
});

await suite.run(async () => {
	const pg = suite.keep(await startPostgres());
	const my = suite.keep(await startMariadb('mysql'));
	pg.sql('CREATE DATABASE shop');
	pg.sql(
		'CREATE TABLE items (id serial PRIMARY KEY, name text NOT NULL, note text);' +
			"INSERT INTO items (name, note) VALUES ('anvil', 'heavy'), ('bellows', NULL), ('chisel', 'sharp'), ('drill', 'x');",
		'shop'
	);
	my.sql(
		'CREATE DATABASE shop; CREATE TABLE shop.tools (id INT PRIMARY KEY, name VARCHAR(40));' +
			"INSERT INTO shop.tools VALUES (1, 'saw'), (2, 'vice');"
	);

	const page = await suite.openPage();

	const sidebar = page.getByTestId('db-sidebar');
	const connectionRow = (name) => rowOf(page, name);
	const tableTab = page.locator('[data-testid="db-table-tab"]:visible');
	const queryTab = page.locator('[data-testid="db-query-tab"]:visible');
	const monitor = page.locator('[data-testid="db-monitor-tab"]:visible');
	const toastText = (text) => page.getByText(text, { exact: false }).first();
	const cell = (scope, row, col) => scope.locator('.window .row').nth(row).locator('.cell').nth(col);
	/** Answers the page's save-path field, which offers `name`, with `name` in the files folder; waits for
	 * the export of `rows` rows to be reported and answers the file's path. */
	const saveExport = async (name, rows) => {
		const path = join(files, name);
		const field = page.getByTestId('db-save-path');
		await field.waitFor({ timeout: SLOW_MS });
		assert((await field.inputValue()).endsWith(`/${name}`), `the field offers ${await field.inputValue()}`);
		await field.fill(path);
		await page.getByRole('dialog', { name: 'Save as' }).getByRole('button', { name: 'Save', exact: true }).click();
		await toastText(`Exported ${rows} rows to ${path}`).waitFor({ timeout: SLOW_MS });
		return path;
	};
	const connect = async (engine, name, server) => {
		await saveDirectConnection(page, engine, name, server);
		await connectionRow(name).waitFor({ timeout: SLOW_MS });
	};

	await check('the Databases page is switched on and opens', async () => {
		await switchDatabasesOn(page);
		await openDatabasesPage(page);
	});

	await check('a PostgreSQL table is edited, reviewed, applied and read back (picture taken)', async () => {
		await connect('PostgreSQL', PG_NAME, pg);
		await sidebar.getByRole('button', { name: /^items/ }).click();
		await tableTab.getByText('Rows 1–4 of 4').waitFor({ timeout: SLOW_MS });
		const before = await gridRows(tableTab);
		assert(JSON.stringify(before[0]) === '["1","anvil","heavy"]', `the first row reads ${JSON.stringify(before[0])}`);
		// A cell edited by double click; Enter commits and moves down.
		await cell(tableTab, 0, 2).dblclick();
		const input = tableTab.locator('input.editor');
		await input.fill('very heavy');
		await input.press('Enter');
		// A new row: typing on a selected cell starts editing with that character.
		await tableTab.getByRole('button', { name: 'Add row' }).click();
		await cell(tableTab, 4, 1).click();
		await page.keyboard.type('f');
		await input.waitFor();
		await page.keyboard.type('ile');
		await page.keyboard.press('Tab');
		await input.waitFor({ state: 'detached' });
		// A row deleted from the cell menu.
		await cell(tableTab, 2, 1).click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Delete row' }).click();
		const save = tableTab.getByRole('button', { name: 'Save (3)' });
		await save.waitFor();
		// The tab is marked as holding unsaved changes.
		const itemsTab = page.getByRole('tab', { name: /items/ }).first();
		const dirty = (await itemsTab.locator('.dot').count()) === 1;
		await shot(page, 'db-rows-edited');
		await save.click();
		const review = page.getByRole('dialog', { name: 'Review changes' });
		await review.waitFor({ timeout: SLOW_MS });
		const listed = (await review.getByTestId('db-review-statements').textContent()).replace(/\s+/g, ' ');
		for (const part of ['DELETE FROM', 'UPDATE', 'very heavy', 'INSERT INTO', "'file'"])
			assert(listed.includes(part), `the review does not list ${part}: ${listed}`);
		assert(!/INSERT INTO[^;]*"id"/.test(listed), `the serial column is sent: ${listed}`);
		await shot(page, 'db-rows-review');
		await review.getByRole('button', { name: 'Apply' }).click();
		await review.waitFor({ state: 'detached', timeout: SLOW_MS });
		await toastText('Changes saved.').waitFor({ timeout: SLOW_MS });
		const stored = pg.sql("SELECT id, name, coalesce(note, '<null>') FROM items ORDER BY id", 'shop');
		assert(
			stored === '1\tanvil\tvery heavy\n2\tbellows\t<null>\n4\tdrill\tx\n5\tfile\t<null>',
			`the server holds ${JSON.stringify(stored)}`
		);
		await tableTab.getByText('Rows 1–4 of 4').waitFor({ timeout: SLOW_MS });
		const after = (await gridRows(tableTab)).map((row) => row.join('|')).sort();
		assert(
			JSON.stringify(after) === '["1|anvil|very heavy","2|bellows|NULL","4|drill|x","5|file|NULL"]',
			`the grid reloaded ${JSON.stringify(after)}`
		);
		assert(dirty, 'the tab was not marked as changed while edits were held');
		assert((await itemsTab.locator('.dot').count()) === 0, 'the tab is still marked as changed');
		return `${listed.length} characters reviewed`;
	});

	await check('the table is exported to CSV and the file holds the server’s rows byte for byte', async () => {
		await tableTab.getByRole('button', { name: 'Export' }).click();
		await page.getByRole('menuitem', { name: 'CSV' }).click();
		const path = await saveExport('items.csv', 4);
		// The export reads the table as the server stores it, in the order this plain read gives.
		// A last column of its own keeps the trailing empty note of the last row.
		const lines = pg.sql("SELECT id, name, note, '.' FROM items", 'shop').split('\n');
		const want =
			['id,name,note', ...lines.map((line) => line.replace(/\t\.$/, '').replaceAll('\t', ','))].join('\r\n') + '\r\n';
		const got = readFileSync(path, 'utf8');
		assert(got === want, `the file reads ${JSON.stringify(got)}, not ${JSON.stringify(want)}`);
	});

	await check('a query result is exported to JSON with its statement', async () => {
		await connectionRow(PG_NAME).click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'New query' }).click();
		await queryTab.locator('.cm-content').waitFor({ timeout: SLOW_MS });
		await queryTab.locator('.cm-content').click();
		await page.keyboard.insertText('SELECT id, name FROM items WHERE id < 3 ORDER BY id;');
		await page.keyboard.press('Control+Enter');
		await queryTab.getByRole('tab', { name: 'Result 1 · 2' }).waitFor({ timeout: SLOW_MS });
		await queryTab.getByRole('button', { name: 'Export' }).click();
		await page.getByRole('menuitem', { name: 'JSON' }).click();
		const path = await saveExport('result.json', 2);
		const got = readFileSync(path, 'utf8');
		const want = '[\n  {"id":"1","name":"anvil"},\n  {"id":"2","name":"bellows"}\n]\n';
		assert(got === want, `the file reads ${JSON.stringify(got)}`);
	});

	await check('a value with backslashes is saved intact on MariaDB', async () => {
		await connect('MariaDB', MY_NAME, my);
		await sidebar.getByRole('button', { name: /^tools/ }).click();
		await tableTab.getByText('Rows 1–2 of 2').waitFor({ timeout: SLOW_MS });
		await cell(tableTab, 0, 1).click();
		await page.keyboard.press('F2');
		const input = tableTab.locator('input.editor');
		await input.fill(BACKSLASHED);
		await input.press('Enter');
		await tableTab.getByRole('button', { name: 'Save (1)' }).click();
		const review = page.getByRole('dialog', { name: 'Review changes' });
		await review.getByRole('button', { name: 'Apply' }).click();
		await review.waitFor({ state: 'detached', timeout: SLOW_MS });
		const hex = my.sql('SELECT HEX(name) FROM shop.tools WHERE id = 1');
		assert(hex === Buffer.from(BACKSLASHED).toString('hex').toUpperCase(), `stored ${hex}`);
		await until(
			async () => (await gridRows(tableTab))[0]?.[1] === BACKSLASHED,
			SLOW_MS,
			'the grid to show the stored value'
		);
		return BACKSLASHED;
	});

	await check('the server monitor lists a pg_sleep of another client and cancels it (picture taken)', async () => {
		const sleeper = spawn(
			'/usr/bin/psql',
			['-X', '-h', '127.0.0.1', '-p', String(pg.port), '-U', 'postgres', '-d', 'shop', '-c', 'SELECT pg_sleep(120)'],
			{
				env: { PATH: `${PG_BIN}:/usr/bin:/bin`, PGPASSWORD: pg.password, PGSSLMODE: 'disable', LC_ALL: 'C' },
				stdio: ['ignore', 'pipe', 'pipe']
			}
		);
		sleepers.push(sleeper);
		let stderr = '';
		sleeper.stderr.on('data', (chunk) => (stderr += chunk));
		const ended = new Promise((resolve) => sleeper.once('exit', (code) => resolve(code)));
		await connectionRow(PG_NAME).click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Server monitor' }).click();
		await monitor.waitFor({ timeout: SLOW_MS });
		const row = monitor.locator('tr', { hasText: 'pg_sleep(120)' });
		// The list refreshes by itself every 3 s.
		await row.waitFor({ timeout: SLOW_MS });
		await monitor.getByText(/PostgreSQL 15/).waitFor({ timeout: SLOW_MS });
		await monitor
			.locator('tr.self', { hasText: 'Quorv' })
			.first()
			.waitFor({ timeout: SLOW_MS })
			.catch(() => {});
		await shot(page, 'db-rows-monitor');
		await row.getByRole('button', { name: 'Cancel query' }).click();
		await page.locator('[data-confirm]').click();
		await toastText('Query cancelled.').waitFor({ timeout: SLOW_MS });
		const code = await Promise.race([ended, new Promise((resolve) => setTimeout(() => resolve('running'), SLOW_MS))]);
		assert(code !== 'running' && code !== 0, `psql ended with ${code}`);
		assert(/canceling statement due to user request/.test(stderr), `psql said ${stderr}`);
		await row.waitFor({ state: 'detached', timeout: SLOW_MS });
		return stderr.trim().split('\n')[0];
	});
});
