// A saved RDP session against the real back end (QUORV_COMMAND) and a real freerdp-shadow-cli at
// 127.0.0.1:QUORV_E2E_RDP_PORT sharing the X display QUORV_E2E_RDP_DISPLAY, whose root window
// shows four blocks (tests/e2e/frontend_rdp_desktop.sh): the session's stored password logs in
// (NLA), the certificate question is answered in the page (the tab and the status bar say
// "Connecting…", and nothing says "Connected to", until it is answered and the desktop shows; the
// status bar then names the tab), the desktop tab shows the blocks, typed text reaches an X client
// on that display, a disconnect shows the ended overlay, and, with no sound server for the back
// end, the page is told once that the session's sound is not played.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { addedTexts, BLOCKS, DESKTOP, desktopChecks, near, shownPixels } from './desktop-blocks.mjs';
import { assert, launch, shot, SLOW_MS, tempFolder, until } from './harness.mjs';

const PORT = Number(process.env.QUORV_E2E_RDP_PORT);
const USER = process.env.QUORV_E2E_RDP_USER;
const PASSWORD = process.env.QUORV_E2E_RDP_PASSWORD;
const DISPLAY = process.env.QUORV_E2E_RDP_DISPLAY;
const DIR = process.env.QUORV_E2E_RDP_DIR;
assert(PORT && USER && PASSWORD && DISPLAY && DIR, 'the shadow server is described in QUORV_E2E_RDP_*');

let page;
const { check, finish, broke } = desktopChecks('rdp-desktop', () => page);

const backend = await startBackend();
let context;
let xev;
try {
	const launched = await launch(tempFolder('quorv-e2e-rdp-'), {
		viewport: { width: 1100, height: 800 }
	});
	context = launched.context;
	page = launched.page;
	const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [cmd, args]);
	await page.goto(backend.url());
	await passVaultGate(page);

	const view = page.getByTestId('remote-desktop');
	const canvas = page.getByTestId('desktop-canvas');
	const { record: recordTexts, added } = addedTexts(page);
	const statusBar = async () => ((await page.getByTestId('statusbar').textContent()) ?? '').replace(/\s+/g, ' ');

	await check('a saved RDP session with a stored password opens its desktop tab', async () => {
		await invoke('session_create', {
			name: 'shadow desk',
			host: '127.0.0.1',
			port: PORT,
			username: USER,
			kind: 'rdp',
			authMethod: { type: 'Password', password: PASSWORD },
			tags: []
		});
		await page.reload();
		await passVaultGate(page);
		await recordTexts();
		await page
			.getByTestId('session-row')
			.filter({ hasText: 'shadow desk' })
			.getByRole('button', { name: 'Connect to shadow desk' })
			.click();
		await view.waitFor();
		const tab = await page.evaluate(() => {
			const t = window.__quorv.tabStore.tabs.find((x) => x.type === 'rdp');
			return t && { id: t.id, title: t.title, params: JSON.parse(JSON.stringify(t.rdpConnectParams)) };
		});
		assert(tab, 'no RDP tab');
		assert(tab.title === `${USER}@127.0.0.1`, `title ${tab.title}`);
		assert(tab.params.id === tab.id && tab.params.port === PORT, JSON.stringify(tab.params));
		assert(!(await page.getByText('not available in this build').count()), 'a "not available" notice shows');
	});

	await check(
		'the certificate question is answered, the desktop says why its sound is not played and shows the pattern',
		async () => {
			const accept = page.getByTestId('hostkey-accept');
			let asked = false;
			await until(
				async () => {
					if (await accept.isVisible().catch(() => false)) {
						if (!asked) {
							// The question is open: the tab still connects and nothing says it is connected.
							const overlay = (await page.getByTestId('desktop-overlay').textContent()) ?? '';
							assert(overlay.includes('Connecting…'), `the overlay reads ${overlay} beside the question`);
							assert(
								!(await added()).includes('Connected to shadow desk'),
								'"Connected to shadow desk" shows beside the open certificate question'
							);
							const bar = await statusBar();
							assert(bar.includes('Connecting…'), `the status bar reads "${bar}" beside the question`);
							await shot(page, 'rdp-desktop-question');
						}
						asked = true;
						await accept.click().catch(() => {});
					}
					return (await view.getAttribute('data-state')) !== 'connecting';
				},
				SLOW_MS,
				'the session to connect'
			);
			assert(asked, 'the self-signed certificate was not asked about');
			assert((await view.getAttribute('data-state')) === 'connected', `state ${await view.getAttribute('data-state')}`);
			// The back end has no sound server: the connected session says once why its sound is not
			// played (a notice that stays for a while, so it is looked for at once).
			const notice = page.getByText(
				/^Sound is not played: no sound server is reachable on this computer \(PulseAudio: .+; ALSA: .+\)$/
			);
			await notice.first().waitFor({ timeout: SLOW_MS });
			assert((await notice.count()) === 1, `${await notice.count()} sound notices`);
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
			assert(
				seen.width === DESKTOP.width && seen.height === DESKTOP.height,
				`canvas shown ${seen.width}x${seen.height}`
			);
			// With the question answered and the desktop shown, the session says it is connected, once.
			await until(
				async () => (await added()).includes('Connected to shadow desk'),
				'the "Connected to shadow desk" notice'
			);
			assert(!(await page.getByTestId('desktop-overlay').count()), 'an overlay still covers the shown desktop');
			// The status bar names the desktop tab in front as it names an SSH tab.
			const bar = await statusBar();
			assert(bar.includes(`Connected to ${USER}@127.0.0.1`), `the status bar reads "${bar}"`);
			await shot(page, 'rdp-desktop-pattern');
		}
	);

	await check('typed text reaches an X client on the server display', async () => {
		const log = join(DIR, 'xev.log');
		xev = spawn('sh', ['-c', `exec stdbuf -oL xev -geometry 300x200+0+0 -event keyboard -event button >"${log}"`], {
			env: { ...process.env, DISPLAY },
			stdio: 'ignore'
		});
		await until(
			() => {
				try {
					execFileSync('xwininfo', ['-name', 'Event Tester'], { env: { ...process.env, DISPLAY }, stdio: 'ignore' });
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
				const shown = await shownPixels(canvas, [[150, 100]]);
				return !near(shown.rgb[0], [220, 40, 40], 4);
			},
			SLOW_MS,
			'the xev window on the canvas'
		);
		const box = await canvas.boundingBox();
		await page.mouse.move(box.x + (100 * box.width) / DESKTOP.width, box.y + (80 * box.height) / DESKTOP.height);
		// A click inside the X client's window: the canvas takes the keys, the pointer gives the client the focus.
		await page.mouse.click(box.x + (120 * box.width) / DESKTOP.width, box.y + (90 * box.height) / DESKTOP.height);
		await page.keyboard.type('quorv');
		const keysyms = ['0x71, q', '0x75, u', '0x6f, o', '0x72, r', '0x76, v'];
		const text = await until(
			() => {
				const t = readFileSync(log, 'utf8');
				return keysyms.every((k) => t.includes(`(keysym ${k})`)) && t.includes('KeyRelease') ? t : null;
			},
			SLOW_MS,
			'the keys in the xev log'
		).catch(() => {
			throw new Error(`xev saw: ${readFileSync(log, 'utf8').slice(-1500)}`);
		});
		assert(text.includes('ButtonPress'), 'the click did not reach the client');
		const pressed = [...text.matchAll(/KeyPress event[\s\S]*?\(keysym 0x[0-9a-f]+, (\w+)\)/g)]
			.map((m) => m[1])
			.join('');
		assert(pressed.includes('quorv'), `pressed in order: ${pressed}`);
		await shot(page, 'rdp-desktop-typed');
	});

	await check('a disconnect shows the ended overlay', async () => {
		const id = await page.evaluate(() => window.__quorv.tabStore.tabs.find((x) => x.type === 'rdp')?.id);
		await invoke('rdp_disconnect', { id });
		await until(async () => (await view.getAttribute('data-state')) === 'closed', SLOW_MS, 'the closed state');
		const overlay = page.getByTestId('desktop-overlay');
		await overlay.waitFor();
		const words = (await overlay.textContent()).replace(/\s+/g, ' ');
		assert(words.includes('The session has ended.'), words);
		await shot(page, 'rdp-desktop-closed');
	});
} catch (error) {
	broke(error);
} finally {
	xev?.kill('SIGTERM');
	await context?.close().catch(() => {});
	await backend.close();
}
finish();
