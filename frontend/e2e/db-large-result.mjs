// A query result as large as one message can carry, end to end: headless Chromium on `quorv
// --headless` (QUORV_COMMAND, started here) and a real PostgreSQL 15 (e2e/db-servers.mjs, root
// only: it runs under its own user). A view of 1000 rows of 500 short text columns gives more than
// the 15 MiB a reply's rows may take, so the back end cuts it before the tab's 1000 rows: the tab
// says how many rows it shows, that the result was cut at the size of one message, and that an
// export gets them all. The page reads the reply off its own thread: between the reply's arrival
// and the rows being shown, a timer of the page runs and a click on the page is answered (ordering
// only, no durations). Prints `N passed, M failed`; exits 77 when it cannot run here (under CI that
// fails instead).
import { existsSync } from 'node:fs';
import { openDatabasesPage, saveDirectConnection, startDbSuite, switchDatabasesOn } from './db-page.mjs';
import { PG_BIN, startPostgres } from './db-servers.mjs';
import { assert, shot, SLOW_MS } from './harness.mjs';

function skipReason() {
	if (process.getuid?.() !== 0) return 'PostgreSQL needs root here (it runs under its own user)';
	for (const program of [`${PG_BIN}/postgres`, `${PG_BIN}/initdb`, '/usr/bin/psql', '/usr/bin/setpriv']) {
		if (!existsSync(program)) return `${program} is not installed`;
	}
	return '';
}

const COLUMNS = 500;
const suite = await startDbSuite('db-large-result', skipReason());
const { check } = suite;

await suite.run(async () => {
	const pg = suite.keep(await startPostgres());
	pg.sql('CREATE DATABASE shop');
	const columns = Array.from({ length: COLUMNS }, (_, i) => `lpad(g::text, 30, 'x') AS c${i + 1}`).join(', ');
	pg.sql(`CREATE VIEW wide AS SELECT ${columns} FROM generate_series(1, 1000) AS g;`, 'shop');
	// The page's log: "large frame" when a text frame of a MiB or more reaches the page's socket
	// (before the page's own handler sees it), then what the check adds.
	const page = await suite.openPage({
		beforeLoad: (p) =>
			p.addInitScript(() => {
				const log = [];
				window.__replyLog = log;
				const Native = window.WebSocket;
				window.WebSocket = class extends Native {
					constructor(...args) {
						super(...args);
						this.addEventListener('message', (event) => {
							if (typeof event.data === 'string' && event.data.length >= 1 << 20) log.push('large frame');
						});
					}
				};
			})
	});
	const queryTab = page.locator('[data-testid="db-query-tab"]:visible');

	await check('a query tab opens on a saved PostgreSQL connection', async () => {
		await switchDatabasesOn(page);
		await openDatabasesPage(page);
		await saveDirectConnection(page, 'PostgreSQL', 'Shop PG', pg);
		await page
			.getByTestId('db-sidebar')
			.getByRole('treeitem', { expanded: true })
			.filter({ hasText: 'Shop PG' })
			.first()
			.waitFor({ timeout: SLOW_MS });
		await page
			.getByTestId('db-sidebar')
			.getByRole('button', { name: /Shop PG/ })
			.first()
			.click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'New query' }).click();
		await queryTab.locator('.cm-content').waitFor({ timeout: SLOW_MS });
	});

	await check('a result cut at the message size says so, and the page answered while reading it', async () => {
		// A timer chain that notes each turn it gets between the reply's arrival and the rows being
		// shown, a click listener, and the moment the sentence appears.
		await page.evaluate(() => {
			const log = window.__replyLog;
			log.length = 0;
			const reading = () => log.includes('large frame') && !log.includes('shown');
			const tick = () => {
				if (reading() && log.at(-1) !== 'tick') log.push('tick');
				if (!log.includes('shown')) setTimeout(tick, 0);
			};
			setTimeout(tick, 0);
			document.addEventListener('pointerdown', () => reading() && log.push('click'), true);
			const seen = new MutationObserver(() => {
				if (document.querySelector('[data-testid="db-cut-at-message"]')) {
					log.push('shown');
					seen.disconnect();
				}
			});
			seen.observe(document.body, { subtree: true, childList: true });
		});
		await queryTab.locator('.cm-content').click();
		await page.keyboard.press('Control+a');
		await page.keyboard.press('Delete');
		await page.keyboard.insertText('SELECT * FROM wide;');
		await page.keyboard.press('Control+Enter');
		// As soon as the reply has reached the page, a click on the editor.
		await page.waitForFunction(() => window.__replyLog.includes('large frame'), null, {
			polling: 'raf',
			timeout: SLOW_MS
		});
		const box = await queryTab.locator('.cm-content').boundingBox();
		await page.mouse.click(box.x + 5, box.y + 5);
		const note = queryTab.getByTestId('db-cut-at-message');
		await note.waitFor({ timeout: SLOW_MS });
		const text = (await note.textContent()).trim();
		const tabName = await queryTab.getByRole('tab', { name: /Result 1/ }).textContent();
		const shownRows = Number(/· (\d+)\+/.exec(tabName)?.[1]);
		assert(shownRows > 0 && shownRows < 1000, `the result tab reads ${tabName}`);
		assert(
			text ===
				`First ${shownRows} rows: the result was cut at the size of one message (15 MiB). Export it to get every row.`,
			`the note reads ${text}`
		);
		const log = await page.evaluate(() => window.__replyLog.slice());
		const at = (what) => log.indexOf(what);
		assert(at('large frame') >= 0 && at('shown') > at('large frame'), `the page's log: ${log.join(', ')}`);
		const between = log.slice(at('large frame') + 1, at('shown'));
		assert(between.includes('tick'), `no timer of the page ran while the reply was read: ${log.join(', ')}`);
		assert(between.includes('click'), `the click was answered only after the rows were shown: ${log.join(', ')}`);
		await shot(page, 'db-large-result');
		return `${shownRows} rows; ${between.filter((e) => e === 'tick').length} timer turns during the read`;
	});
});
