// The query tab's AI actions against the real back end, a real PostgreSQL 15 (e2e/db-servers.mjs)
// and the loopback AI service of tests/peers/ai_service.py (AI_CHAT_URL, its requests in
// AI_REQUESTS): the AI page filled in as a user does, a direct connection saved and a query tab
// opened on it; "Ask AI to explain" opens the assistant and the service receives the explain
// question naming PostgreSQL, a blank line and the statement under the cursor; "Ask AI to optimise"
// with a selection sends the faster-query question with just the selected statement. Every wait
// is on a condition. Prints `N passed, M failed`; exits 77 when it cannot run here (under CI that
// fails instead).
// QUORV_COMMAND=... AI_CHAT_URL=... AI_REQUESTS=... node e2e/db-ai.mjs
import { existsSync, readFileSync } from 'node:fs';
import { openDatabasesPage, saveDirectConnection, startDbSuite, switchDatabasesOn } from './db-page.mjs';
import { PG_BIN, startPostgres } from './db-servers.mjs';
import { assert, shot, SLOW_MS, until } from './harness.mjs';

const chatUrl = process.env.AI_CHAT_URL;
const requestsLog = process.env.AI_REQUESTS;
if (!chatUrl || !requestsLog) throw new Error('AI_CHAT_URL and AI_REQUESTS are needed');

function skipReason() {
	if (process.getuid?.() !== 0) return 'PostgreSQL needs root here (it runs under its own user)';
	for (const program of [`${PG_BIN}/postgres`, `${PG_BIN}/initdb`, '/usr/bin/psql', '/usr/bin/setpriv']) {
		if (!existsSync(program)) return `${program} is not installed`;
	}
	return '';
}

/** The chat requests the AI service has received so far, their bodies parsed. */
function chats() {
	let text;
	try {
		text = readFileSync(requestsLog, 'utf8');
	} catch {
		return [];
	}
	return text
		.split('\n')
		.filter(Boolean)
		.map((line) => JSON.parse(line))
		.filter((r) => r.method === 'POST' && r.path === '/chat/assistant')
		.map((r) => JSON.parse(r.body));
}

const settled = (page) =>
	page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));

const suite = await startDbSuite('db-ai', skipReason());
const { check } = suite;

await suite.run(async () => {
	const pg = suite.keep(await startPostgres());
	pg.sql('CREATE DATABASE shop');
	pg.sql('CREATE TABLE orders (id integer PRIMARY KEY, customer text NOT NULL);', 'shop');
	const page = await suite.openPage();
	const panel = page.getByTestId('ai-panel');
	const queryTab = page.locator('[data-testid="db-query-tab"]:visible');

	await check('the AI page is filled in: the service address, a key and a model', async () => {
		await page.getByRole('button', { name: 'Open settings' }).click();
		const dialog = page.getByTestId('settings-dialog');
		await dialog.locator('[data-tab="ai"]').click();
		const aiPage = page.getByTestId('ai-settings-page');
		await aiPage.getByRole('switch', { name: 'Enable AI features' }).click();
		const address = aiPage.getByTestId('ai-service-url');
		await address.fill(chatUrl);
		await address.press('Tab');
		await aiPage.getByTestId('ai-api-key').pressSequentially('sk-or-e2e-db-0123');
		const status = aiPage.getByTestId('ai-status');
		await until(async () => (await status.innerText()) === 'Enter your API key...' || null, SLOW_MS, 'the key saved');
		await aiPage.getByTestId('ai-validate').click();
		await until(async () => (await status.innerText()) === '3 models available' || null, SLOW_MS, 'the models');
		await aiPage.locator('[data-model="a/one"]').click();
		await until(
			async () => (await aiPage.getByTestId('ai-current-model').innerText()) === 'Current model: One' || null,
			SLOW_MS,
			'the model chosen'
		);
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
	});

	await check('a query tab opens on a saved PostgreSQL connection', async () => {
		await switchDatabasesOn(page);
		await openDatabasesPage(page);
		await saveDirectConnection(page, 'PostgreSQL', 'Shop PG', pg);
		// The saved connection opens by itself; its menu offers a query only once it is open.
		await page
			.getByTestId('db-sidebar')
			.getByRole('treeitem', { expanded: true })
			.filter({ hasText: 'Shop PG' })
			.first()
			.waitFor({ timeout: SLOW_MS });
		const row = page
			.getByTestId('db-sidebar')
			.getByRole('button', { name: /Shop PG/ })
			.first();
		await row.click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'New query' }).click();
		await queryTab.locator('.cm-content').waitFor({ timeout: SLOW_MS });
	});

	const typeScript = async (sql) => {
		await queryTab.locator('.cm-content').click();
		await page.keyboard.press('Control+a');
		await page.keyboard.press('Delete');
		await page.keyboard.insertText(sql);
		// The completion list the typing opened closes, as a user's Escape does.
		await page.keyboard.press('Escape');
	};

	await check('"Ask AI to explain" opens the assistant with the engine and the statement', async () => {
		const before = chats().length;
		const sql = "SELECT id, customer FROM orders WHERE customer LIKE 'a%' ORDER BY id";
		await typeScript(sql);
		await queryTab.getByRole('button', { name: 'Ask AI to explain' }).click();
		await panel.waitFor();
		await until(async () => chats().length > before || null, SLOW_MS, 'the chat request');
		const messages = chats()[before].messages;
		const asked = messages.at(-1);
		const expected = `Explain what this PostgreSQL SQL does, step by step, and point out anything risky:\n\n${sql}`;
		assert(asked.role === 'user' && asked.content === expected, `sent ${JSON.stringify(asked)}`);
		await panel.getByTestId('ai-code-block').first().waitFor();
		const shown = await panel.getByTestId('ai-messages').innerText();
		assert(shown.includes('Explain what this PostgreSQL SQL does'), `the panel shows ${shown}`);
		await settled(page);
		await shot(page, 'db-ai-explain');
		return JSON.stringify(asked.content.slice(0, 60));
	});

	await check('"Ask AI to optimise" sends the faster-query question with only the selected statement', async () => {
		await panel.getByRole('button', { name: 'Clear chat' }).click();
		const before = chats().length;
		const first = 'SELECT count(*) FROM orders WHERE customer = $$x$$;';
		const second = 'SELECT 1;';
		await typeScript(`${first}\n${second}`);
		// Selects the first line only.
		await page.keyboard.press('Control+Home');
		await page.keyboard.press('Shift+End');
		await queryTab.getByRole('button', { name: 'Ask AI to optimise' }).click();
		await until(async () => chats().length > before || null, SLOW_MS, 'the chat request');
		const asked = chats()[before].messages.at(-1);
		const expected =
			'Suggest how to make this PostgreSQL query faster. Mention indexes that would help and show the rewritten SQL:' +
			`\n\n${first}`;
		assert(asked.role === 'user' && asked.content === expected, `sent ${JSON.stringify(asked)}`);
		await panel.getByTestId('ai-code-block').first().waitFor();
		await settled(page);
		await shot(page, 'db-ai-optimise');
	});
});
