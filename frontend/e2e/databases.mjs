// The databases page end to end in headless Chromium against `quorv --headless` (QUORV_COMMAND,
// started here): the Databases switch adds the page, which loads when first shown with its start
// view; the connection editor switches port and user with the engine only where they hold the old
// engine's defaults, refuses a missing host before sending anything, and shows each command's own
// rejection (test, save, connect, find) instead of any success, and a failed connect lists no
// connection and keeps what was typed. Then, in a second browser whose page socket answers the
// database commands and the password manager's status and entries from a script (everything else
// still goes to the back end), the tree, a table page, a query, the production confirmation and
// the user name a chosen password-manager entry fills in are driven through the page. Prints
// `N passed, M failed`; exits 1 on a failure and 77 when QUORV_COMMAND is not set (under CI that
// fails instead).
import { createServer } from 'node:net';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, FLAGS, launch, shot, SHOT_DIR, skipUnlessCi, SLOW_MS, tempFolder, until } from './harness.mjs';

if (!process.env.QUORV_COMMAND) skipUnlessCi('QUORV_COMMAND is not set');

let currentPage = null;
const afterFailure = (results) =>
	currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-databases-fail-${results.length}.png`) }).catch(() => {});
const { check, finish } = checks({ onFail: afterFailure });

/** A loopback port nothing listens on (taken and released again). */
function closedPort() {
	return new Promise((resolve, reject) => {
		const server = createServer();
		server.once('error', reject);
		server.listen(0, '127.0.0.1', () => {
			const { port } = server.address();
			server.close(() => resolve(port));
		});
	});
}

const CONNECTION = {
	id: 'c1',
	name: 'Shop',
	engine: 'postgres',
	host: '127.0.0.1',
	port: 5432,
	username: 'postgres',
	password: null,
	passwordRef: null,
	database: null,
	filePath: null,
	route: { kind: 'direct' },
	routeContext: null,
	tls: 'prefer',
	color: '#0a84ff',
	readOnly: false,
	production: true,
	lastUsedAt: 0,
	hasPassword: true
};

const columns = [
	{ name: 'id', typeName: 'int4' },
	{ name: 'note', typeName: 'text' }
];
const rowsOf = (n, from = 0) =>
	Array.from({ length: n }, (_, i) => [String(from + i + 1), i % 7 === 0 ? null : `note ${i}`]);
const resultOf = (statement, rows) => ({
	statement,
	columns,
	rows,
	truncated: false,
	rowsAffected: null,
	elapsedMs: 3
});

/** Statements of a script cut at ";" with UTF-16 offsets, as the back end's analysis gives them. */
function analyze(script) {
	const out = [];
	for (const match of script.matchAll(/[^;]*;?/g)) {
		const lead = match[0].length - match[0].trimStart().length;
		const sql = match[0].trim();
		if (sql) out.push({ sql, risk: { kind: 'read' }, from: match.index + lead, to: match.index + lead + sql.length });
	}
	return out;
}

/** The scripted answers of the database commands; `sent` keeps every call. */
function scriptedDatabase(sent) {
	const answers = {
		db_list_connections: () => [CONNECTION],
		db_connect: () => ({ engine: 'postgres', databases: ['shop', 'postgres'], defaultDatabase: 'shop' }),
		db_schemas: () => ['public'],
		db_objects: () => [{ name: 'orders', kind: 'table', rows: 1500, comment: 'Customer orders' }],
		db_analyze: (args) => analyze(args.script),
		db_table_design: () => ({ columns: [{ name: 'id' }, { name: 'note' }], primaryKey: ['id'] }),
		db_table_rows: (args) => ({ result: resultOf('SELECT', rowsOf(args.limit, args.offset)), total: 1500 }),
		db_close_session: () => null,
		db_execute: (args) =>
			/drop/i.test(args.script) && !args.confirmed
				? {
						status: 'confirm',
						statements: [{ sql: args.script, risk: { kind: 'danger', reason: 'Removes a table' }, from: 0, to: 10 }]
					}
				: { status: 'done', results: [resultOf(args.script, rowsOf(300))], error: null },
		// A usable password manager with one entry, for the editor's password field.
		pwmanager_status: () => [
			{
				id: 'passbolt',
				name: 'Passbolt',
				enabled: true,
				available: true,
				configured: true,
				version: 'v0.4.2',
				detail: null
			}
		],
		pwmanager_list: () => [{ id: 'e-1', name: 'Orders DB', username: 'app_user', uri: null, folder_id: null }]
	};
	return (ws) => {
		const server = ws.connectToServer();
		ws.onMessage((message) => {
			const frame = typeof message === 'string' ? JSON.parse(message) : null;
			const answer = frame?.t === 'invoke' ? answers[frame.cmd] : undefined;
			if (!answer) return server.send(message);
			sent.push({ cmd: frame.cmd, args: frame.args });
			ws.send(JSON.stringify({ t: 'resolve', id: frame.id, value: answer(frame.args ?? {}) }));
		});
	};
}

const backend = await startBackend();
const profile = tempFolder('quorv-databases-e2e-');
let context;

try {
	const launched = await launch(profile, { args: FLAGS, viewport: { width: 1280, height: 800 } });
	context = launched.context;
	const page = launched.page;
	currentPage = page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	await page.goto(backend.url());
	await passVaultGate(page);

	const dbPage = page.getByTestId('databases-page');
	const editor = page.getByTestId('db-connection-editor');
	// The dialog around the editor holds its buttons.
	const dialog = page.getByRole('dialog', { name: 'New connection' });
	const status = dialog.getByTestId('db-editor-status');
	const toastWith = (text) => page.locator('[role="status"]', { hasText: text }).first();
	const port = await closedPort();
	const record = {
		id: '',
		name: 'e2e',
		engine: 'postgres',
		host: '127.0.0.1',
		port,
		username: 'postgres',
		password: 'secret',
		passwordRef: null,
		database: null,
		filePath: null,
		route: { kind: 'direct' },
		routeContext: null,
		tls: 'prefer',
		color: null,
		readOnly: false,
		production: false,
		lastUsedAt: 0
	};
	/** What a wrapper rejects with when the page calls it directly (null: it answered). */
	const rejection = (fn, ...args) =>
		page.evaluate(
			([name, list]) =>
				window.__quorv.api.db[name](...list).then(
					() => null,
					(error) => error.message
				),
			[fn, args]
		);

	await check('the Databases switch adds the page; it loads when first shown, with its start view', async () => {
		assert((await dbPage.count()) === 0, 'the page exists before it was shown');
		await page.evaluate(() =>
			window.__quorv.setSetting('devopsTools', [...window.__quorv.settings.devopsTools, 'databases'])
		);
		await page.getByTestId('tabbar').locator('button.page').click();
		await page.getByRole('menuitemradio', { name: 'Databases' }).click();
		await dbPage.waitFor({ timeout: SLOW_MS });
		await dbPage.getByTestId('db-start').getByText('Databases', { exact: true }).waitFor();
		await page.getByTestId('db-sidebar').waitFor();
	});

	await check('a switched-on tool has its own button in the tab bar beside the terminal page', async () => {
		const bar = page.getByTestId('tabbar');
		await bar.getByTestId('page-terminal').click();
		await until(async () => !(await dbPage.isVisible()), 'the terminal page to come back');
		assert((await bar.locator('button.page').innerText()).trim() === 'Terminal', 'the current page is not Terminal');
		await bar.getByTestId('page-databases').click();
		await dbPage.waitFor({ state: 'visible', timeout: SLOW_MS });
		assert((await bar.locator('button.page').innerText()).trim() === 'Databases', 'the current page is not Databases');
		await shot(page, 'databases-page-buttons');
	});

	await check('the saved list shows the rejection of db_list_connections, not an empty success', async () => {
		const sentence = await rejection('dbListConnections');
		if (sentence === null) return 'the back end lists connections';
		await toastWith(sentence).waitFor({ timeout: SLOW_MS });
		return sentence;
	});

	await check('the editor switches port and user only where they hold the old engine’s defaults', async () => {
		await dbPage.getByTestId('db-start').getByRole('button', { name: 'New connection' }).click();
		await editor.waitFor();
		const portField = editor.getByLabel('Port', { exact: true });
		const userField = editor.getByLabel('User', { exact: true });
		const read = async () => [await portField.inputValue(), await userField.inputValue()].join(' ');
		assert((await read()) === '5432 postgres', `PostgreSQL starts with ${await read()}`);
		await editor.getByRole('radio', { name: 'MySQL' }).click();
		assert((await read()) === '3306 root', `MySQL gives ${await read()}`);
		await portField.fill('6543');
		await editor.getByRole('radio', { name: 'PostgreSQL' }).click();
		assert((await read()) === '6543 postgres', `a typed port became ${await read()}`);
		// Redis is offered: a typed port stays, the default user goes, the database is a number.
		await editor.getByRole('radio', { name: 'Redis' }).click();
		assert((await read()) === '6543 ', `Redis gives ${await read()}`);
		const number = editor.getByLabel('Database number', { exact: true });
		assert((await number.getAttribute('placeholder')) === '0', 'the database number has no placeholder 0');
		await editor.getByRole('radio', { name: 'PostgreSQL' }).click();
		assert((await read()) === '6543 postgres', `back to PostgreSQL gives ${await read()}`);
	});

	await check('in a browser page the SQLite file is typed: no Browse button that opens nothing', async () => {
		await editor.getByRole('radio', { name: 'SQLite' }).click();
		const file = editor.getByLabel('Database file', { exact: true });
		await file.fill('/tmp/shop.db');
		assert((await file.inputValue()) === '/tmp/shop.db', 'the file field does not take a typed path');
		const browse = await editor.getByRole('button', { name: 'Browse…' }).count();
		await shot(page, 'databases-sqlite-file');
		await editor.getByRole('radio', { name: 'PostgreSQL' }).click();
		assert(browse === 0, 'a Browse button without a file dialog is shown');
	});

	await check('a missing host is refused with its sentence before anything is sent', async () => {
		await editor.getByLabel('Host', { exact: true }).fill('  ');
		await dialog.getByRole('button', { name: 'Test connection' }).click();
		await until(async () => (await status.textContent())?.includes("Give the server's host."));
	});

	await check('Test shows the rejection of db_test_connection, never "Connected"', async () => {
		const sentence = await rejection('dbTestConnection', record, false);
		assert(sentence !== null, 'testing a port nothing listens on succeeded');
		await editor.getByLabel('Host', { exact: true }).fill('127.0.0.1');
		await editor.getByLabel('Port', { exact: true }).fill(String(port));
		await dialog.getByRole('button', { name: 'Test connection' }).click();
		await until(
			async () => (await status.textContent()).trim() === sentence,
			SLOW_MS,
			`the status to read "${sentence}"`
		);
		assert(!(await status.textContent()).trim().startsWith('Connected'), 'the status claims a connection');
		await shot(page, 'databases-editor-refused');
		return sentence;
	});

	await check('Save shows the rejection of db_save_connection and keeps the dialog open', async () => {
		const sentence = await rejection('dbSaveConnection', record, false);
		if (sentence === null) return 'the back end saves connections';
		await dialog.getByRole('button', { name: 'Save', exact: true }).click();
		await until(
			async () => (await status.textContent()).trim() === sentence,
			SLOW_MS,
			`the status to read "${sentence}"`
		);
		assert(await editor.isVisible(), 'the editor closed as if saved');
		return sentence;
	});

	await check('Connect without saving shows the rejection of db_connect, lists and opens nothing', async () => {
		const sentence = await rejection('dbConnect', 'x', record);
		assert(sentence !== null, 'connecting to a port nothing listens on succeeded');
		const rows = page.getByTestId('db-sidebar').locator('.connection');
		const listed = await rows.count();
		await dialog.getByRole('button', { name: 'Connect without saving' }).click();
		await toastWith(sentence).waitFor({ timeout: SLOW_MS });
		assert(await editor.isVisible(), 'the editor closed as if connected');
		const open = await page.evaluate(() => document.querySelectorAll('[data-testid="db-sidebar"] .dot').length);
		assert(open === 0, `${open} connections show as open`);
		assert((await rows.count()) === listed, `${(await rows.count()) - listed} unsaved connections are listed`);
		const typed = [
			await editor.getByLabel('Host', { exact: true }).inputValue(),
			await editor.getByLabel('Port', { exact: true }).inputValue()
		].join(':');
		assert(typed === `127.0.0.1:${port}`, `the editor holds ${typed}`);
		await page.getByRole('button', { name: 'Close dialog' }).last().click();
		await editor.waitFor({ state: 'detached' });
		return sentence;
	});

	await check('Find databases shows what db_detect answers for this device', async () => {
		const sentence = await rejection('dbDetect', null);
		await page.getByTestId('db-discovery').getByRole('button', { name: 'Find databases' }).click();
		if (sentence !== null) {
			await toastWith(sentence).waitFor({ timeout: SLOW_MS });
			await shot(page, 'databases-find-refused');
			return sentence;
		}
		return 'the back end detects servers';
	});

	await check('no page errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});

	// The same back end, now with the database commands answered from the script above.
	await context.close();
	const sent = [];
	const scripted = await launch(join(profile, 'scripted'), { args: FLAGS, viewport: { width: 1280, height: 800 } });
	context = scripted.context;
	const p2 = scripted.page;
	currentPage = p2;
	const errors2 = [];
	p2.on('pageerror', (error) => errors2.push(String(error)));
	await p2.routeWebSocket(/\/ipc/, scriptedDatabase(sent));
	await p2.goto(backend.url());
	await passVaultGate(p2);
	await p2.evaluate(() => {
		window.__quorv.setSetting('devopsTools', [...window.__quorv.settings.devopsTools, 'databases']);
		window.__quorv.shell.page = 'databases';
	});
	const sidebar = p2.getByTestId('db-sidebar');
	const calls = (cmd) => sent.filter((call) => call.cmd === cmd);

	await check('a saved production connection opens into its tree with short row counts', async () => {
		const row = sidebar.getByRole('button', { name: /Shop/ }).first();
		await row.waitFor({ timeout: SLOW_MS });
		assert((await row.textContent()).includes('PROD'), 'the row has no PROD badge');
		await row.click();
		const orders = sidebar.getByRole('button', { name: /orders/ });
		await orders.waitFor({ timeout: SLOW_MS });
		assert((await orders.textContent()).includes('1.5k'), `the table row reads ${await orders.textContent()}`);
		assert(
			JSON.stringify(calls('db_objects')[0]?.args) === '{"id":"c1","database":"shop","schema":"public"}',
			'objects asked with other arguments'
		);
	});

	await check('a table opens as a page of 200 rows, drawing only the rows in view', async () => {
		await sidebar.getByRole('button', { name: /orders/ }).click();
		const tab = p2.getByTestId('db-table-tab');
		await tab.getByText('Rows 1–200 of 1500').waitFor({ timeout: SLOW_MS });
		const drawn = await tab.locator('[data-testid="db-grid"] .window .row').count();
		assert(drawn > 10 && drawn < 60, `${drawn} rows drawn of 200`);
		await tab.getByRole('columnheader', { name: 'id' }).getByRole('button').click();
		await until(() =>
			calls('db_table_rows').some((c) => JSON.stringify(c.args.order) === '[{"column":"id","desc":false}]')
		);
		await tab.getByRole('button', { name: 'Next' }).click();
		await tab.getByText('Rows 201–400 of 1500').waitFor();
		await shot(p2, 'databases-table');
	});

	await check('a query runs the statement under the cursor and shows its result', async () => {
		await sidebar.getByRole('button', { name: /orders/ }).click({ button: 'right' });
		await p2.getByRole('menuitem', { name: 'Query this…' }).click();
		const tab = p2.getByTestId('db-query-tab');
		await tab.locator('.cm-content').waitFor({ timeout: SLOW_MS });
		await tab.locator('.cm-content').click();
		await p2.keyboard.press('Control+End');
		await p2.keyboard.type('\nSELECT 2;');
		await p2.keyboard.press('Control+Enter');
		await tab.getByRole('tab', { name: /Result 1 · 300/ }).waitFor({ timeout: SLOW_MS });
		const run = calls('db_execute').at(-1).args;
		assert(run.script === 'SELECT 2;' && run.maxRows === 1000 && run.confirmed === false, JSON.stringify(run));
		assert((await tab.locator('[data-testid="db-grid"] .cell.null').count()) > 0, 'no NULL cell is drawn');
		await shot(p2, 'databases-query');
	});

	await check('a dangerous statement on production runs only after the name is typed', async () => {
		const tab = p2.getByTestId('db-query-tab');
		await tab.locator('.cm-content').click();
		await p2.keyboard.press('Control+a');
		await p2.keyboard.type('DROP TABLE orders;');
		await p2.keyboard.press('Control+Shift+Enter');
		const dialog = p2.getByRole('dialog', { name: 'Run these statements?' });
		await dialog.waitFor({ timeout: SLOW_MS });
		const runAnyway = dialog.getByRole('button', { name: 'Run anyway' });
		assert(await runAnyway.isDisabled(), 'Run anyway is enabled before the name is typed');
		await dialog.getByRole('textbox').fill('Shop');
		await shot(p2, 'databases-confirm');
		await runAnyway.click();
		await until(() => calls('db_execute').some((c) => c.args.confirmed === true && /DROP/.test(c.args.script)));
	});

	await check('choosing a password-manager entry fills an empty user name and leaves a typed one', async () => {
		await sidebar.getByRole('button', { name: 'New connection', exact: true }).click();
		const editor2 = p2.getByTestId('db-connection-editor');
		await editor2.waitFor({ timeout: SLOW_MS });
		const user = editor2.getByLabel('User', { exact: true });
		const choose = async () => {
			await editor2.getByRole('button', { name: 'Password: take from password manager' }).click();
			await p2
				.getByTestId('pwm-picker')
				.getByRole('option', { name: /Orders DB/ })
				.click();
			await editor2.getByTestId('pwm-ref').waitFor();
		};
		await user.fill('');
		await choose();
		assert((await user.inputValue()) === 'app_user', `an empty user became ${await user.inputValue()}`);
		await editor2.getByRole('button', { name: 'Stop using the password manager for Password' }).click();
		await user.fill('alice');
		await choose();
		assert((await user.inputValue()) === 'alice', `a typed user became ${await user.inputValue()}`);
		await p2.getByRole('button', { name: 'Close dialog' }).last().click();
		await editor2.waitFor({ state: 'detached' });
	});

	await check('no page errors with the scripted answers', async () => {
		assert(errors2.length === 0, errors2.join('\n'));
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}

finish();
