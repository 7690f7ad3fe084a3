// Opening saved desktop sessions from the sidebar against the real back end (QUORV_COMMAND): a
// double-click on a session opens that one session only, and the list does not move under the
// pointer (Recent shows the session once the pointer has left the list); the status bar names the
// desktop tab in front by its state instead of "Local"; the lock screen says that open sessions
// keep running only when some are open; the Containers page with no saved host, only an open SSH
// tab (a local sshd, as root: a throw-away user) to pick, says so and offers Add host.
import { startBackend } from './backend.mjs';
import { openDevopsSettings } from './devops-settings.mjs';
import { pickPage } from './page-menu.mjs';
import { makeKey, sshdSkipReason, startSshd } from './sshd.mjs';
import { openKeyTab } from './ssh-tab.mjs';
import { E2E_PASSWORD, lockFromVaultSection, passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, sleep, SLOW_MS, tempFolder, until } from './harness.mjs';

const { check, finish, broke } = checks();
const backend = await startBackend();
let context;
let sshd;
try {
	const launched = await launch(tempFolder('quorv-e2e-open-'), { viewport: { width: 1280, height: 800 } });
	context = launched.context;
	const page = launched.page;
	const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [cmd, args]);
	await page.goto(backend.url());
	await passVaultGate(page);
	const sidebar = page.getByTestId('sidebar');
	const tabs = () =>
		page.evaluate(() => window.__quorv.tabStore.tabs.map((t) => ({ type: t.type, session: t.sessionName ?? '' })));
	const row = (name) => page.getByTestId('session-row').filter({ hasText: name });
	const statusText = async () => ((await page.getByTestId('statusbar').textContent()) ?? '').replace(/\s+/g, ' ');

	const lockAndRead = async () => {
		const section = async (name) => {
			const heading = sidebar.locator('h2', { hasText: name });
			if (!(await heading.isVisible())) await sidebar.getByRole('button', { name, exact: true }).click();
			await heading.waitFor();
		};
		await section('Vault');
		const lock = await lockFromVaultSection(page);
		const lead = ((await lock.locator('h1 + p').textContent()) ?? '').replace(/\s+/g, ' ').trim();
		return { lock, lead };
	};
	const unlock = async (lock) => {
		await lock.getByLabel('Master password').fill(E2E_PASSWORD);
		await lock.getByLabel('Master password').press('Enter');
		await lock.waitFor({ state: 'detached', timeout: SLOW_MS });
		await section2Sessions();
	};
	const section2Sessions = async () => {
		const heading = sidebar.locator('h2', { hasText: 'Sessions' });
		if (!(await heading.isVisible())) await sidebar.getByRole('button', { name: 'Sessions', exact: true }).click();
		await heading.waitFor();
	};

	await check('the lock screen with no session open does not speak of open sessions', async () => {
		const { lock, lead } = await lockAndRead();
		await shot(page, 'session-open-lock-none');
		await unlock(lock);
		assert(lead === 'Unlock to use your vault.', `the lock screen reads "${lead}"`);
	});

	// Nothing listens on port 1 of the loopback address: the tabs open and then fail.
	for (const [name, kind] of [
		['a desk', 'rdp'],
		['b desk', 'vnc'],
		['c desk', 'rdp']
	])
		await invoke('session_create', {
			name,
			host: '127.0.0.1',
			port: 1,
			username: kind === 'rdp' ? 'ann' : '',
			kind,
			authMethod: { type: 'Password', password: 'x' },
			tags: []
		});
	await page.reload();
	await passVaultGate(page);
	await section2Sessions();

	await check('a double-click on a saved session opens that one session, and the list stays put', async () => {
		await row('a desk').waitFor();
		assert((await tabs()).length === 0, `tabs before: ${JSON.stringify(await tabs())}`);
		const target = row('a desk').locator('button.open');
		const before = await target.boundingBox();
		const next = await row('b desk').boundingBox();
		await target.dblclick();
		await until(async () => (await tabs()).length > 0, 'a tab');
		// Nothing more may open: a short look for a second tab.
		await sleep(1500);
		const opened = await tabs();
		await shot(page, 'session-open-double-click');
		assert(opened.length === 1 && opened[0].session === 'a desk', `opened: ${JSON.stringify(opened)}`);
		const after = await target.boundingBox();
		assert(
			Math.abs(after.y - before.y) < 1 && Math.abs((await row('b desk').boundingBox()).y - next.y) < 1,
			`the rows moved under the pointer: ${before.y} -> ${after.y}`
		);
		assert(!(await page.getByTestId('recent-sessions').count()), 'Recent came in while the pointer was on the list');
		// Once the pointer has left the list, Recent shows the session.
		await page.mouse.move(900, 400);
		await page.getByTestId('recent-sessions').filter({ hasText: 'a desk' }).waitFor();
		await shot(page, 'session-open-recent');
	});

	await check('a double-click on a Recent row opens one session too', async () => {
		const recent = page.getByTestId('recent-sessions').getByRole('button', { name: 'a desk' });
		await recent.dblclick();
		await until(async () => (await tabs()).length > 1, 'a second tab');
		await sleep(1500);
		const opened = await tabs();
		assert(opened.length === 2 && opened.every((t) => t.session === 'a desk'), `opened: ${JSON.stringify(opened)}`);
	});

	await check('the status bar names the state of the desktop tab in front, never "Local"', async () => {
		// The session to port 1 fails: its tab is not connected.
		await page.locator('[data-testid="remote-desktop"][data-state="error"]:visible').waitFor({ timeout: SLOW_MS });
		const text = await statusText();
		await shot(page, 'session-open-status-bar');
		assert(text.includes('Disconnected') && !text.includes('Local'), `the status bar reads "${text}"`);
	});

	await check('the lock screen with sessions open says that they keep running', async () => {
		const { lock, lead } = await lockAndRead();
		await shot(page, 'session-open-lock-open');
		await unlock(lock);
		assert(lead === 'Your open sessions keep running. Unlock to use your vault.', `the lock screen reads "${lead}"`);
	});

	await check('the Containers page with only an open connection to pick offers Add host', async () => {
		const skip = sshdSkipReason();
		if (skip) {
			if (process.env.CI && process.env.CI !== '0' && process.env.CI !== 'false') throw new Error(skip);
			return `not run: ${skip}`;
		}
		const dialog = await openDevopsSettings(page);
		await dialog.getByTestId('devops-containers').getByRole('switch').click();
		await page.keyboard.press('Escape');
		sshd = await startSshd();
		const key = makeKey(sshd.dir, 'client_key');
		sshd.authorize(key.publicLine);
		await openKeyTab(page, { port: sshd.port, user: sshd.user, key: key.path });
		await pickPage(page, 'Containers');
		const empty = page.getByTestId('containers-no-host');
		await empty.waitFor({ timeout: SLOW_MS });
		await shot(page, 'session-open-containers-no-host');
		const words = ((await empty.textContent()) ?? '').replace(/\s+/g, ' ');
		assert(words.includes('No host is open.'), `the page reads ${words}`);
		await empty.getByRole('button', { name: 'Add host' }).click();
		await page.getByTestId('host-dialog').waitFor();
		await page.keyboard.press('Escape');
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
	await sshd?.stop();
}
finish();
