// The page's side of locking, against the real back end whose lock watcher follows a fake logind
// on a private system bus (started by tests/e2e/frontend_system_lock.sh): "system-locked" locks
// the vault only while lockOnSystemLock is on, for logind's Lock signal and for LockedHint; and the
// notification sound is played by the page itself; a lock keeps the shell and its terminals under
// the lock screen, and the lock screen of a start stands alone until the unlock. QUORV_COMMAND names
// the program.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { E2E_PASSWORD, passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';

const { check, finish } = checks();

/** Asks the fake logind to send a signal on the system bus the back end watches. */
function logind(method, ...args) {
	execFileSync(
		'dbus-send',
		[
			'--system',
			'--print-reply',
			'--dest=org.freedesktop.login1',
			'/org/freedesktop/login1',
			`org.example.FakeLogin1.Control.${method}`,
			...args
		],
		{
			stdio: 'ignore'
		}
	);
}

const lockedInBackEnd = (page) => page.evaluate(() => window.__quorv.invoke('vault_is_locked', {}));

const backend = await startBackend();
const profile = tempFolder('quorv-e2e-lock-');
let context;
try {
	const launched = await launch(profile, {
		args: [
			'--headless',
			'--no-sandbox',
			'--disable-gpu',
			'--no-first-run',
			'--autoplay-policy=no-user-gesture-required'
		],
		viewport: { width: 1280, height: 800 }
	});
	context = launched.context;
	const page = launched.page;
	// Every play() of an audio or video element is counted before the page's own scripts run.
	await page.addInitScript(() => {
		window.__plays = [];
		const play = HTMLMediaElement.prototype.play;
		HTMLMediaElement.prototype.play = function () {
			window.__plays.push(this.currentSrc || this.src);
			return play.call(this);
		};
	});
	await page.goto(backend.url());
	await passVaultGate(page);

	await check('a notice plays the notification sound in the page', async () => {
		// Notices of the start-up (a loaded machine may show them late) have played before this one.
		let before = await page.evaluate(() => window.__plays.length);
		for (let quiet = 0, waited = 0; quiet < 2_000 && waited < SLOW_MS; waited += 250) {
			await page.waitForTimeout(250);
			const now = await page.evaluate(() => window.__plays.length);
			quiet = now === before ? quiet + 250 : 0;
			before = now;
		}
		await page.evaluate(() => window.__quorv.toast('Sound check'));
		await page.waitForFunction((n) => window.__plays.length > n, before, { timeout: SLOW_MS });
		const plays = (await page.evaluate(() => window.__plays)).slice(before);
		assert(plays.length === 1 && plays[0].endsWith('/sounds/notification.wav'), `plays: ${JSON.stringify(plays)}`);
		return plays[0];
	});

	await check('a system lock leaves the vault open while lockOnSystemLock is off', async () => {
		await page.evaluate(() => window.__quorv.setSetting('lockOnSystemLock', false));
		logind('EmitLock');
		await page.waitForTimeout(1_500);
		assert(!(await page.getByTestId('lock-screen').isVisible()), 'the lock screen showed');
		assert((await lockedInBackEnd(page)) === false, 'the back end locked the vault');
	});

	await check('the Security settings turn lockOnSystemLock on', async () => {
		await page.getByRole('button', { name: 'Open settings' }).click();
		const dialog = page.getByTestId('settings-dialog');
		await dialog.getByRole('tab', { name: 'Security' }).click();
		await dialog.getByRole('switch', { name: 'Lock when the computer locks' }).click();
		await dialog.getByLabel('Auto-lock').selectOption('15');
		await page.screenshot({ path: join(SHOT_DIR, 'quorv-security-settings.png') });
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached', timeout: SLOW_MS });
		const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')));
		assert(
			saved.lockOnSystemLock === true && saved.autoLockMinutes === 15,
			`saved: ${saved.lockOnSystemLock}, ${saved.autoLockMinutes}`
		);
	});

	await check('logind Lock locks the vault when lockOnSystemLock is on', async () => {
		logind('EmitLock');
		await page.getByTestId('lock-screen').waitFor({ timeout: SLOW_MS });
		assert((await lockedInBackEnd(page)) === true, 'the back end vault is still open');
		await page.screenshot({ path: join(SHOT_DIR, 'quorv-system-locked.png') });
	});

	await check('LockedHint turning true locks it again after an unlock', async () => {
		const lock = page.getByTestId('lock-screen');
		await lock.getByLabel('Master password').fill(E2E_PASSWORD);
		await lock.getByRole('button', { name: 'Unlock', exact: true }).click();
		await lock.waitFor({ state: 'detached', timeout: SLOW_MS });
		logind('EmitLockedHint', 'boolean:true');
		await lock.waitFor({ timeout: SLOW_MS });
		assert((await lockedInBackEnd(page)) === true, 'the back end vault is still open');
		logind('EmitLockedHint', 'boolean:false');
	});

	await check('a lock keeps the shell and its terminal tab under the lock screen', async () => {
		const lock = page.getByTestId('lock-screen');
		await lock.getByLabel('Master password').fill(E2E_PASSWORD);
		await lock.getByRole('button', { name: 'Unlock', exact: true }).click();
		await lock.waitFor({ state: 'detached', timeout: SLOW_MS });
		const tab = await page.evaluate(() => window.__quorv.tabStore.openTab('local'));
		const screen = page.locator(`[data-testid="terminal-screen"]`).first();
		await screen.waitFor({ timeout: SLOW_MS });
		await page.evaluate(() => (document.querySelector('[data-testid="terminal-screen"]').dataset.mark = 'kept'));
		logind('EmitLock');
		await lock.waitFor({ timeout: SLOW_MS });
		assert((await page.getByTestId('titlebar').count()) === 1, 'the shell went away under the lock screen');
		await lock.getByLabel('Master password').fill(E2E_PASSWORD);
		await lock.getByRole('button', { name: 'Unlock', exact: true }).click();
		await lock.waitFor({ state: 'detached', timeout: SLOW_MS });
		const tabs = await page.evaluate(() => window.__quorv.tabStore.tabs.map((t) => t.id));
		assert(tabs.includes(tab), `tabs after the unlock: ${JSON.stringify(tabs)}`);
		assert(
			(await page.locator('[data-testid="terminal-screen"][data-mark="kept"]').count()) === 1,
			'the terminal was made again: its screen is not the one shown before the lock'
		);
	});

	await check('at the start the lock screen stands alone: the shell comes with the unlock', async () => {
		const lock = page.getByTestId('lock-screen');
		logind('EmitLock');
		await lock.waitFor({ timeout: SLOW_MS });
		await until(() => lockedInBackEnd(page), SLOW_MS, 'the back end vault to lock');
		await page.reload();
		await lock.waitFor({ timeout: SLOW_MS });
		const shell = await page.evaluate(() => ({
			titlebar: document.querySelectorAll('[data-testid="titlebar"]').length,
			sidebar: document.querySelectorAll('[data-testid="sidebar"]').length
		}));
		assert(shell.titlebar === 0 && shell.sidebar === 0, `under the lock screen: ${JSON.stringify(shell)}`);
		await page.screenshot({ path: join(SHOT_DIR, 'quorv-lock-screen-at-start.png') });
		await lock.getByLabel('Master password').fill(E2E_PASSWORD);
		await lock.getByRole('button', { name: 'Unlock', exact: true }).click();
		await lock.waitFor({ state: 'detached', timeout: SLOW_MS });
		await page.getByTestId('titlebar').waitFor({ timeout: SLOW_MS });
		await page.getByTestId('sidebar').waitFor({ timeout: SLOW_MS });
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}

finish();
