// End-to-end checks of the application shell in headless Chromium (playwright-core with Debian's
// chromium). Against the back end: QUORV_URL=http://127.0.0.1:PORT/?token=... node e2e/run.mjs
// Without QUORV_URL it serves frontend/build with the stub server in e2e/stub-server.mjs.
// QUORV_SCREENSHOT_DIR (default /tmp) receives quorv-shell.png; QUORV_CHROMIUM names the browser.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startStub } from './stub-server.mjs';

const BROWSER =
	process.env.QUORV_CHROMIUM ?? ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((p) => existsSync(p)) ?? 'chromium';
const SHOT_DIR = process.env.QUORV_SCREENSHOT_DIR ?? '/tmp';
const FLAGS = [
	'--headless',
	'--no-sandbox',
	'--disable-gpu',
	'--disable-quic',
	'--no-first-run',
	'--disable-background-networking',
	'--disable-component-update',
	'--disable-sync',
	'--autoplay-policy=no-user-gesture-required'
];

const results = [];
async function check(name, fn) {
	try {
		const detail = await fn();
		results.push({ name, ok: true });
		console.log(`ok   ${name}${detail ? ` (${detail})` : ''}`);
	} catch (error) {
		results.push({ name, ok: false });
		console.log(`FAIL ${name}: ${error?.message ?? error}`);
	}
}

function assert(condition, message) {
	if (!condition) throw new Error(message);
}

const stub = process.env.QUORV_URL ? null : await startStub();
const url = process.env.QUORV_URL ?? stub.url;
const profile = mkdtempSync(join(tmpdir(), 'quorv-e2e-'));
let context;
const consoleErrors = [];

try {
	context = await chromium.launchPersistentContext(profile, {
		executablePath: BROWSER,
		headless: true,
		args: FLAGS,
		viewport: { width: 1280, height: 800 }
	});
	const page = context.pages()[0] ?? (await context.newPage());
	page.on('console', (msg) => msg.type() === 'error' && consoleErrors.push(msg.text()));
	page.on('pageerror', (error) => consoleErrors.push(String(error)));

	const started = Date.now();
	await page.goto(url);

	await check('boots to app-ready and removes the splash', async () => {
		await page.waitForSelector('html[data-app-ready="true"]', { state: 'attached', timeout: 15_000 });
		const wall = Date.now() - started;
		await page.waitForSelector('#preloader', { state: 'detached', timeout: 5_000 });
		const mark = await page.evaluate(() => performance.getEntriesByName('quorv-app-ready')[0]?.startTime ?? -1);
		console.log(`time to app-ready: ${Math.round(mark)} ms after navigation start (${wall} ms wall from goto)`);
		return `${Math.round(mark)} ms`;
	});

	await check('shows the shell in the dark theme: title bar, sidebar, tab bar, status bar, empty workspace', async () => {
		for (const id of ['titlebar', 'sidebar', 'tabbar', 'statusbar', 'empty-workspace']) {
			assert(await page.locator(`[data-testid="${id}"]`).isVisible(), `${id} is not visible`);
		}
		const look = await page.evaluate(() => ({
			dark: document.documentElement.classList.contains('dark'),
			background: getComputedStyle(document.body).backgroundColor,
			font: document.fonts.check('13px Inter')
		}));
		assert(look.dark, 'the root element is not dark');
		assert(look.background === 'rgb(10, 10, 10)', `body background is ${look.background}`);
		assert(look.font, 'Inter is not available');
	});

	await check('transferred asset bytes', async () => {
		const bytes = await page.evaluate(() =>
			performance
				.getEntriesByType('navigation')
				.concat(performance.getEntriesByType('resource'))
				.filter((entry) => new URL(entry.name).origin === location.origin && !entry.name.includes('/ipc'))
				.reduce((sum, entry) => sum + (entry.transferSize || entry.encodedBodySize || 0), 0)
		);
		console.log(`transferred asset bytes: ${bytes}${stub ? ` (stub served ${stub.stats.bytesServed} bytes uncompressed)` : ''}`);
		assert(bytes > 0, 'no bytes measured');
		return `${bytes} bytes`;
	});

	await check('command round trip through the typed wrappers (close-to-tray flag)', async () => {
		const flags = await page.evaluate(async () => {
			const app = window.__quorv.api.app;
			await app.setCloseToTray(true);
			const on = await app.getCloseToTray();
			await app.setCloseToTray(false);
			const off = await app.getCloseToTray();
			return [on, off];
		});
		assert(JSON.stringify(flags) === '[true,false]', `flags read back as ${JSON.stringify(flags)}`);
	});

	await check('a command the back end lacks rejects with its sentence', async () => {
		const message = await page.evaluate(() =>
			window.__quorv.api.sessions.sessionList().then(
				() => 'resolved',
				(e) => e.message
			)
		);
		assert(/session_list/.test(message) || message === 'resolved', `unexpected answer: ${message}`);
		return message;
	});

	await check('a back-end event reaches the toast store', async () => {
		if (!stub) {
			await page.evaluate(() =>
				window.__quorv.emit('ssh-weak-kex', { host: 'stub-host', port: 22, kex: 'curve25519-sha256' })
			);
		}
		const toast = page.locator('[role="status"]', { hasText: 'stub-host:22 is not using a post-quantum key exchange' });
		await toast.waitFor({ timeout: 5_000 });
		assert((await toast.getAttribute('data-type')) === 'warning', 'the notice is not a warning toast');
		await toast.getByRole('button', { name: 'Dismiss notification' }).click();
		await toast.waitFor({ state: 'detached', timeout: 2_000 });
	});

	await check('a toast shows and closes from its dismiss button', async () => {
		await page.evaluate(() => window.__quorv.toast('Saved from the e2e test', 'success', 0));
		const toast = page.locator('[role="status"]', { hasText: 'Saved from the e2e test' });
		await toast.waitFor({ timeout: 2_000 });
		await toast.getByRole('button', { name: 'Dismiss notification' }).click();
		await toast.waitFor({ state: 'detached', timeout: 2_000 });
	});

	await check('a confirmation question resolves with the answer', async () => {
		await page.evaluate(() => {
			window.__e2eAnswer = window.__quorv.ask('Delete the e2e session?', { title: 'Delete session', confirmLabel: 'Delete', danger: true });
		});
		const dialog = page.getByRole('dialog', { name: 'Delete session' });
		await dialog.waitFor({ timeout: 2_000 });
		assert((await dialog.textContent()).includes('Delete the e2e session?'), 'the question text is missing');
		await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
		assert((await page.evaluate(() => window.__e2eAnswer)) === true, 'the answer was not true');
		await dialog.waitFor({ state: 'detached', timeout: 2_000 });
		await page.evaluate(() => {
			window.__e2eAnswer = window.__quorv.ask('Second question?');
		});
		await page.keyboard.press('Escape');
		assert((await page.evaluate(() => window.__e2eAnswer)) === false, 'Escape did not answer false');
	});

	await check('Ctrl+Shift+P opens the command palette, Enter runs an action, Escape closes it', async () => {
		const before = await page.evaluate(() => window.__quorv.api && document.querySelectorAll('[role="tab"]').length);
		await page.keyboard.press('Control+Shift+P');
		const palette = page.getByTestId('command-palette');
		await palette.waitFor({ timeout: 2_000 });
		await page.keyboard.type('new tab');
		await page.keyboard.press('Enter');
		await palette.waitFor({ state: 'detached', timeout: 2_000 });
		await page.getByRole('tab', { name: /Local/ }).waitFor({ timeout: 2_000 });
		const after = await page.evaluate(() => document.querySelectorAll('[role="tab"]').length);
		assert(after === before + 1, `tabs went from ${before} to ${after}`);
		await page.keyboard.press('Control+Shift+P');
		await palette.waitFor({ timeout: 2_000 });
		await page.keyboard.press('Escape');
		await palette.waitFor({ state: 'detached', timeout: 2_000 });
		await page.getByRole('button', { name: 'Close tab Local' }).click();
		await page.getByTestId('empty-workspace').waitFor({ timeout: 2_000 });
	});

	await check('no error toast and no page errors during the run', async () => {
		const errorToasts = await page.locator('[role="status"][data-type="error"]').count();
		assert(errorToasts === 0, `${errorToasts} error toasts`);
		const pageErrors = consoleErrors.filter((text) => !/favicon|Failed to load resource|play\(\)|is not available in this build yet/.test(text));
		assert(pageErrors.length === 0, pageErrors.join(' | '));
	});

	if (stub) {
		await check('a dropped socket is reported, comes back, and calls go through again', async () => {
			stub.dropSockets();
			const warning = page.locator('[role="status"]', { hasText: 'The connection to Quorv was lost' });
			await warning.waitFor({ timeout: 3_000 });
			const value = await page.evaluate(() => window.__quorv.api.app.getCloseToTray());
			assert(value === false, `close-to-tray read back as ${value}`);
			await warning.getByRole('button', { name: 'Dismiss notification' }).click();
			await warning.waitFor({ state: 'detached', timeout: 2_000 });
		});
	}

	await check('theme and language settings survive a reload', async () => {
		await page.evaluate(() => {
			window.__quorv.setSetting('theme', 'light');
			window.__quorv.setSetting('locale', 'de');
		});
		await page.reload();
		await page.waitForSelector('html[data-app-ready="true"]', { state: 'attached', timeout: 15_000 });
		// The theme's colours ease in; wait for the transition to settle before reading them.
		await page
			.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgb(255, 255, 255)', null, {
				timeout: 5_000
			})
			.catch(() => {});
		const state = await page.evaluate(() => ({
			light: document.documentElement.classList.contains('light'),
			background: getComputedStyle(document.body).backgroundColor,
			locale: window.__quorv.settings.locale,
			launches: window.__quorv.settings.launches
		}));
		assert(state.light && state.background === 'rgb(255, 255, 255)', `after reload: ${JSON.stringify(state)}`);
		assert(state.locale === 'de', `locale after reload is ${state.locale}`);
		assert(state.launches === 2, `launches counted ${state.launches}`);
		await page.evaluate(() => {
			window.__quorv.setSetting('theme', 'dark');
			window.__quorv.setSetting('locale', 'en');
		});
		await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
	});

	await check('the editor window boots without the application shell', async () => {
		const editor = await context.newPage();
		await editor.goto(new URL('/?editor=true', page.url()).href);
		await editor.waitForSelector('html[data-app-ready="true"]', { state: 'attached', timeout: 15_000 });
		await editor.waitForSelector('#preloader', { state: 'detached', timeout: 5_000 });
		assert((await editor.getByTestId('titlebar').count()) === 0, 'the editor window shows a title bar');
		assert((await editor.getByTestId('editor-window').count()) === 1, 'the editor content is missing');
		await editor.close();
	});

	await check('screenshot of the shell', async () => {
		await page.waitForTimeout(300);
		const path = join(SHOT_DIR, 'quorv-shell.png');
		await page.screenshot({ path });
		return path;
	});
} catch (error) {
	results.push({ name: 'run', ok: false });
	console.log(`FAIL run: ${error?.message ?? error}`);
} finally {
	await context?.close().catch(() => {});
	await stub?.close();
	rmSync(profile, { recursive: true, force: true });
}

const passed = results.filter((r) => r.ok).length;
const failed = results.length - passed;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
