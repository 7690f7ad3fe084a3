// The databases page's backup, restore and CSV import dialogs end to end: headless Chromium on
// `quorv --headless` (QUORV_COMMAND, started here), PostgreSQL 15 and MariaDB (e2e/db-servers.mjs)
// on 127.0.0.1. Through the page as a user works: a schema with a few tables backed up to a file (the
// progress and the summary seen); that file restored into a fresh database, whose tables then hold
// as many rows as the originals; a file with a statement that fails restored with "keep going",
// the failure listed under the summary; a CSV file with a header imported into a table, its
// columns mapped by their titles, the rows counted in the server; a MariaDB database backed up and
// restored into a fresh one with the same rows; and a backup of a large table
// stopped, which ends with its sentence and leaves no file. Pictures of the progress and of the
// import's mapping go to QUORV_SCREENSHOT_DIR. Prints `N passed, M failed`; exits 1 on a failure
// and 77 when it cannot run here (not root, a server missing; under CI that fails instead).
import { chmodSync, existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { dbServersSkipReason, startMariadb, startPostgres } from './db-servers.mjs';
import { pickDatabasesPage, saveDirectConnection, startDbSuite, switchDatabasesOn } from './db-page.mjs';
import { assert, shot, SLOW_MS, until } from './harness.mjs';

const suite = await startDbSuite('db-transfers', dbServersSkipReason());
const { check } = suite;

const PG_NAME = 'Shop PG';
const MY_NAME = 'Store MariaDB';
const TABLES = ['customers', 'orders'];

const files = suite.tempDir('files');
chmodSync(files, 0o755);

await suite.run(async () => {
	const pg = suite.keep(await startPostgres());
	pg.sql('CREATE DATABASE shop');
	pg.sql('CREATE DATABASE shop_copy');
	pg.sql(
		'CREATE TABLE customers (id integer PRIMARY KEY, name text NOT NULL);' +
			"INSERT INTO customers SELECT i, 'customer ' || i FROM generate_series(1, 30) AS i;" +
			'CREATE TABLE orders (id serial PRIMARY KEY, customer integer REFERENCES customers (id), amount integer, note text);' +
			"INSERT INTO orders (customer, amount, note) SELECT 1 + i % 30, (i * 37) % 1000, CASE WHEN i % 5 = 0 THEN NULL ELSE 'it''s ' || i END " +
			'FROM generate_series(1, 500) AS i;' +
			'CREATE SCHEMA crm;' +
			'CREATE TABLE crm.people (id integer, name text, email text, twice integer GENERATED ALWAYS AS (id * 2) STORED);' +
			'CREATE SCHEMA bulk;' +
			'CREATE TABLE bulk.big (id integer PRIMARY KEY, v text);' +
			'INSERT INTO bulk.big SELECT i, md5(i::text) FROM generate_series(1, 300000) AS i;',
		'shop'
	);
	const count = (table, database) => Number(pg.sql(`SELECT count(*) FROM ${table}`, database));
	const my = suite.keep(await startMariadb('mysql'));
	my.sql(
		'CREATE DATABASE store; CREATE DATABASE store_copy;' +
			'CREATE TABLE store.items (id INT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(40), price DECIMAL(8,2));' +
			"INSERT INTO store.items (name, price) VALUES ('anvil', 10.5), ('back\\\\slash', 2), ('it''s', NULL);" +
			'CREATE TABLE store.stock (item INT, qty INT, FOREIGN KEY (item) REFERENCES store.items (id));' +
			'INSERT INTO store.stock VALUES (1, 4), (2, 0), (3, 9), (1, 2);'
	);

	const page = await suite.openPage();

	const sidebar = page.getByTestId('db-sidebar');
	const node = (name) => sidebar.getByRole('button', { name, exact: true });
	const objectNode = (name) => sidebar.getByRole('button', { name: new RegExp(`^${name}\\b`) }).first();
	/** Opens the tree menu of `row` and picks `item`. */
	const menu = async (row, item) => {
		await row.click({ button: 'right' });
		await page.getByRole('menuitem', { name: item }).click();
	};
	const job = (dialog) => dialog.getByTestId('db-job');

	await check('the Databases page opens once its switch is on', async () => {
		await switchDatabasesOn(page);
		await pickDatabasesPage(page);
		await sidebar.waitFor({ timeout: SLOW_MS });
	});

	await check('a PostgreSQL connection opens into its databases and schemas', async () => {
		await saveDirectConnection(page, 'PostgreSQL', PG_NAME, pg);
		for (const schema of ['public', 'crm', 'bulk']) await node(schema).waitFor({ timeout: SLOW_MS });
		await node('shop_copy').waitFor();
	});

	const backup = join(files, 'public.sql');
	await check('a schema is backed up to a file: progress, then its summary', async () => {
		await menu(node('public'), 'Back up…');
		const dialog = page.getByRole('dialog', { name: 'Back up public' });
		await dialog.waitFor();
		const start = dialog.getByRole('button', { name: 'Start', exact: true });
		assert(await start.isDisabled(), 'Start is enabled without a file');
		const file = dialog.getByLabel('Backup file');
		const suggested = await file.getAttribute('placeholder');
		assert(/^public-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}\.sql$/.test(suggested), `the suggested name is ${suggested}`);
		await file.fill(backup);
		// Neither the structure nor the rows: nothing to start.
		await dialog.getByLabel('Tables, indexes and keys').uncheck();
		await dialog.getByLabel('Rows', { exact: true }).uncheck();
		assert(await start.isDisabled(), 'Start is enabled with neither structure nor rows');
		await dialog.getByLabel('Tables, indexes and keys').check();
		await dialog.getByLabel('Rows', { exact: true }).check();
		await start.click();
		const done = dialog.getByTestId('db-job-done');
		await done.waitFor({ timeout: SLOW_MS });
		const text = (await done.textContent()).trim();
		assert(text === 'Backup complete: 2 tables, 530 rows.', `the summary reads ${text}`);
		const sql = readFileSync(backup, 'utf8');
		assert(sql.includes('CREATE TABLE') && sql.includes('INSERT INTO'), 'the file has no tables or rows');
		await dialog.getByRole('button', { name: 'Close', exact: true }).click();
		await dialog.waitFor({ state: 'detached' });
		return text;
	});

	await check('the file restored into a fresh database gives tables of the same row counts', async () => {
		await menu(node('shop_copy'), 'Restore from file…');
		const dialog = page.getByRole('dialog', { name: 'Restore into shop_copy' });
		await dialog.waitFor();
		await dialog.getByLabel('SQL file').fill(backup);
		await dialog.getByRole('button', { name: 'Start', exact: true }).click();
		const done = dialog.getByTestId('db-job-done');
		await done.waitFor({ timeout: SLOW_MS });
		const text = (await done.textContent()).trim();
		assert(/^Restore complete: \d+ statements ran, 530 rows changed\.$/.test(text), `the summary reads ${text}`);
		for (const table of TABLES) {
			const [copied, original] = [count(table, 'shop_copy'), count(table, 'shop')];
			assert(copied === original, `${table}: ${copied} rows restored of ${original}`);
		}
		await dialog.getByRole('button', { name: 'Close', exact: true }).click();
		return text;
	});

	await check('a restore that keeps going lists the statement that failed', async () => {
		const bad = join(files, 'bad.sql');
		writeFileSync(bad, 'CREATE TABLE kept (a integer);\nTHIS IS NOT SQL;\nINSERT INTO kept VALUES (1), (2);\n');
		await menu(node('shop_copy'), 'Restore from file…');
		const dialog = page.getByRole('dialog', { name: 'Restore into shop_copy' });
		await dialog.getByLabel('SQL file').fill(bad);
		await dialog.getByLabel('Keep going after a failed statement').check();
		await dialog.getByRole('button', { name: 'Start', exact: true }).click();
		await dialog.getByTestId('db-job-done').waitFor({ timeout: SLOW_MS });
		await dialog.getByText('Failed statements (1):').waitFor();
		const failed = (await dialog.getByTestId('db-job-failed').textContent()).trim();
		assert(failed.startsWith('Statement 2 (THIS IS NOT SQL'), `the failure reads ${failed}`);
		assert(count('kept', 'shop_copy') === 2, 'the statements after the failure did not run');
		await shot(page, 'db-transfers-restore-failed');
		await dialog.getByRole('button', { name: 'Close', exact: true }).click();
		return failed;
	});

	await check('a CSV file with a header goes into a table, mapped by its titles (picture taken)', async () => {
		const csv = join(files, 'people.csv');
		writeFileSync(csv, 'ID,Name , e-mail,twice\n1,Ann,ann@example.org,9\n2,Bob,,9\n3,"Cy, Jr.",cy@example.org,9\n');
		await node('crm').click();
		await menu(objectNode('people'), 'Import CSV…');
		const dialog = page.getByRole('dialog', { name: 'Import into people' });
		await dialog.waitFor();
		await dialog.getByLabel('CSV file').fill(csv);
		await dialog.getByLabel('CSV file').press('Tab');
		const preview = dialog.getByTestId('db-import-preview');
		await preview.waitFor({ timeout: SLOW_MS });
		const target = (title) => dialog.getByLabel(`Table column for ${title}`);
		const mapped = [];
		for (const title of ['ID', 'Name ', ' e-mail', 'twice']) mapped.push(await target(title).inputValue());
		assert(JSON.stringify(mapped) === '["id","name","",""]', `mapped ${JSON.stringify(mapped)}`);
		const offered = await target('ID').locator('option').allTextContents();
		assert(!offered.includes('twice'), `a generated column is offered: ${offered.join(', ')}`);
		await target(' e-mail').selectOption('email');
		const rows = await preview.locator('tbody tr').count();
		assert(rows === 3, `${rows} preview rows`);
		await shot(page, 'db-transfers-import-mapping');
		await dialog.getByRole('button', { name: 'Import', exact: true }).click();
		const done = dialog.getByTestId('db-job-done');
		await done.waitFor({ timeout: SLOW_MS });
		const text = (await done.textContent()).trim();
		assert(text === 'Imported 3 rows into people.', `the summary reads ${text}`);
		const stored = pg.sql("SELECT id, name, coalesce(email, 'NULL'), twice FROM crm.people ORDER BY id", 'shop');
		assert(
			stored === '1\tAnn\tann@example.org\t2\n2\tBob\tNULL\t4\n3\tCy, Jr.\tcy@example.org\t6',
			`the table holds ${JSON.stringify(stored)}`
		);
		await dialog.getByRole('button', { name: 'Close', exact: true }).click();
		return text;
	});

	await check('a MariaDB database backed up and restored into a fresh one holds the same rows', async () => {
		await saveDirectConnection(page, 'MariaDB', MY_NAME, my, 'store');
		await node('store_copy').waitFor({ timeout: SLOW_MS });
		const file = join(files, 'store.sql');
		await menu(node('store'), 'Back up…');
		const backupDialog = page.getByRole('dialog', { name: 'Back up store' });
		await backupDialog.getByLabel('Backup file').fill(file);
		await backupDialog.getByRole('button', { name: 'Start', exact: true }).click();
		const backedUp = (await backupDialog.getByTestId('db-job-done').textContent({ timeout: SLOW_MS })).trim();
		assert(backedUp === 'Backup complete: 2 tables, 7 rows.', `the backup reads ${backedUp}`);
		await backupDialog.getByRole('button', { name: 'Close', exact: true }).click();
		await menu(node('store_copy'), 'Restore from file…');
		const restoreDialog = page.getByRole('dialog', { name: 'Restore into store_copy' });
		await restoreDialog.getByLabel('SQL file').fill(file);
		await restoreDialog.getByRole('button', { name: 'Start', exact: true }).click();
		const restored = (await restoreDialog.getByTestId('db-job-done').textContent({ timeout: SLOW_MS })).trim();
		// MariaDB also counts the rows an ALTER TABLE copies, so only the data is compared.
		assert(
			/^Restore complete: \d+ statements ran, \d+ rows changed\.$/.test(restored),
			`the restore reads ${restored}`
		);
		const rows = (database) =>
			my.sql(`SELECT id, name, price FROM ${database}.items ORDER BY id; SELECT count(*) FROM ${database}.stock`);
		assert(rows('store_copy') === rows('store'), `copied ${JSON.stringify(rows('store_copy'))}`);
		await restoreDialog.getByRole('button', { name: 'Close', exact: true }).click();
		return restored;
	});

	await check(
		'Stop on the backup of a large table ends with its sentence and leaves no file (picture taken)',
		async () => {
			const target = join(files, 'bulk.sql');
			await menu(node('bulk'), 'Back up…');
			const dialog = page.getByRole('dialog', { name: 'Back up bulk' });
			await dialog.getByLabel('Backup file').fill(target);
			await dialog.getByRole('button', { name: 'Start', exact: true }).click();
			const line = dialog.getByTestId('db-job-line');
			await until(
				async () => /^Copying big · 0\/1 · [\d,]+ rows$/.test(await line.textContent()),
				SLOW_MS,
				'rows copied'
			);
			await shot(page, 'db-transfers-progress');
			const seen = (await line.textContent()).trim();
			await job(dialog).getByRole('button', { name: 'Stop' }).click();
			const error = dialog.getByTestId('db-job-error');
			await error.waitFor({ timeout: SLOW_MS });
			const text = (await error.textContent()).trim();
			assert(text === 'Stopped; no backup was written', `the job ended with ${text}`);
			assert(!existsSync(target), 'the stopped backup left its file');
			const left = readdirSync(files).filter((name) => name.startsWith(basename(target)));
			assert(left.length === 0, `files left: ${left.join(', ')}`);
			return `${seen} → ${text}`;
		}
	);
});
