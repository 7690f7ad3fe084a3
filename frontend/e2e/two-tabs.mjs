// Two browser tabs on one headless back end: the second is told that Quorv is open elsewhere and
// offered to take over; taking over moves the other tab to the same notice. Neither reconnects
// in a loop, and no "connection lost" toasts pile up.
// QUORV_URL=http://127.0.0.1:PORT/?token=... node e2e/two-tabs.mjs (QUORV_SCREENSHOT_DIR for pictures)
import { join } from 'node:path';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, pageReady, SHOT_DIR, sleep, SLOW_MS, tempFolder } from './harness.mjs';

const NOTICE = 'Quorv is open in another tab or window.';
const LOST = 'The connection to Quorv was lost';
const url = process.env.QUORV_URL;
if (!url) throw new Error('QUORV_URL is not set');

const { check, finish } = checks();

/** Counts the /ipc sockets a page opens from now on. */
function countSockets(page) {
	const counter = { n: 0 };
	page.on('websocket', (ws) => ws.url().includes('/ipc') && counter.n++);
	return counter;
}
const lostToasts = (page) => page.locator('[role="status"]', { hasText: LOST }).count();

const profile = tempFolder('quorv-e2e-tabs-');
let context;
try {
	const launched = await launch(profile, {
		args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
		viewport: { width: 1100, height: 700 }
	});
	context = launched.context;
	const first = launched.page;
	const firstSockets = countSockets(first);
	await first.goto(url);
	await pageReady(first);
	await passVaultGate(first);
	const origin = new URL(url).origin;

	const second = await context.newPage();
	const secondSockets = countSockets(second);

	await check('a second tab shows that Quorv is open elsewhere, and the first keeps working', async () => {
		await second.goto(`${origin}/`);
		await second.getByTestId('open-elsewhere').waitFor({ timeout: SLOW_MS });
		assert((await second.getByTestId('open-elsewhere').textContent()).includes(NOTICE), 'the notice text is missing');
		await sleep(3000);
		assert(secondSockets.n === 1, `the second tab opened ${secondSockets.n} sockets`);
		assert(firstSockets.n === 1, `the first tab opened ${firstSockets.n} sockets`);
		assert((await lostToasts(first)) === 0, 'the first tab shows "connection lost"');
		assert((await lostToasts(second)) === 0, 'the second tab shows "connection lost"');
		const flag = await first.evaluate(() => window.__quorv.api.app.getCloseToTray());
		assert(flag === false, `the first tab read close-to-tray as ${flag}`);
		await second.screenshot({ path: join(SHOT_DIR, 'quorv-tab-elsewhere.png') });
	});

	await check('"Use here" takes over; the first tab then shows the notice and stays quiet', async () => {
		const before = firstSockets.n;
		await second.getByRole('button', { name: 'Use here' }).click();
		await pageReady(second);
		await passVaultGate(second);
		await first.getByTestId('open-elsewhere').waitFor({ timeout: SLOW_MS });
		const flag = await second.evaluate(() => window.__quorv.api.app.getCloseToTray());
		assert(flag === false, `the second tab read close-to-tray as ${flag}`);
		await sleep(3000);
		assert(firstSockets.n === before, `the displaced tab opened ${firstSockets.n - before} more sockets`);
		assert((await second.getByTestId('open-elsewhere').count()) === 0, 'the second tab still shows the notice');
		assert((await lostToasts(first)) === 0, 'the displaced tab shows "connection lost"');
		assert((await lostToasts(second)) === 0, 'the second tab shows "connection lost"');
		const refused = await first.evaluate(() =>
			window.__quorv.api.app.getCloseToTray().then(
				() => 'resolved',
				(e) => e.message
			)
		);
		assert(refused === NOTICE, `a call from the displaced tab answered ${refused}`);
		await first.screenshot({ path: join(SHOT_DIR, 'quorv-tab-displaced.png') });
		await second.screenshot({ path: join(SHOT_DIR, 'quorv-tab-took-over.png') });
	});

	await check('the tab that holds the window reloads without being told it is open elsewhere', async () => {
		for (let i = 0; i < 5; i += 1) {
			await second.reload();
			await pageReady(second);
			await passVaultGate(second);
			await sleep(500);
			assert((await second.getByTestId('open-elsewhere').count()) === 0, `reload ${i + 1} shows the notice`);
		}
		const flag = await second.evaluate(() => window.__quorv.api.app.getCloseToTray());
		assert(flag === false, `the reloaded tab read close-to-tray as ${flag}`);
	});
} finally {
	await context?.close();
}
finish();
