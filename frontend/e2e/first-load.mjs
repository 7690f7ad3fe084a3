// What the window's page fetches before the vault is open, in headless Chromium against the real
// back end: the lock screen at the start comes without the code of the shell, its sidebar, the
// terminals and the tools' pages; unlocking shows "Loading..." while the shell's code comes in and
// then the shell; a terminal tab whose stylesheet's first request fails still shows with its styles.
// QUORV_COMMAND=build/.../quorv node e2e/first-load.mjs (run by tests/e2e/frontend_first_load.cmake)
import { startBackend } from './backend.mjs';
import { E2E_PASSWORD, passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, PAGE_READY_MS, pageReady, shot, SLOW_MS, tempFolder } from './harness.mjs';

// Texts only these parts' modules hold (the chunks' names are hashed).
const LATER_CODE = {
	'the title and tab bar': 'data-testid="tabbar"',
	'the sidebar': 'data-testid="sidebar"',
	'the saved sessions': 'data-testid="sessions-section"',
	'the status bar': 'data-testid="statusbar"',
	'the start page': 'data-testid="empty-workspace"',
	'the terminals': 'Primary selection read failed',
	'the Kubernetes page': 'data-testid="kubernetes-page"',
	'the settings dialog': 'data-testid="settings-dialog"'
};
const SHELL_MARK = LATER_CODE['the sidebar'];

/** The scripts the page fetched, by address, with their texts. */
function recordScripts(page) {
	const scripts = new Map();
	page.on('response', (response) => {
		if (response.url().endsWith('.js'))
			scripts.set(
				response.url(),
				response.text().catch(() => '')
			);
	});
	return {
		/** The parts of LATER_CODE whose code the page fetched so far. */
		async fetched() {
			const texts = await Promise.all(scripts.values());
			return Object.keys(LATER_CODE).filter((part) => texts.some((text) => text.includes(LATER_CODE[part])));
		},
		count: () => scripts.size
	};
}

const { check, broke, finish } = checks();
const backend = await startBackend();
const profile = tempFolder('quorv-first-load-e2e-');
let context;
try {
	const launched = await launch(profile, { viewport: { width: 1280, height: 800 } });
	context = launched.context;
	let page = launched.page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));

	await check('a first run creates the identity and shows the application', async () => {
		await page.goto(backend.url());
		await pageReady(page);
		assert((await passVaultGate(page, E2E_PASSWORD, PAGE_READY_MS)) === 'created', 'no first run');
	});

	let scripts;
	await check("after a restart the lock screen shows without the code of the application's pages", async () => {
		assert(backend.restart, 'the back end cannot be restarted from here');
		await backend.restart();
		await page.close();
		page = await context.newPage();
		// A fresh page: what it fetches is what the window's first load of the lock screen fetches.
		page.on('pageerror', (error) => pageErrors.push(String(error)));
		scripts = recordScripts(page);
		await page.goto(backend.url());
		await pageReady(page);
		const lock = page.getByTestId('lock-screen');
		await lock.getByLabel('Master password').waitFor({ timeout: PAGE_READY_MS });
		await shot(page, 'first-load-lock-screen');
		const early = await scripts.fetched();
		assert(early.length === 0, `the lock screen fetched the code of ${early.join(', ')}`);
		return `${scripts.count()} scripts`;
	});

	await check('unlocking shows "Loading..." while the shell comes in, then the shell', async () => {
		// The shell's code comes late, as on a busy machine.
		let release;
		let held = false;
		const released = new Promise((resolve) => (release = resolve));
		const holdShell = async (route) => {
			const response = await route.fetch();
			const body = await response.text();
			if (body.includes(SHELL_MARK)) {
				held = true;
				await released;
			}
			await route.fulfill({ response, body });
		};
		await page.route(/\.js$/, holdShell);
		try {
			const lock = page.getByTestId('lock-screen');
			await lock.getByLabel('Master password').fill(E2E_PASSWORD);
			await lock.getByRole('button', { name: 'Unlock', exact: true }).click();
			await lock.waitFor({ state: 'detached', timeout: PAGE_READY_MS });
			const loading = page.getByTestId('page-loading');
			await loading.waitFor({ timeout: SLOW_MS });
			const text = (await loading.textContent()).trim();
			assert(text === 'Loading...', `the loading state reads ${JSON.stringify(text)}`);
			assert(held, "the shell's code was not held back");
			await shot(page, 'first-load-shell-loading');
		} finally {
			release();
		}
		await page.getByTestId('sidebar').waitFor({ timeout: SLOW_MS });
		await page.getByTestId('empty-workspace').waitFor({ timeout: SLOW_MS });
		await page.unroute(/\.js$/, holdShell);
		assert((await page.getByTestId('page-loading').count()) === 0, 'the loading state stayed');
		const now = await scripts.fetched();
		for (const part of ['the sidebar', 'the saved sessions', 'the start page'])
			assert(now.includes(part), `the unlocked application shows ${part} without fetching its code`);
		await shot(page, 'first-load-shell');
	});

	await check("a terminal tab whose stylesheet's first request fails shows with its styles", async () => {
		let failed = false;
		await page.route(/\/TerminalArea\.[^/]*\.css$/, (route) => {
			if (failed) return route.continue();
			failed = true;
			return route.abort('connectionreset');
		});
		await page
			.getByTestId('empty-workspace')
			.getByRole('button', { name: /Local terminal/ })
			.click();
		const area = page.getByTestId('tab-area');
		await area.waitFor({ timeout: PAGE_READY_MS });
		await page.getByTestId('terminal-view').first().locator('.xterm').waitFor({ timeout: PAGE_READY_MS });
		assert(failed, "the terminals' stylesheet was not asked for");
		const overflow = await area.evaluate((node) => getComputedStyle(node).overflow);
		assert(overflow === 'hidden', `the terminal area has no styles (overflow ${overflow})`);
		await shot(page, 'first-load-terminal');
	});

	await check('the page reported no script errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('; '));
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}
finish();
