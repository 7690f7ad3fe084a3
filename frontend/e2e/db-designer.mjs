// The table designer end to end against real servers: headless Chromium on `quorv --headless`
// (QUORV_COMMAND, started here), PostgreSQL 15 and MariaDB (e2e/db-servers.mjs, MariaDB run as the
// `mysql` user), both on 127.0.0.1 and reached directly. Through the page as a user works: on
// PostgreSQL a new table made from the schema's menu (named, a column added, the review shown and
// confirmed) appears in the tree and on the server; closed and opened again with Design table it
// loads from the server, takes another column and an index, is saved, and the loaded design shows
// both; on MariaDB a new table is created with the InnoDB engine. Pictures of the designer and its
// review go to QUORV_SCREENSHOT_DIR. Prints `N passed, M failed`; exits 1 on a failure and 77 when
// it cannot run here (not root, a server missing; under CI that fails instead).
import { dbServersSkipReason, startMariadb, startPostgres } from './db-servers.mjs';
import { connectionRow, openDatabasesPage, saveDirectConnection, startDbSuite, switchDatabasesOn } from './db-page.mjs';
import { assert, shot, SLOW_MS, until } from './harness.mjs';

const suite = await startDbSuite('db-designer', dbServersSkipReason());
const { check } = suite;

const PG_NAME = 'Designer PG';
const MY_NAME = 'Designer MariaDB';

await suite.run(async () => {
	const pg = suite.keep(await startPostgres());
	const my = suite.keep(await startMariadb('mysql'));
	pg.sql('CREATE DATABASE shop');
	my.sql('CREATE DATABASE shop');

	const page = await suite.openPage();

	const sidebar = page.getByTestId('db-sidebar');
	const designer = page.locator('[data-testid="db-design-tab"]:visible');
	const review = page.getByTestId('db-design-review');
	const node = (name) => sidebar.getByRole('button', { name: new RegExp(`^${name}`) }).first();
	const section = (name) => designer.getByRole('tab', { name: new RegExp(`^${name}`) });
	/** The name of each column the Fields section lists. */
	const columnNames = () =>
		designer
			.getByTestId('db-design-fields')
			.getByLabel('Column name', { exact: true })
			.evaluateAll((inputs) => inputs.map((input) => input.value));
	/** Adds a column at the end and gives it a name and a type. */
	const addColumn = async (name, type) => {
		await section('Fields').click();
		await designer.getByRole('button', { name: 'Add column' }).click();
		const names = designer.getByLabel('Column name', { exact: true });
		await names.last().fill(name);
		await designer.getByLabel('Type', { exact: true }).last().fill(type);
	};
	/** Saves (or creates) through the review: its title and note are checked, then it is confirmed. */
	const applyReviewed = async (title, note, button) => {
		await designer.getByRole('button', { name: button, exact: true }).click();
		const dialog = page.getByRole('dialog', { name: title });
		await dialog.waitFor({ timeout: SLOW_MS });
		await review.getByText(note).waitFor();
		const statements = (await review.locator('li').allTextContents()).map((s) => s.trim());
		return {
			statements,
			confirm: async () => {
				await dialog.getByRole('button', { name: button, exact: true }).click();
				await dialog.waitFor({ state: 'detached', timeout: SLOW_MS });
			}
		};
	};
	const connectDirect = async (engine, name, server) => {
		await saveDirectConnection(page, engine, name, server);
		// The row's name starts with the engine's badge.
		await connectionRow(page, name).waitFor({ timeout: SLOW_MS });
	};

	await check('the Databases switch is turned on and the page opens', async () => {
		await switchDatabasesOn(page);
		await openDatabasesPage(page);
	});

	await check('PostgreSQL: New table from the schema, named, a column added, reviewed and created', async () => {
		await connectDirect('PostgreSQL', PG_NAME, pg);
		await node('public').click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'New table' }).click();
		await page.getByRole('tab', { name: 'New table' }).waitFor();
		await designer.waitFor({ timeout: SLOW_MS });
		assert(JSON.stringify(await columnNames()) === '["id"]', `a new table starts with ${await columnNames()}`);
		assert((await designer.getByLabel('Type', { exact: true }).inputValue()) === 'bigint', 'id is not bigint');
		await section('SQL preview').click();
		await designer.getByText('Give the table a name to see its SQL.').waitFor({ timeout: SLOW_MS });
		await designer.getByLabel('Table name', { exact: true }).fill('customers');
		await addColumn('email', 'varchar');
		await designer.getByLabel('Length', { exact: true }).fill('200');
		await designer.getByLabel('Column name', { exact: true }).first().click();
		await designer.getByTestId('db-design-identity-always').check();
		assert((await section('Fields').textContent()).replace(/\s+/g, '') === 'Fields2', 'the Fields count');
		await section('SQL preview').click();
		const preview = designer.getByTestId('db-design-preview').locator('pre');
		await until(
			async () => /CREATE TABLE/.test((await preview.textContent().catch(() => '')) ?? ''),
			SLOW_MS,
			'the preview'
		);
		await shot(page, 'db-designer-new');
		const { statements, confirm } = await applyReviewed(
			'Create this table?',
			'These statements run in one transaction: if one fails, nothing is changed.',
			'Create table'
		);
		assert(
			statements.length === 1 &&
				/CREATE TABLE .*customers/.test(statements[0]) &&
				statements[0].includes('email') &&
				statements[0].includes('GENERATED ALWAYS AS IDENTITY'),
			`the review lists ${JSON.stringify(statements)}`
		);
		await shot(page, 'db-designer-review');
		await confirm();
		await page.getByText('Table customers created.').waitFor({ timeout: SLOW_MS });
		await page.getByRole('tab', { name: 'customers · Design' }).waitFor();
		await node('customers').waitFor({ timeout: SLOW_MS });
		const columns = pg.sql(
			"SELECT string_agg(column_name || ':' || data_type, ',' ORDER BY ordinal_position) FROM information_schema.columns WHERE table_name = 'customers'",
			'shop'
		);
		assert(columns === 'id:bigint,email:character varying', `the server has ${columns}`);
		const identity = pg.sql(
			"SELECT identity_generation FROM information_schema.columns WHERE table_name = 'customers' AND column_name = 'id'",
			'shop'
		);
		assert(identity === 'ALWAYS', `the id's identity is ${identity}`);
		assert(await designer.getByRole('button', { name: 'Revert' }).isDisabled(), 'the created design is still dirty');
		return columns;
	});

	await check(
		'Design table loads it; a column and an index are added and saved; the loaded design shows them',
		async () => {
			await page.getByRole('button', { name: 'Close tab customers · Design' }).click();
			await designer.waitFor({ state: 'detached' });
			await node('customers').click({ button: 'right' });
			await page.getByRole('menuitem', { name: 'Design table' }).click();
			await designer.waitFor({ timeout: SLOW_MS });
			await until(async () => (await columnNames()).join(',') === 'id,email', SLOW_MS, 'the loaded columns');
			await addColumn('joined', 'date');
			assert(!(await designer.getByRole('button', { name: 'Revert' }).isDisabled()), 'the changed design is not dirty');
			await designer.getByLabel('Column name', { exact: true }).nth(1).click();
			await section('Indexes').click();
			await designer.getByRole('button', { name: 'Add index' }).click();
			const indexes = designer.getByTestId('db-design-indexes');
			assert(
				(await indexes.getByLabel('Name', { exact: true }).inputValue()) === 'idx_customers_1',
				'the new index name'
			);
			assert((await indexes.getByLabel('Columns', { exact: true }).inputValue()) === 'email', 'the index column');
			await indexes.getByLabel('Unique', { exact: true }).check();
			const { statements, confirm } = await applyReviewed(
				'Change this table?',
				'These statements run in one transaction: if one fails, nothing is changed.',
				'Save'
			);
			assert(
				statements.some((s) => /ADD COLUMN .*joined/.test(s)) &&
					statements.some((s) => /CREATE UNIQUE INDEX .*idx_customers_1/.test(s)),
				`the review lists ${JSON.stringify(statements)}`
			);
			await confirm();
			await page.getByText('Table customers saved.').waitFor({ timeout: SLOW_MS });
			assert((await section('Fields').textContent()).replace(/\s+/g, '') === 'Fields3', 'the loaded Fields count');
			assert((await section('Indexes').textContent()).replace(/\s+/g, '') === 'Indexes1', 'the loaded Indexes count');
			assert((await indexes.getByLabel('Name', { exact: true }).inputValue()) === 'idx_customers_1', 'loaded index');
			assert(await designer.getByRole('button', { name: 'Revert' }).isDisabled(), 'the saved design is still dirty');
			await section('Fields').click();
			assert((await columnNames()).join(',') === 'id,email,joined', `loaded columns ${await columnNames()}`);
			const index = pg.sql("SELECT indexdef FROM pg_indexes WHERE indexname = 'idx_customers_1'", 'shop');
			assert(/UNIQUE INDEX idx_customers_1 ON public\.customers .*\(email\)/.test(index), `the server has ${index}`);
			await shot(page, 'db-designer-loaded');
			return index;
		}
	);

	await check('MariaDB: a new table from the database is created with InnoDB', async () => {
		await connectDirect('MariaDB', MY_NAME, my);
		// Its tree opens below PostgreSQL's, which also has a database "shop".
		const shops = sidebar.getByRole('button', { name: /^shop/ });
		await until(async () => (await shops.count()) === 2, SLOW_MS, "MariaDB's databases in the tree");
		await shops.last().click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'New table' }).click();
		await designer.waitFor({ timeout: SLOW_MS });
		assert((await designer.getByLabel('Type', { exact: true }).inputValue()) === 'int', 'id is not int');
		await designer.getByLabel('Table name', { exact: true }).fill('items');
		await addColumn('label', 'varchar');
		await designer.getByLabel('Length', { exact: true }).fill('40');
		await section('Options').click();
		const storage = await designer.getByTestId('db-design-options').locator('select').inputValue();
		assert(storage === 'InnoDB', `the storage engine is ${storage}`);
		const { statements, confirm } = await applyReviewed(
			'Create this table?',
			'MySQL and MariaDB apply each statement on its own: if one fails, the ones before it stay applied.',
			'Create table'
		);
		assert(
			statements.some((s) => /CREATE TABLE .*items/.test(s)),
			`the review lists ${JSON.stringify(statements)}`
		);
		await shot(page, 'db-designer-mariadb');
		await confirm();
		await page.getByText('Table items created.').waitFor({ timeout: SLOW_MS });
		await node('items').waitFor({ timeout: SLOW_MS });
		const row = my.sql(
			"SELECT ENGINE, (SELECT GROUP_CONCAT(COLUMN_TYPE ORDER BY ORDINAL_POSITION) FROM information_schema.columns c WHERE c.TABLE_SCHEMA = 'shop' AND c.TABLE_NAME = 'items') FROM information_schema.tables WHERE TABLE_SCHEMA = 'shop' AND TABLE_NAME = 'items'"
		);
		assert(row === 'InnoDB\tint(11),varchar(40)', `the server has ${JSON.stringify(row)}`);
		return row;
	});
});
