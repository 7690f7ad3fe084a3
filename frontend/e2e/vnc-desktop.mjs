// A saved VNC session against the real back end (QUORV_COMMAND) and a real Xvnc at
// 127.0.0.1:QUORV_E2E_VNC_PORT (display QUORV_E2E_VNC_DISPLAY, VNC password QUORV_E2E_VNC_PASSWORD)
// whose root window shows four blocks (tests/e2e/frontend_vnc_desktop.sh): the session's stored
// password logs in, the desktop tab shows the blocks, typed keys, a click and the wheel reach an X
// client on that display, a key held while the view loses the focus is released there, a
// clipboard text goes both ways through the browser's clipboard, a disconnect shows the ended overlay, a wrong password shows the failure (and no "Connected to"
// notice), and closing a tab ends its connection at the server.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { addedTexts, BLOCKS, DESKTOP, desktopChecks, near, shownPixels } from './desktop-blocks.mjs';
import { assert, launch, shot, SLOW_MS, tempFolder, until } from './harness.mjs';

const PORT = Number(process.env.QUORV_E2E_VNC_PORT);
const PASSWORD = process.env.QUORV_E2E_VNC_PASSWORD;
const DISPLAY = process.env.QUORV_E2E_VNC_DISPLAY;
const DIR = process.env.QUORV_E2E_VNC_DIR;
assert(PORT && PASSWORD && DISPLAY && DIR, 'the VNC server is described in QUORV_E2E_VNC_*');
const X = { ...process.env, DISPLAY };

let page;
const { check, finish, broke } = desktopChecks('vnc-desktop', () => page);

/** The connections Xvnc has seen end, from its log. */
const closedAtServer = () => (readFileSync(join(DIR, 'xvnc.log'), 'utf8').match(/Connections: closed/g) ?? []).length;

const backend = await startBackend();
let context;
let xev;
try {
	const launched = await launch(tempFolder('quorv-e2e-vnc-'), {
		viewport: { width: 1100, height: 800 }
	});
	context = launched.context;
	page = launched.page;
	const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [cmd, args]);
	await page.goto(backend.url());
	await passVaultGate(page);

	const view = page.getByTestId('remote-desktop');
	const canvas = page.getByTestId('desktop-canvas');
	const vncTab = () =>
		page.evaluate(() => {
			const t = window.__quorv.tabStore.tabs.find((x) => x.type === 'vnc');
			return t && { id: t.id, title: t.title, params: JSON.parse(JSON.stringify(t.vncConnectParams)) };
		});
	const { record: recordTexts, added } = addedTexts(page);
	const connectRow = (name) =>
		page
			.getByTestId('session-row')
			.filter({ hasText: name })
			.getByRole('button', { name: `Connect to ${name}` })
			.click();

	await check('a saved VNC session with a stored password opens its desktop tab', async () => {
		for (const [name, password] of [
			['xvnc desk', PASSWORD],
			['xvnc wrong', 'not it']
		]) {
			await invoke('session_create', {
				name,
				host: '127.0.0.1',
				port: PORT,
				username: '',
				kind: 'vnc',
				authMethod: { type: 'Password', password },
				tags: []
			});
		}
		await page.reload();
		await passVaultGate(page);
		await recordTexts();
		await connectRow('xvnc desk');
		await view.waitFor();
		const tab = await vncTab();
		assert(tab, 'no VNC tab');
		assert(tab.title === '127.0.0.1', `title ${tab.title}`);
		assert(
			tab.params.id === tab.id && tab.params.port === PORT && tab.params.host === '127.0.0.1',
			JSON.stringify(tab.params)
		);
		assert((await view.getAttribute('data-protocol')) === 'vnc', 'the view does not speak VNC');
		assert(!(await page.getByText('not available in this build').count()), 'a "not available" notice shows');
	});

	await check('the desktop shows the pattern drawn on the server display', async () => {
		await until(
			async () => (await view.getAttribute('data-state')) !== 'connecting',
			SLOW_MS,
			'the session to connect'
		);
		const state = await view.getAttribute('data-state');
		assert(
			state === 'connected',
			`state ${state}: ${await page
				.getByTestId('desktop-overlay')
				.textContent()
				.catch(() => '')}`
		);
		const seen = await until(
			async () => {
				const shown = await shownPixels(
					canvas,
					BLOCKS.map((b) => b.at)
				);
				return BLOCKS.every((b, i) => near(shown.rgb[i], b.rgb, 4)) ? shown : null;
			},
			SLOW_MS,
			'the pattern on the canvas'
		).catch(async (error) => {
			const shown = await shownPixels(
				canvas,
				BLOCKS.map((b) => b.at)
			);
			throw new Error(`${error.message}: ${JSON.stringify(shown)}`);
		});
		assert(seen.width === DESKTOP.width && seen.height === DESKTOP.height, `canvas shown ${seen.width}x${seen.height}`);
		assert((await added()).includes('Connected to xvnc desk'), 'no "Connected to" notice');
		await shot(page, 'vnc-desktop-pattern');
	});

	const log = join(DIR, 'xev.log');
	const xevSaw = () => readFileSync(log, 'utf8');

	await check('typed keys, a click and the wheel reach an X client on the server display', async () => {
		xev = spawn('sh', ['-c', `exec stdbuf -oL xev -geometry 300x200+0+0 -event keyboard -event button >"${log}"`], {
			env: X,
			stdio: 'ignore'
		});
		await until(
			() => {
				try {
					execFileSync('xwininfo', ['-name', 'Event Tester'], { env: X, stdio: 'ignore' });
					return true;
				} catch {
					return false;
				}
			},
			SLOW_MS,
			'the xev window'
		);
		// The client's window shows on the desktop (it is mapped) before it is clicked.
		await until(
			async () => {
				const shown = await shownPixels(canvas, [
					[150, 100],
					[400, 100]
				]);
				return !near(shown.rgb[0], [220, 40, 40], 4) && near(shown.rgb[1], [40, 200, 60], 4);
			},
			SLOW_MS,
			'the xev window on the canvas'
		);
		const box = await canvas.boundingBox();
		// Without a window manager the keyboard focus follows the pointer: it goes into the client.
		await page.mouse.move(box.x + (100 * box.width) / DESKTOP.width, box.y + (80 * box.height) / DESKTOP.height);
		await page.mouse.click(box.x + (120 * box.width) / DESKTOP.width, box.y + (90 * box.height) / DESKTOP.height);
		await page.keyboard.type('quorv');
		await page.keyboard.press('Enter');
		const names = ['q', 'u', 'o', 'r', 'v', 'Return'];
		const keysOf = (t, kind) =>
			[...t.matchAll(new RegExp(`${kind} event[\\s\\S]*?\\(keysym 0x[0-9a-f]+, (\\w+)\\)`, 'g'))].map((m) => m[1]);
		const text = await until(
			() => {
				const t = xevSaw();
				const released = keysOf(t, 'KeyRelease');
				return keysOf(t, 'KeyPress').join('').includes('quorvReturn') && names.every((k) => released.includes(k))
					? t
					: null;
			},
			SLOW_MS,
			'the keys pressed in order and released in the xev log'
		).catch(() => {
			throw new Error(`xev saw: ${xevSaw().slice(-1500)}`);
		});
		assert(/ButtonPress event[\s\S]*?button 1,/.test(text), 'the click did not reach the client');

		// The wheel upwards is button 4 on the server, downwards button 5.
		await page.mouse.wheel(0, -100);
		await until(() => /ButtonPress event[\s\S]*?button 4,/.test(xevSaw()), SLOW_MS, 'the wheel up (button 4)');
		await page.mouse.wheel(0, 100);
		await until(() => /ButtonPress event[\s\S]*?button 5,/.test(xevSaw()), SLOW_MS, 'the wheel down (button 5)');
		await shot(page, 'vnc-desktop-typed');
	});

	await check('a key held while the view loses the focus is released on the server', async () => {
		const before = xevSaw().length;
		await canvas.focus();
		await page.keyboard.down('Shift');
		await until(() => /KeyPress event[\s\S]*?Shift_L/.test(xevSaw().slice(before)), SLOW_MS, 'Shift pressed');
		assert(!/KeyRelease event[\s\S]*?Shift_L/.test(xevSaw().slice(before)), 'Shift released before the blur');
		await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : null));
		await until(() => /KeyRelease event[\s\S]*?Shift_L/.test(xevSaw().slice(before)), SLOW_MS, 'Shift released').catch(
			() => {
				throw new Error(`xev saw: ${xevSaw().slice(before).slice(-1500)}`);
			}
		);
		await page.keyboard.up('Shift');
	});

	await check('in a browser page the clipboard goes both ways through the browser', async () => {
		await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(backend.url()).origin });
		await page.bringToFront();
		await canvas.focus();
		// Copied on the server: it comes to the browser's clipboard.
		execFileSync('sh', ['-c', 'printf %s "copied on the server" | xclip -selection clipboard -i'], {
			env: X,
			stdio: 'ignore'
		});
		await until(
			async () =>
				(await page.evaluate(() => navigator.clipboard.readText().catch(() => ''))) === 'copied on the server',
			SLOW_MS,
			"the server's copy on the browser's clipboard"
		);
		// Copied in the browser: the desktop takes it when the user turns to it.
		await page.evaluate(() => navigator.clipboard.writeText('copied in the browser'));
		await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : null));
		await canvas.focus();
		const serverClipboard = () => {
			try {
				return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: X, timeout: 5000 }).toString();
			} catch {
				return '';
			}
		};
		await until(
			() => serverClipboard() === 'copied in the browser' || null,
			SLOW_MS,
			"the browser's copy on the server"
		).catch(() => {
			throw new Error(`the server's clipboard holds: ${serverClipboard()}`);
		});
	});

	await check('a disconnect shows the ended overlay', async () => {
		const closed = closedAtServer();
		const { id } = await vncTab();
		await invoke('vnc_disconnect', { id });
		await until(async () => (await view.getAttribute('data-state')) === 'closed', SLOW_MS, 'the closed state');
		const overlay = page.getByTestId('desktop-overlay');
		await overlay.waitFor();
		const words = (await overlay.textContent()).replace(/\s+/g, ' ');
		assert(words.includes('The session has ended.'), words);
		await until(() => closedAtServer() > closed, SLOW_MS, 'the server to see the client go');
		await shot(page, 'vnc-desktop-closed');
		await page.getByRole('button', { name: 'Close tab 127.0.0.1' }).click();
		await until(async () => !(await vncTab()), 'the tab to close');
	});

	await check('a wrong stored password shows the failure', async () => {
		await connectRow('xvnc wrong');
		await view.waitFor();
		await until(async () => (await view.getAttribute('data-state')) === 'error', SLOW_MS, 'the error state');
		const words = (await page.getByTestId('desktop-overlay').textContent()).replace(/\s+/g, ' ');
		assert(words.includes('The session failed.') && words.includes('Wrong VNC password'), words);
		// The notice waits for the connection; a refused password is not reported as connected.
		assert(!(await added()).includes('Connected to xvnc wrong'), 'a refused session was said to be connected');
		await shot(page, 'vnc-desktop-wrong-password');
		await page.getByRole('button', { name: 'Close tab 127.0.0.1' }).click();
		await until(async () => !(await vncTab()), 'the tab to close');
	});

	await check('closing a connected tab ends its connection at the server', async () => {
		await connectRow('xvnc desk');
		await view.waitFor();
		await until(async () => (await view.getAttribute('data-state')) === 'connected', SLOW_MS, 'the session to connect');
		const closed = closedAtServer();
		await page.getByRole('button', { name: 'Close tab 127.0.0.1' }).click();
		await until(() => closedAtServer() > closed, SLOW_MS, 'the server to see the client go').catch(() => {
			throw new Error(`Xvnc log: ${readFileSync(join(DIR, 'xvnc.log'), 'utf8').slice(-1500)}`);
		});
	});
} catch (error) {
	broke(error);
} finally {
	xev?.kill('SIGTERM');
	await context?.close().catch(() => {});
	await backend.close();
}
finish();
