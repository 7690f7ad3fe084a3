// The databases page end to end in headless Chromium against `quorv --headless` (QUORV_COMMAND,
// started here): the Databases switch adds the page, which loads when first shown with its start
// view; the connection editor switches port and user with the engine only where they hold the old
// engine's defaults, refuses a missing host before sending anything, and shows each command's own
// rejection (test, save, connect, find) instead of any success. Prints `N passed, M failed`; exits
// 1 on a failure and 77 when QUORV_COMMAND is not set (under CI that fails instead).
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, FLAGS, launch, shot, SHOT_DIR, skipUnlessCi, SLOW_MS, until } from './harness.mjs';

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

const backend = await startBackend();
const profile = mkdtempSync(join(tmpdir(), 'quorv-databases-e2e-'));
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
		assert((await editor.getByRole('radio', { name: 'Redis' }).count()) === 0, 'Redis is offered without its browser');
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

	await check('Connect without saving shows the rejection of db_connect and opens nothing', async () => {
		const sentence = await rejection('dbConnect', 'x', record);
		assert(sentence !== null, 'connecting to a port nothing listens on succeeded');
		await dialog.getByRole('button', { name: 'Connect without saving' }).click();
		await toastWith(sentence).waitFor({ timeout: SLOW_MS });
		assert(await editor.isVisible(), 'the editor closed as if connected');
		const open = await page.evaluate(() => document.querySelectorAll('[data-testid="db-sidebar"] .dot').length);
		assert(open === 0, `${open} connections show as open`);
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
} finally {
	await context?.close().catch(() => {});
	await backend.close();
	rmSync(profile, { recursive: true, force: true });
}

finish();
