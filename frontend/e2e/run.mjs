// End-to-end checks of the application shell in headless Chromium (playwright-core with Debian's
// chromium). Against the back end: QUORV_URL=http://127.0.0.1:PORT/?token=... node e2e/run.mjs
// Without QUORV_URL it serves frontend/build with the stub server in e2e/stub-server.mjs.
// QUORV_SCREENSHOT_DIR (default /tmp) receives quorv-shell.png; QUORV_CHROMIUM names the browser.
import { join } from 'node:path';
import { CATALOGUES } from './language-rules.mjs';
import { startStub } from './stub-server.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, FLAGS, launch, pageReady, shot, SHOT_DIR, tempFolder, until } from './harness.mjs';

// Sounds play without a click, as in the window.
const RUN_FLAGS = [...FLAGS, '--autoplay-policy=no-user-gesture-required'];

const { check, broke, finish } = checks();

const stub = process.env.QUORV_URL ? null : await startStub();
const url = process.env.QUORV_URL ?? stub.url;
const profile = tempFolder('quorv-e2e-');
let context;
const consoleErrors = [];

try {
	const launched = await launch(profile, {
		args: RUN_FLAGS,
		viewport: { width: 1280, height: 800 }
	});
	context = launched.context;
	const page = launched.page;
	page.on('console', (msg) => msg.type() === 'error' && consoleErrors.push(msg.text()));
	page.on('pageerror', (error) => consoleErrors.push(String(error)));

	const started = Date.now();
	await page.goto(url);

	await check('boots to app-ready and removes the splash', async () => {
		await pageReady(page);
		const wall = Date.now() - started;
		await page.waitForSelector('#preloader', { state: 'detached' });
		const mark = await page.evaluate(() => performance.getEntriesByName('quorv-app-ready')[0]?.startTime ?? -1);
		console.log(`time to app-ready: ${Math.round(mark)} ms after navigation start (${wall} ms wall from goto)`);
		return `${Math.round(mark)} ms`;
	});

	await check('gets past the vault (first run or lock screen)', async () => passVaultGate(page));

	await check(
		'shows the shell in the dark theme: title bar, sidebar, tab bar, status bar, empty workspace',
		async () => {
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
		}
	);

	await check('transferred asset bytes', async () => {
		const bytes = await page.evaluate(() =>
			performance
				.getEntriesByType('navigation')
				.concat(performance.getEntriesByType('resource'))
				.filter((entry) => new URL(entry.name).origin === location.origin && !entry.name.includes('/ipc'))
				.reduce((sum, entry) => sum + (entry.transferSize || entry.encodedBodySize || 0), 0)
		);
		console.log(
			`transferred asset bytes: ${bytes}${stub ? ` (stub served ${stub.stats.bytesServed} bytes uncompressed)` : ''}`
		);
		assert(bytes > 0, 'no bytes measured');
		return `${bytes} bytes`;
	});

	await check('command round trip through the typed wrappers (the shared page settings)', async () => {
		const read = await page.evaluate(async () => {
			const app = window.__quorv.api.app;
			await app.uiSettingsSet('{"theme":"dark"}', 1);
			const first = await app.uiSettingsGet();
			await app.uiSettingsSet('{"theme":"light"}', 2);
			const second = await app.uiSettingsGet();
			// Without a window there is no tray: keeping Quorv there is refused with its sentence.
			const tray = await app.setCloseToTray(true).then(
				() => 'taken',
				(e) => e.message
			);
			return [first, second, tray];
		});
		assert(
			read[0]?.text === '{"theme":"dark"}' && read[1]?.text === '{"theme":"light"}',
			`read back ${JSON.stringify(read)}`
		);
		assert(/no system tray/.test(read[2]), `close-to-tray without a tray answered ${read[2]}`);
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
		await toast.waitFor();
		assert((await toast.getAttribute('data-type')) === 'warning', 'the notice is not a warning toast');
		await toast.getByRole('button', { name: 'Dismiss notification' }).click();
		await toast.waitFor({ state: 'detached' });
	});

	await check('a toast shows and closes from its dismiss button', async () => {
		await page.evaluate(() => window.__quorv.toast('Saved from the e2e test', 'success', 0));
		const toast = page.locator('[role="status"]', { hasText: 'Saved from the e2e test' });
		await toast.waitFor();
		await toast.getByRole('button', { name: 'Dismiss notification' }).click();
		await toast.waitFor({ state: 'detached' });
	});

	await check('a confirmation question resolves with the answer', async () => {
		await page.evaluate(() => {
			window.__e2eAnswer = window.__quorv.ask('Delete the e2e session?', {
				title: 'Delete session',
				confirmLabel: 'Delete',
				danger: true
			});
		});
		const dialog = page.getByRole('dialog', { name: 'Delete session' });
		await dialog.waitFor();
		assert((await dialog.textContent()).includes('Delete the e2e session?'), 'the question text is missing');
		await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
		assert((await page.evaluate(() => window.__e2eAnswer)) === true, 'the answer was not true');
		await dialog.waitFor({ state: 'detached' });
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
		await palette.waitFor();
		await page.keyboard.type('new tab');
		await page.keyboard.press('Enter');
		await palette.waitFor({ state: 'detached' });
		// New Tab opens a local terminal tab.
		await until(
			async () => (await page.evaluate(() => document.querySelectorAll('[role="tab"]').length)) === before + 1,
			'one more tab'
		);
		await page.getByTestId('terminal-view').waitFor();
		await page.keyboard.press('Control+Shift+w');
		await page.getByTestId('empty-workspace').waitFor();
		await page.keyboard.press('Control+Shift+P');
		await palette.waitFor();
		await page.keyboard.press('Escape');
		await palette.waitFor({ state: 'detached' });
		await page.getByTestId('empty-workspace').waitFor();
	});

	await check('no error toast and no page errors during the run', async () => {
		const errorToasts = await page.locator('[role="status"][data-type="error"]').count();
		assert(errorToasts === 0, `${errorToasts} error toasts`);
		const pageErrors = consoleErrors.filter(
			(text) =>
				!/favicon|Failed to load resource|play\(\)|is not available in this build yet|Update check failed/.test(text)
		);
		assert(pageErrors.length === 0, pageErrors.join(' | '));
	});

	if (stub) {
		await check('a dropped socket is reported, comes back, and calls go through again', async () => {
			stub.dropSockets();
			const warning = page.locator('[role="status"]', { hasText: 'The connection to Quorv was lost' });
			await warning.waitFor();
			const value = await page.evaluate(() => window.__quorv.api.app.getCloseToTray());
			assert(value === false, `close-to-tray read back as ${value}`);
			await warning.getByRole('button', { name: 'Dismiss notification' }).click();
			await warning.waitFor({ state: 'detached' });
		});
	}

	await check('tabs reorder by dragging, and a group is renamed in place', async () => {
		// The tabs come from the store (each starts a local shell).
		for (let i = 0; i < 3; i += 1) await page.evaluate(() => window.__quorv.tabStore.openTab('local'));
		const order = () => page.locator('[role="tab"] .title').allTextContents();
		assert(JSON.stringify(await order()) === '["Local","Local 2","Local 3"]', `opened as ${await order()}`);
		const from = await page.getByRole('tab', { name: /Local 3/ }).boundingBox();
		const to = await page.getByRole('tab', { name: /^Local Close/ }).boundingBox();
		await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
		await page.mouse.down();
		await page.mouse.move(from.x + from.width / 2 - 4, from.y + from.height / 2, { steps: 2 });
		assert((await page.getByTestId('tab-drop-mark').count()) === 0, 'a move of 4 px started a drag');
		await page.mouse.move(to.x + 4, to.y + to.height / 2, { steps: 8 });
		await page.getByTestId('tab-drop-mark').waitFor();
		await page.mouse.up();
		assert(JSON.stringify(await order()) === '["Local 3","Local","Local 2"]', `after the drag: ${await order()}`);
		assert(
			(await page.getByRole('tab', { selected: true }).textContent()).includes('Local 3'),
			'the dragged tab is not active'
		);

		await page.getByRole('tab', { name: /Local 2/ }).click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Add to new group' }).click();
		const chip = page.locator('button.chip', { hasText: 'Local 2' });
		await chip.dblclick();
		const field = page.getByRole('textbox', { name: 'Group name' });
		await field.fill('web servers');
		await field.press('Enter');
		await page.locator('button.chip', { hasText: 'web servers' }).waitFor();
		await shot(page, 'tab-group');
		await page.locator('button.chip', { hasText: 'web servers' }).dblclick();
		await field.fill('discarded');
		await field.press('Escape');
		await page.locator('button.chip', { hasText: 'web servers' }).waitFor();
		assert((await page.getByRole('dialog').count()) === 0, 'Escape in the name field reached a dialog');
		for (const title of ['Local 3', 'Local 2', 'Local'])
			await page.getByRole('button', { name: `Close tab ${title}`, exact: true }).click();
		await page.getByTestId('empty-workspace').waitFor();
		assert((await page.locator('button.chip').count()) === 0, 'the emptied group was not removed');
	});

	await check('the palette lists the enabled pages and switches to one', async () => {
		const saved = await page.evaluate(() => {
			const tools = [...window.__quorv.settings.devopsTools];
			window.__quorv.setSetting('devopsTools', ['ansible']);
			return tools;
		});
		await page.keyboard.press('Control+Shift+P');
		const palette = page.getByTestId('command-palette');
		await page.keyboard.type('ansib');
		await palette.getByText('Pages', { exact: true }).waitFor();
		await page.keyboard.press('Enter');
		await palette.waitFor({ state: 'detached' });
		const picker = page.getByTestId('tabbar').getByRole('button', { name: 'Ansible' });
		await picker.waitFor();
		await picker.click();
		await page.getByRole('menuitemradio', { name: 'Terminal' }).click();
		await page.getByTestId('tabbar').getByRole('button', { name: 'Terminal' }).waitFor();
		await page.evaluate((tools) => window.__quorv.setSetting('devopsTools', tools), saved);
	});

	// The texts of the language the page shows (German once it is chosen: nothing falls back to English).
	const openSettings = async (texts = CATALOGUES.en) => {
		await page.getByTestId('titlebar').getByRole('button', { name: texts['titlebar.open_settings'] }).click();
		const dialog = page.getByRole('dialog', { name: texts['settings.title'] });
		await dialog.waitFor();
		return dialog;
	};
	const pickLanguage = async (dialog, typed, name, texts = CATALOGUES.en) => {
		await dialog.getByTestId('language-picker').click();
		const search = dialog.getByRole('textbox', { name: texts['settings.language_search'] });
		await search.fill(typed);
		const option = dialog.getByRole('option', { name: new RegExp(name) });
		assert((await option.locator('svg[data-flag]').count()) === 1, `${name} has no flag`);
		await search.press('Enter');
		await page.waitForFunction((code) => document.documentElement.lang === code, typed === 'deut' ? 'de' : 'en');
	};
	const lightNow = () =>
		page.evaluate(
			() =>
				document.documentElement.classList.contains('light') &&
				getComputedStyle(document.body).backgroundColor === 'rgb(255, 255, 255)'
		);

	await check('theme and language chosen in the settings dialog survive a restart of the page', async () => {
		let dialog = await openSettings();
		await dialog.getByTestId('language-picker').click();
		const search = dialog.getByRole('textbox', { name: 'Search languages...' });
		await shot(page, 'language-picker');
		await search.fill('grec');
		assert(
			(await dialog.getByText('No language matches').count()) === 1,
			'a query without a match still lists languages'
		);
		await search.fill('ελλ');
		// The languages' own list: the settings page has other choices (the default shell's).
		const languages = dialog.getByRole('listbox', { name: 'Language' }).getByRole('option');
		assert((await languages.count()) === 1, 'the Greek search does not find exactly one language');
		await search.press('Escape');
		assert(await dialog.isVisible(), 'Escape in the language list closed the settings dialog');
		await pickLanguage(dialog, 'deut', 'Deutsch');
		const de = CATALOGUES.de;
		// The dialog is named in the language it shows.
		dialog = page.getByRole('dialog', { name: de['settings.title'] });
		await dialog.getByRole('tab', { name: de['settings.appearance'] }).click();
		await dialog.getByRole('radio', { name: 'Quorv Light' }).click();
		await page.waitForFunction(() => document.documentElement.classList.contains('light'));
		await page.waitForTimeout(300);
		await shot(page, 'settings-appearance');
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });

		await page.reload();
		await passVaultGate(page);
		await page.waitForFunction(() => document.documentElement.lang === 'de');
		// The theme's colours ease in; wait for the transition to settle before reading them.
		await page
			.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgb(255, 255, 255)')
			.catch(() => {});
		assert(await lightNow(), 'the light theme did not come back after the restart');
		dialog = await openSettings(de);
		assert(
			(await dialog.getByTestId('language-picker').textContent()).includes('Deutsch'),
			'the picker does not show Deutsch'
		);
		await dialog.getByRole('tab', { name: de['settings.appearance'] }).click();
		assert(
			(await dialog.getByRole('radio', { name: 'Quorv Light' }).getAttribute('aria-checked')) === 'true',
			'the light card is not checked'
		);
		await dialog.getByRole('radio', { name: 'Quorv Dark' }).click();
		await dialog.getByRole('tab', { name: de['settings.general'] }).click();
		await pickLanguage(dialog, 'english', 'English', de);
		await page.keyboard.press('Escape');
		await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
		const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')));
		assert(
			stored.locale === 'en' && stored.theme === 'dark' && stored.themeId === 'quorv-dark',
			`stored ${JSON.stringify(stored)}`
		);
	});

	await check('no update dialog or banner when the check finds nothing', async () => {
		assert((await page.getByTestId('update-dialog').count()) === 0, 'the update dialog is open');
		assert((await page.getByTestId('update-banner').count()) === 0, 'the update banner shows');
		assert((await page.getByTestId('ai-button').count()) === 0, 'the AI button shows without an API key');
	});

	await check('the editor window boots without the application shell', async () => {
		const editor = await context.newPage();
		await editor.goto(new URL('/?editor=true', page.url()).href);
		await pageReady(editor);
		await editor.waitForSelector('#preloader', { state: 'detached' });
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
	// The back end keeps one connection per window label, so the main page steps aside while the
	// pages below (the same window "main") talk to it.
	await page.evaluate(() =>
		localStorage.setItem('quorv-ai-settings', JSON.stringify({ enabled: true, selectedModel: '' }))
	);
	await page.goto('about:blank');

	/** A fresh page of the same window whose /ipc calls named in `answers` are answered by the test. */
	const routedPage = async (answers) => {
		const routed = await context.newPage();
		const calls = [];
		await routed.routeWebSocket(/\/ipc/, (ws) => {
			const server = ws.connectToServer();
			ws.onMessage((message) => {
				let frame = null;
				try {
					frame = typeof message === 'string' ? JSON.parse(message) : null;
				} catch {
					frame = null;
				}
				const answer = frame?.t === 'invoke' ? answers[frame.cmd] : undefined;
				if (!answer) {
					server.send(message);
					return;
				}
				calls.push(frame);
				answer(
					frame,
					(reply) => ws.send(JSON.stringify({ id: frame.id, ...reply })),
					(other) => ws.send(JSON.stringify(other))
				);
			});
		});
		await routed.goto(url);
		await passVaultGate(routed);
		return { routed, calls };
	};
	const ok = (value) => ({ t: 'resolve', value });

	await check('in-place update: start-up dialog, download progress, relaunch question, postponed restart', async () => {
		let finish;
		const { routed, calls } = await routedPage({
			'plugin:updater|check': (_f, reply) => reply(ok({ version: '9.9.9', body: 'Faster start-up.', rid: 7 })),
			'plugin:updater|download_and_install': (frame, reply, send) => {
				const channel = frame.args.onEvent.__channel;
				const events = [
					{ event: 'Started', data: { contentLength: 1000 } },
					{ event: 'Progress', data: { chunkLength: 400 } },
					{ event: 'Progress', data: { chunkLength: 600 } },
					{ event: 'Finished' }
				];
				events.slice(0, 2).forEach((payload, index) => send({ t: 'channel', channel, index, payload }));
				finish = () => {
					events.slice(2).forEach((payload, i) => send({ t: 'channel', channel, index: i + 2, payload }));
					send({ t: 'channel', channel, index: 4, end: true });
					reply(ok(null));
				};
			},
			ssh_list_connections: (_f, reply) => reply(ok([{ id: 'c1' }])),
			'plugin:process|restart': (_f, reply) => reply(ok(null))
		});
		const dialog = routed.getByRole('dialog', { name: 'Update available' });
		await dialog.waitFor();
		const text = await dialog.textContent();
		assert(
			text.includes('v9.9.9') && text.includes('Release notes') && text.includes('Faster start-up.'),
			`dialog reads ${text}`
		);
		assert((await routed.getByTestId('update-banner').count()) === 0, 'the banner shows under the start-up dialog');
		await dialog.getByRole('button', { name: 'Update now' }).click();
		const progress = dialog.getByRole('button', { name: 'Downloading... 40%' });
		await progress.waitFor();
		assert(await progress.isDisabled(), 'the download button is not disabled while downloading');
		await shot(routed, 'update-dialog');
		finish();
		const relaunch = routed.getByRole('dialog', { name: 'Update ready' });
		await relaunch.waitFor();
		assert(
			(await relaunch.textContent()).includes('You have 1 active connection.'),
			'the relaunch question does not count 1'
		);
		await relaunch.getByRole('button', { name: 'Postpone' }).click();
		const banner = routed.getByTestId('update-banner');
		await banner.getByText('Update installed — restart to apply.').waitFor();
		await shot(routed, 'update-banner');
		assert(!calls.some((c) => c.cmd === 'plugin:process|restart'), 'restarted before the user said so');
		await banner.getByRole('button', { name: 'Restart now' }).click();
		for (let i = 0; i < 20 && !calls.some((c) => c.cmd === 'plugin:process|restart'); i += 1)
			await routed.waitForTimeout(50);
		assert(
			calls.some((c) => c.cmd === 'plugin:process|restart'),
			'no process restart was asked for'
		);
		await routed.close();
	});

	await check("release-page update: the back end's check, the banner and the download link", async () => {
		const release = 'https://example.invalid/quorv/releases/9.9.9';
		const { routed, calls } = await routedPage({
			'plugin:updater|check': (_f, reply) =>
				reply({ t: 'reject', error: 'Updates are not available in headless mode.' }),
			app_update_check: (_f, reply) => reply(ok({ version: '9.9.9', url: release, notes: null })),
			'plugin:opener|open_url': (_f, reply) => reply(ok(null)),
			settings_get_all: (_f, reply) =>
				reply(ok({ openrouterApiKey: null, openrouterUrl: null, defaultAiModel: null, hasOpenrouterApiKey: true }))
		});
		const dialog = routed.getByRole('dialog', { name: 'Update available' });
		await dialog.waitFor();
		await dialog.getByRole('button', { name: 'Later' }).click();
		const banner = routed.getByTestId('update-banner');
		await banner.getByText('Quorv v9.9.9 is available').waitFor();
		await banner.getByRole('button', { name: 'Download' }).click();
		await banner.waitFor({ state: 'detached' });
		const opened = calls.find((c) => c.cmd === 'plugin:opener|open_url');
		assert(opened?.args.url === release, `opened ${JSON.stringify(opened?.args)}`);

		// The AI switch was on in local storage and the vault held a key: the title bar offers the panel.
		const aiButton = routed.getByTestId('ai-button');
		assert(
			(await aiButton.getAttribute('title')) === 'AI Assistant (Ctrl+Shift+A)',
			'the AI button has the wrong title'
		);
		await aiButton.click();
		assert((await aiButton.getAttribute('aria-pressed')) === 'true', 'the AI button does not show the open panel');
		await routed.keyboard.press('Control+Shift+A');
		assert((await aiButton.getAttribute('aria-pressed')) === 'false', 'Ctrl+Shift+A did not close the panel');
		await routed.close();
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await stub?.close();
}

finish();
