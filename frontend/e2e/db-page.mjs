// What the Databases page's browser checks share: the run of one check script (skipped without
// QUORV_COMMAND or a peer it needs, failed instead under CI; `quorv --headless` started; a picture
// of the page after each failed check; the Chromium page past the vault gate with its page errors;
// the servers it started, stopped in reverse; its temporary folders; the closing "no page errors"
// check and the exit status), and the steps on the page: the Databases switch in Settings → DevOps,
// opening the page, the connection editor and the rows a grid draws. The servers themselves are
// e2e/db-servers.mjs's.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, FLAGS, launch, SHOT_DIR, skipUnlessCi, SLOW_MS, tempFolder, until } from './harness.mjs';
import { openDevopsSettings } from './devops-settings.mjs';

/** Starts the run of the check script `name` (its profile folder is quorv-<name>-e2e-*, its failure
 * pictures quorv-<name>-fail-N.png). It ends here when `skipReason` says a peer is missing or
 * QUORV_COMMAND is not set (skipped, or failed under CI). `run(body)` runs the checks and ends the
 * process. */
export async function startDbSuite(name, skipReason = '') {
	if (skipReason || !process.env.QUORV_COMMAND) skipUnlessCi(skipReason || 'QUORV_COMMAND is not set');
	let page = null;
	let context = null;
	let pageErrors = [];
	const pageLog = [];
	// After a failed check: a picture of the page, and beside it what the back end logged and what
	// the page wrote to its console (with the time of each line), the last lines of both printed.
	const afterFailure = async (results) => {
		const base = join(SHOT_DIR, `quorv-${name}-fail-${results.length}`);
		await page?.screenshot({ path: `${base}.png` }).catch(() => {});
		const logged = `${backend.output()}\n--- the page's console\n${pageLog.join('\n')}\n`;
		writeFileSync(`${base}.log`, logged);
		console.log(`  the back end's log and the page's console: ${base}.log; their last lines:`);
		for (const line of logged.trimEnd().split('\n').slice(-30)) console.log(`  | ${line}`);
	};
	const { check, finish, broke } = checks({ onFail: afterFailure });
	const backend = await startBackend();
	const servers = [];
	const atEnd = [];
	const profile = tempFolder(`quorv-${name}-e2e-`);

	const close = async () => {
		for (const fn of atEnd) await fn();
		await context?.close().catch(() => {});
		await backend.close();
		for (const server of servers.reverse()) await server.stop().catch(() => {});
	};

	return {
		check,
		backend,
		/** Keeps `server` (anything with an async `stop()`) to be stopped at the end, after the back end, the
		 * last kept first; answers it. */
		keep(server) {
			servers.push(server);
			return server;
		},
		/** A new temporary folder quorv-<name>-<label>-*, removed at the end. */
		tempDir(label) {
			return tempFolder(`quorv-${name}-${label}-`);
		},
		/** Runs `fn` at the end before anything else is closed. */
		atEnd(fn) {
			atEnd.push(fn);
		},
		/** Chromium on the back end's page, past the vault gate; its page errors are collected.
		 * `beforeLoad(page)` runs before the page loads (to watch its socket). */
		async openPage({ beforeLoad } = {}) {
			const launched = await launch(profile, { args: FLAGS, viewport: { width: 1280, height: 800 } });
			context = launched.context;
			page = launched.page;
			pageErrors = [];
			const errors = pageErrors;
			page.on('pageerror', (error) => errors.push(String(error)));
			page.on('console', (message) => pageLog.push(`${new Date().toISOString()} ${message.type()} ${message.text()}`));
			beforeLoad?.(page);
			await page.goto(backend.url());
			await passVaultGate(page);
			return page;
		},
		/** Runs `body` (the servers, the page and the checks), then the check that the page raised no
		 * errors; a throw outside a check counts as a failure. Closes all, prints the count and ends. */
		async run(body) {
			try {
				await body();
				await check('no page errors', async () => {
					assert(pageErrors.length === 0, pageErrors.join('\n'));
				});
			} catch (error) {
				broke(error);
			} finally {
				await close();
			}
			finish();
		}
	};
}

/** Waits until the back end's database commands answer (they refuse while the page is off); a
 * wait that runs out names the last refusal. */
export async function databaseCommandsAnswer(page) {
	let refusal = 'none';
	try {
		await until(
			async () => {
				const answer = await page.evaluate(() =>
					window.__quorv.api.db.dbListConnections().then(
						() => null,
						(error) => String(error?.message ?? error)
					)
				);
				if (answer !== null) refusal = answer;
				return answer === null;
			},
			SLOW_MS,
			'the database commands to answer'
		);
	} catch (error) {
		throw new Error(`${error.message} (the last refusal: ${refusal})`, { cause: error });
	}
}

/** Opens Settings on its DevOps tab; answers the Databases row. */
export async function devopsDatabasesRow(page) {
	const dialog = await openDevopsSettings(page);
	return dialog.getByTestId('devops-databases');
}

/** Turns the Databases switch on in Settings → DevOps, closes Settings and waits for the commands. */
export async function switchDatabasesOn(page) {
	const row = await devopsDatabasesRow(page);
	await row.getByRole('switch').click();
	await page.keyboard.press('Escape');
	await databaseCommandsAnswer(page);
}

/** Picks the Databases page from the tab bar's page menu. */
export async function pickDatabasesPage(page) {
	await page.getByTestId('tabbar').locator('button.page').click();
	await page.getByRole('menuitemradio', { name: 'Databases' }).click();
}

/** Picks the Databases page and waits for it and its sidebar. */
export async function openDatabasesPage(page) {
	await pickDatabasesPage(page);
	await page.getByTestId('databases-page').waitFor({ timeout: SLOW_MS });
	await page.getByTestId('db-sidebar').waitFor();
}

/** The sidebar's row of the connection `name` (its name follows the engine's badge). */
export const connectionRow = (page, name) =>
	page
		.getByTestId('db-sidebar')
		.getByRole('button', { name: new RegExp(name) })
		.first();

/** Opens the connection editor with New connection, picks `engine` and names the connection. */
export async function newConnection(page, engine, name) {
	const editor = page.getByTestId('db-connection-editor');
	await page.getByTestId('db-sidebar').getByRole('button', { name: 'New connection' }).click();
	await editor.waitFor();
	await editor.getByRole('radio', { name: engine }).click();
	await editor.getByLabel('Name', { exact: true }).fill(name);
	return editor;
}

/** Fills the editor's fields by their exact labels, in the order given: `{ Port: '5432', ... }`. */
export async function fillFields(editor, fields) {
	for (const [label, value] of Object.entries(fields)) await editor.getByLabel(label, { exact: true }).fill(value);
}

/** The fields of a direct connection to `server` on 127.0.0.1 with `database`. */
export const serverFields = (server, database) => ({
	Host: '127.0.0.1',
	Port: String(server.port),
	User: server.user,
	Password: server.password,
	Database: database
});

/** Saves the new connection with the dialog's Save and waits for the editor to close. */
export async function saveConnection(page) {
	await page.getByRole('dialog', { name: 'New connection' }).getByRole('button', { name: 'Save', exact: true }).click();
	await page.getByTestId('db-connection-editor').waitFor({ state: 'detached', timeout: SLOW_MS });
}

/** A direct connection `name` of `engine` to `server`'s `database`, made in the editor and saved. */
export async function saveDirectConnection(page, engine, name, server, database = 'shop') {
	const editor = await newConnection(page, engine, name);
	await fillFields(editor, serverFields(server, database));
	await saveConnection(page);
}

/** The cells of the rows the grid in `scope` draws, row by row. */
export const gridRows = (scope) =>
	scope
		.getByTestId('db-grid')
		.evaluate((grid) =>
			[...grid.querySelectorAll('.window .row')].map((row) =>
				[...row.querySelectorAll('.cell')].map((cell) => cell.textContent.trim())
			)
		);
