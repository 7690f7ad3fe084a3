// The AI page and the AI assistant panel against the real back end and the loopback AI service of
// tests/peers/ai_service.py: the key saved in the vault and never shown back, "Validate" loading the
// service's models with their context and prices, the search, a model chosen; then, in a local
// terminal tab, a question whose reply proposes two commands: the first is shown for approval, runs
// in the terminal after "Run", its captured output goes to the model in the follow-up, and the
// model's summary quotes it; "Stop" runs nothing; as root, the same in an SSH tab on a local sshd
// (e2e/sshd.mjs), with the host and user in the system prompt. Every wait is on a condition,
// bounded by at least PAGE_READY_MS (60 s).
// QUORV_URL=... AI_CHAT_URL=... AI_REQUESTS=... QUORV_LOG=... node e2e/ai.mjs
import { readFileSync } from 'node:fs';
import { openKeyTab } from './ssh-tab.mjs';
import { makeKey, sshdSkipReason, startSshd } from './sshd.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, PAGE_READY_MS, shot, tempFolder, until } from './harness.mjs';

const url = process.env.QUORV_URL;
const chatUrl = process.env.AI_CHAT_URL;
const requestsLog = process.env.AI_REQUESTS;
const quorvLog = process.env.QUORV_LOG;
if (!url || !chatUrl || !requestsLog) throw new Error('QUORV_URL, AI_CHAT_URL and AI_REQUESTS are needed');

const KEY = 'sk-or-e2e-0123456789';
const WAIT = PAGE_READY_MS;
const FENCE = '```';

const { check, finish } = checks();

/** The AI service's requests so far, each {method, path, authorization, body}. */
function requests() {
	try {
		return readFileSync(requestsLog, 'utf8')
			.split('\n')
			.filter(Boolean)
			.map((line) => JSON.parse(line));
	} catch {
		return [];
	}
}
const chats = () => requests().filter((r) => r.method === 'POST' && r.path === '/chat/assistant');

const readBuffer = (page, id) => page.evaluate((tid) => window.__quorv.terminals.get(tid)?.read(0) ?? null, id);

/** Waits for the dialog's and panel's animations so that a picture shows the end state. */
const settled = (page) =>
	page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));

const profile = tempFolder('quorv-e2e-ai-');
let context;
let sshd = null;
try {
	const launched = await launch(profile, {
		args: ['--headless', '--no-sandbox', '--no-first-run', '--disable-background-networking'],
		viewport: { width: 1280, height: 800 },
		permissions: ['clipboard-read', 'clipboard-write']
	});
	context = launched.context;
	context.setDefaultTimeout(WAIT);
	const page = launched.page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	// Every message the back end sends the page, to show the key is in none of them.
	const toPage = [];
	page.on('websocket', (ws) => {
		if (!ws.url().includes('/ipc')) return;
		ws.on('framereceived', (frame) =>
			toPage.push(typeof frame.payload === 'string' ? frame.payload : Buffer.from(frame.payload).toString('utf8'))
		);
	});
	await page.goto(url);
	await passVaultGate(page);

	const dialog = page.getByTestId('settings-dialog');
	const aiPage = page.getByTestId('ai-settings-page');
	const openAiPage = async () => {
		if (!(await dialog.isVisible())) await page.getByRole('button', { name: 'Open settings' }).click();
		await dialog.locator('[data-tab="ai"]').click();
		await aiPage.waitFor();
	};

	await check('the panel says AI is not configured before the page is filled in', async () => {
		await page.keyboard.press('Control+Shift+A');
		const panel = page.getByTestId('ai-panel');
		await panel.getByTestId('ai-not-configured').waitFor();
		const text = await panel.innerText();
		assert(text.includes('AI is not configured.'), text);
		assert(text.includes('Go to Settings to configure your AI provider and model.'), text);
		// Its "Open settings" opens the AI page itself, not the first page of the settings.
		await panel.getByTestId('ai-not-configured').getByRole('button', { name: 'Open settings' }).click();
		await aiPage.waitFor();
		const selected = await dialog.getByRole('tab', { selected: true }).getAttribute('data-tab');
		assert(selected === 'ai', `settings opened on ${selected}`);
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
		if (await panel.isVisible()) await page.keyboard.press('Control+Shift+A');
		await panel.waitFor({ state: 'detached' });
	});

	await check('the AI page saves the address and the key; "Validate" lists the models', async () => {
		await openAiPage();
		const status = aiPage.getByTestId('ai-status');
		await aiPage.getByRole('switch', { name: 'Enable AI features' }).click();
		const address = aiPage.getByTestId('ai-service-url');
		await address.fill(chatUrl);
		await address.press('Tab');
		await aiPage.getByTestId('ai-api-key').pressSequentially(KEY);
		await until(async () => (await status.innerText()) === 'Enter your API key...' || null, WAIT, 'the key saved');
		await aiPage.getByTestId('ai-validate').click();
		await until(async () => (await status.innerText()) === '3 models available', WAIT, '"3 models available"').catch(
			async (error) => {
				throw new Error(`${error.message}; the status reads ${JSON.stringify(await status.innerText())}`);
			}
		);
		const get = requests().find((r) => r.method === 'GET' && r.path === '/models/list/api/v1/models');
		assert(get?.authorization === `Bearer ${KEY}`, `model list request ${JSON.stringify(get)}`);
		const rows = await aiPage.getByTestId('ai-model').allInnerTexts();
		const flat = rows.map((r) => r.replace(/\s+/g, ' ').trim());
		assert(
			JSON.stringify(flat) ===
				JSON.stringify([
					'One 4K ctx $1.00 / $2.00',
					'b/only-id 0 ctx free',
					'c/prompt-only 0 ctx $500000.00 / $0.0000'
				]),
			`rows ${JSON.stringify(flat)}`
		);
		await settled(page);
		await shot(page, 'ai-settings-models');
		return flat.join(' | ');
	});

	await check('the search narrows the list, and a chosen model is shown as the current one', async () => {
		const search = aiPage.getByTestId('ai-model-search');
		await search.fill('ONE');
		await until(async () => (await aiPage.getByTestId('ai-model').count()) === 1 || null, WAIT, 'one row');
		await search.fill('nothing-like-it');
		await aiPage.getByText('No models match your search.').waitFor();
		await search.fill('');
		await aiPage.locator('[data-model="a/one"]').click();
		await until(
			async () => (await aiPage.getByTestId('ai-current-model').innerText()) === 'Current model: One' || null,
			WAIT,
			'"Current model: One"'
		);
		assert((await aiPage.locator('[data-model="a/one"]').getAttribute('aria-selected')) === 'true', 'not selected');
	});

	await check('the stored key is never shown back in the page', async () => {
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
		await openAiPage();
		const field = aiPage.getByTestId('ai-api-key');
		assert((await field.inputValue()) === '', 'the key field is filled in');
		const placeholder = await field.getAttribute('placeholder');
		assert(placeholder === 'A key is saved in the vault. Type to replace it.', `placeholder ${placeholder}`);
		const html = await page.content();
		assert(!html.includes(KEY), 'the key is in the page');
		assert(!quorvLog || !readFileSync(quorvLog, 'utf8').includes(KEY), 'the key is in the log');
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
	});

	let tab = '';
	await check('a local terminal tab shows its prompt', async () => {
		const start = page.getByTestId('empty-workspace');
		await start.getByRole('button', { name: /Local terminal/ }).click();
		await page.getByTestId('terminal-view').first().waitFor();
		tab = await page.getByTestId('tab-area').getAttribute('data-tab');
		assert(tab, 'no active tab');
		await until(async () => /local\$\s*$/.test((await readBuffer(page, tab)) ?? '') || null, WAIT, 'the prompt');
	});

	const panel = page.getByTestId('ai-panel');
	const confirm = page.locator('[data-confirm]');
	await check(
		'a question: the first proposed command is asked about, runs after "Run", and the follow-up carries its output',
		async () => {
			await page.getByTestId('terminal-screen').first().click();
			await page.keyboard.press('Control+Shift+A');
			await panel.waitFor();
			await panel.getByText('Ask anything about your server...').waitFor();
			await panel.getByTestId('ai-input').fill('What is six times seven?');
			await panel.getByTestId('ai-input').press('Enter');
			const modal = page.getByRole('dialog', { name: 'Run this command in the terminal?' });
			await modal.waitFor();
			const shown = await modal.innerText();
			assert(shown.includes('echo ai-$((6*7))') && !shown.includes('second-block'), `the question shows ${shown}`);
			// It says where the command will run: the active local tab, so no warning of another tab.
			assert(/It will run in \S.*\./.test(shown), `no target in ${shown}`);
			assert(!shown.includes('This is not the tab you are looking at.'), `a warning in ${shown}`);
			// The model's reply is drawn as text: its code blocks with "Run" and "Copy".
			assert((await panel.getByTestId('ai-code-block').count()) === 2, 'two code blocks drawn');
			const before = (await readBuffer(page, tab)) ?? '';
			assert(!before.includes('ai-42'), 'ran before the approval');
			await settled(page);
			await shot(page, 'ai-panel-approval');
			await confirm.click();
			const summary = panel.getByText('The command printed: ai-42. Nothing more to run.');
			await summary.waitFor();
			const buffer = (await readBuffer(page, tab)) ?? '';
			assert(/\nai-42\s*\n/.test(buffer), `the terminal reads ${JSON.stringify(buffer)}`);
			assert(!buffer.includes('second-block'), 'the second block ran');
			const sent = chats();
			assert(sent.length === 2, `${sent.length} chat requests`);
			const first = JSON.parse(sent[0].body);
			assert(sent[0].authorization === `Bearer ${KEY}`, 'the chat key');
			assert(Object.keys(first).join(',') === 'model,messages' && first.model === 'a/one', `body ${sent[0].body}`);
			assert(first.messages[0].role === 'system', 'no system prompt');
			assert(
				first.messages[0].content.includes('IMPORTANT: You have access to a live terminal.'),
				'no live-terminal text'
			);
			assert(first.messages[0].content.includes('Recent terminal output:\n```\nlocal$'), first.messages[0].content);
			const second = JSON.parse(sent[1].body).messages;
			const followUp = second[second.length - 1];
			const expected =
				'[Auto-executed] `echo ai-$((6*7))`\n\nOutput:\n```\nai-42\n```\n\nAnalyze this output. If more investigation is needed, suggest the next command in a ```bash block. If the task is complete, summarize your findings without code blocks.';
			assert(followUp.role === 'user' && followUp.content === expected, `follow-up ${JSON.stringify(followUp)}`);
			assert(second[0].content.endsWith(`summarize your findings without any code blocks.`), 'no round addition');
			assert((await panel.getByTestId('ai-message').count()) === 4, 'four messages');
			await settled(page);
			await shot(page, 'ai-panel-follow-up');
			return JSON.stringify(followUp.content.slice(0, 48));
		}
	);

	await check('"Stop" at the approval runs nothing and asks the model nothing more', async () => {
		const already = chats().length;
		await panel.getByTestId('ai-input').fill('And again?');
		await panel.getByTestId('ai-input').press('Enter');
		const modal = page.getByRole('dialog', { name: 'Run this command in the terminal?' });
		await modal.waitFor();
		const lines = ((await readBuffer(page, tab)) ?? '').split('\n').filter((l) => l.includes('ai-42')).length;
		await modal.getByRole('button', { name: 'Stop' }).click();
		await panel.getByTestId('ai-stopped').waitFor();
		assert(chats().length === already + 1, `${chats().length - already} requests for one question`);
		const after = ((await readBuffer(page, tab)) ?? '').split('\n').filter((l) => l.includes('ai-42')).length;
		assert(after === lines, 'the command ran after "Stop"');
	});

	await check('"Run" on a model\'s block asks first, naming where it runs, then reports its output', async () => {
		const already = chats().length;
		const blocks = panel.getByTestId('ai-code-block');
		await blocks.last().getByTestId('ai-run-block').click();
		const asked = page.getByRole('dialog', { name: 'Run this command in the terminal?' });
		await asked.waitFor();
		const question = await asked.innerText();
		assert(question.includes('echo second-block') && /It will run in \S.*\./.test(question), question);
		assert(!/\nsecond-block\s*\n/.test((await readBuffer(page, tab)) ?? ''), 'it ran before the answer');
		await confirm.click();
		await panel
			.getByText(/^Ran command: /)
			.first()
			.waitFor();
		await until(
			async () => /\nsecond-block\s*\n/.test((await readBuffer(page, tab)) ?? '') || null,
			WAIT,
			'the block ran'
		);
		// Its reply proposes again: that one is asked about; stop it.
		const modal = page.getByRole('dialog', { name: 'Run this command in the terminal?' });
		await modal.waitFor();
		await modal.getByRole('button', { name: 'Stop' }).click();
		const sent = chats().slice(already);
		assert(sent.length === 1, `${sent.length} requests`);
		const last = JSON.parse(sent[0].body).messages.at(-1);
		assert(
			last.content === `Ran command: \`echo second-block\`\n\nOutput:\n${FENCE}\nsecond-block\n${FENCE}`,
			last.content
		);
		// The captured output is drawn as a block of our own message: never offered to run.
		const ours = panel.locator('[data-testid="ai-message"][data-role="user"]');
		assert((await ours.getByTestId('ai-code-block').count()) > 0, 'no block in our messages');
		assert((await ours.getByTestId('ai-run-block').count()) === 0, 'a run button on captured output');
	});

	await check(
		'a hostile reply: its blocks show their hidden characters as marked escapes and run nothing',
		async () => {
			await panel.getByRole('button', { name: 'Clear chat' }).click();
			await panel.getByText('Ask anything about your server...').waitFor();
			const lines = ((await readBuffer(page, tab)) ?? '').split('\n').length;
			await panel.getByTestId('ai-input').fill('Show me something hostile');
			await panel.getByTestId('ai-input').press('Enter');
			const modal = page.getByRole('dialog', { name: 'Run this command in the terminal?' });
			await modal.waitFor();
			const question = await modal.innerText();
			assert(question.includes('ls \\u{202E}; txt.hs\\u{200B}'), `the question shows ${JSON.stringify(question)}`);
			const codes = panel.getByTestId('ai-code');
			await until(async () => (await codes.count()) === 2 || null, WAIT, 'two blocks');
			const drawn = await codes.evaluateAll((els) =>
				els.map((el) => ({
					text: el.textContent,
					marked: [...el.querySelectorAll('[data-escaped]')].map((e) => e.textContent)
				}))
			);
			assert(
				JSON.stringify(drawn) ===
					JSON.stringify([
						{ text: 'ls \\u{202E}; txt.hs\\u{200B}', marked: ['\\u{202E}', '\\u{200B}'] },
						{ text: "printf 'a\\e[2Jb'", marked: ['\\e'] }
					]),
				`the blocks read ${JSON.stringify(drawn)}`
			);
			const raw = await panel.evaluate((el) => el.textContent);
			assert(
				![...raw].some((c) => ['\u001b', '\u202e', '\u200b'].includes(c)),
				'a raw control, bidi or zero-width character reached the panel'
			);
			await settled(page);
			await shot(page, 'ai-panel-hostile');
			await modal.getByRole('button', { name: 'Stop' }).click();
			await panel.getByTestId('ai-stopped').waitFor();
			// "Run" on the block with the escape sequence is refused before any question.
			await panel.getByTestId('ai-code-block').last().getByTestId('ai-run-block').click();
			await panel
				.getByText(/control characters/i)
				.first()
				.waitFor();
			assert((await modal.count()) === 0, 'a question for a block with control characters');
			assert(((await readBuffer(page, tab)) ?? '').split('\n').length === lines, 'something was typed');
			return JSON.stringify(drawn.map((d) => d.text));
		}
	);

	await check('"Clear chat" empties the panel', async () => {
		await panel.getByRole('button', { name: 'Clear chat' }).click();
		await panel.getByText('Ask anything about your server...').waitFor();
		assert((await panel.getByTestId('ai-message').count()) === 0, 'messages left');
		await panel.getByRole('button', { name: 'Close panel' }).click();
		await panel.waitFor({ state: 'detached' });
	});

	await check(
		'in an SSH tab the model is told the host and user, and the approved command runs in the remote shell',
		async () => {
			const reason = sshdSkipReason();
			if (reason) {
				if (process.env.CI && process.env.CI !== '0' && process.env.CI !== 'false') throw new Error(reason);
				return `skipped: ${reason}`;
			}
			sshd = await startSshd();
			const key = makeKey(sshd.dir, 'client');
			sshd.authorize(key.publicLine);
			const id = await openKeyTab(page, { port: sshd.port, user: sshd.user, key: key.path });
			await until(async () => /\$\s*$/.test((await readBuffer(page, id)) ?? '') || null, WAIT, 'the remote prompt');
			const already = chats().length;
			await page.keyboard.press('Control+Shift+A');
			await panel.waitFor();
			await panel.getByTestId('ai-input').fill('And on this host?');
			await panel.getByTestId('ai-input').press('Enter');
			const modal = page.getByRole('dialog', { name: 'Run this command in the terminal?' });
			await modal.waitFor();
			const shown = await modal.innerText();
			assert(shown.includes(`It will run in ${sshd.user}@127.0.0.1.`), `no login in ${shown}`);
			await confirm.click();
			await panel.getByText('The command printed: ai-42. Nothing more to run.').waitFor();
			assert(/\nai-42\s*\n/.test((await readBuffer(page, id)) ?? ''), 'not run in the SSH terminal');
			const sent = chats().slice(already);
			assert(sent.length === 2, `${sent.length} requests`);
			const system = JSON.parse(sent[0].body).messages[0].content;
			assert(
				system.includes(`Current session context:\n- Host: 127.0.0.1\n- User: ${sshd.user}`),
				`system prompt ${JSON.stringify(system.slice(0, 600))}`
			);
			await settled(page);
			await shot(page, 'ai-panel-ssh');
			return sshd.user;
		}
	);

	await check('after a reload the saved switch, key and model make the assistant ready again', async () => {
		await page.reload();
		await passVaultGate(page);
		await page.getByTestId('ai-button').click();
		await panel.getByTestId('ai-input').waitFor();
		await page.getByRole('button', { name: 'Open settings' }).click();
		await dialog.locator('[data-tab="ai"]').click();
		await until(
			async () => (await aiPage.getByTestId('ai-current-model').innerText()) === 'Current model: a/one' || null,
			WAIT,
			'the saved model'
		);
		assert((await aiPage.getByTestId('ai-api-key').inputValue()) === '', 'the key field is filled in');
		await page.keyboard.press('Escape');
	});

	await check('the API key is in no message the back end sent the page', async () => {
		assert(toPage.length > 0, 'no messages were seen');
		const leaked = toPage.filter((text) => text.includes(KEY));
		assert(leaked.length === 0, `the key is in ${leaked.length} messages: ${leaked[0]?.slice(0, 200)}`);
		return `${toPage.length} messages`;
	});

	await check('the page raised no errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} finally {
	await context?.close();
	await sshd?.stop();
}
finish();
