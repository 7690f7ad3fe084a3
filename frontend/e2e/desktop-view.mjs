// The remote desktop view as a component in headless Chromium: the page's /ipc socket goes to the
// back end (QUORV_COMMAND, QUORV_URL or the stub), and the test answers the rdp_* and vnc_*
// commands itself, streaming binary frame messages to the view's channel like the back end does.
// Checks: the "not available" placeholder while the back end has no sessions; pixels of streamed
// rectangles on screen through WebGL and through the 2D fallback; one acknowledgement per
// message, malformed ones included; the remote pointer image; mouse and keyboard commands (RDP
// scancodes, VNC keysyms), key releases when the view loses the focus; the RDP resize after the
// hold-back and none for VNC; full screen and its bar; the closed and error overlays.
// Prints `N passed, M failed`; exits 1 on a failure.
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, FLAGS, launch, shot, SHOT_DIR, tempFolder, until } from './harness.mjs';

let currentPage = null;
const { check, finish } = checks({
	onFail: (results) =>
		currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-desktop-fail-${results.length}.png`) }).catch(() => {})
});

// Frame messages as the back end writes them: a tag byte, u16 little-endian fields, RGBA pixels.
function record(tag, fields, pixels = null) {
	const head = Buffer.alloc(1 + fields.length * 2);
	head[0] = tag;
	fields.forEach((f, i) => head.writeUInt16LE(f, 1 + i * 2));
	return pixels ? Buffer.concat([head, pixels]) : head;
}
function solid(width, height, [r, g, b, a = 255]) {
	const out = Buffer.alloc(width * height * 4);
	for (let i = 0; i < out.length; i += 4) out.set([r, g, b, a], i);
	return out;
}
/** A whole desktop: left half red, right half blue. */
function halves(width, height) {
	const out = Buffer.alloc(width * height * 4);
	for (let y = 0; y < height; y++)
		for (let x = 0; x < width; x++) out.set(x < width / 2 ? [255, 0, 0, 255] : [0, 0, 255, 255], (y * width + x) * 4);
	return out;
}
const binaryFrame = (channel, index, bytes) => {
	const head = Buffer.alloc(8);
	head.writeUInt32LE(channel, 0);
	head.writeUInt32LE(index, 4);
	return Buffer.concat([head, bytes]);
};

/**
 * A page whose rdp_* and vnc_* calls the test answers: `session.calls` records them, `frame()`
 * streams a message to the view's channel, `status()` sends its status event.
 */
async function desktopPage(context, url, { connect = 'ok' } = {}) {
	const page = await context.newPage();
	const session = {
		calls: [],
		channel: null,
		index: 0,
		ws: null,
		id: null,
		protocol: null,
		passedConnect: null,
		backendAnswer: null,
		frame(bytes) {
			session.ws.send(binaryFrame(session.channel, session.index++, bytes));
		},
		status(payload) {
			session.ws.send(JSON.stringify({ t: 'event', event: `${session.protocol}-status-${session.id}`, payload }));
		},
		named: (cmd) => session.calls.filter((c) => c.cmd === cmd)
	};
	await page.routeWebSocket(/\/ipc/, (ws) => {
		const server = ws.connectToServer();
		session.ws = ws;
		// The back end's answers, with the rejection of a connect it was left to answer.
		server.onMessage((message) => {
			if (typeof message === 'string' && session.passedConnect !== null) {
				try {
					const frame = JSON.parse(message);
					if (frame.id === session.passedConnect) session.backendAnswer = frame;
				} catch {
					// Not a frame this test reads.
				}
			}
			ws.send(message);
		});
		ws.onMessage((message) => {
			let frame;
			try {
				frame = typeof message === 'string' ? JSON.parse(message) : null;
			} catch {
				frame = null;
			}
			if (frame?.t !== 'invoke' || !/^(rdp|vnc)_/.test(frame.cmd)) {
				server.send(message);
				return;
			}
			session.calls.push({ cmd: frame.cmd, args: frame.args });
			if (frame.cmd.endsWith('_connect')) {
				if (connect === 'backend') {
					session.passedConnect = frame.id;
					server.send(message);
					return;
				}
				// The first connect of the page is the session under test.
				if (session.channel === null) {
					session.channel = frame.args.onFrame.__channel;
					session.protocol = frame.cmd.slice(0, 3);
				}
			}
			ws.send(JSON.stringify({ t: 'resolve', id: frame.id, value: null }));
		});
	});
	await page.goto(url);
	await passVaultGate(page);
	return { page, session };
}

/** Opens a remote-desktop tab in `page` and answers with its id. */
const openDesktop = (page, type, params) =>
	page.evaluate(
		([t, p]) => {
			const key = t === 'rdp' ? 'rdpConnectParams' : 'vncConnectParams';
			return window.__quorv.tabStore.openTab(t, { title: `${t} test`, [key]: p });
		},
		[type, params]
	);

/** The colour on screen at fractions of the canvas's box, read from a screenshot of the canvas. */
async function screenColours(page, points) {
	const canvas = page.getByTestId('desktop-canvas');
	const png = (await canvas.screenshot({ path: join(SHOT_DIR, 'quorv-desktop-canvas.png') })).toString('base64');
	return page.evaluate(
		async ([data, pts]) => {
			const blob = await (await fetch(`data:image/png;base64,${data}`)).blob();
			const bitmap = await createImageBitmap(blob);
			const scratch = new OffscreenCanvas(bitmap.width, bitmap.height);
			const ctx = scratch.getContext('2d');
			ctx.drawImage(bitmap, 0, 0);
			return pts.map(([fx, fy]) => {
				const x = Math.min(bitmap.width - 1, Math.floor(fx * bitmap.width));
				const y = Math.min(bitmap.height - 1, Math.floor(fy * bitmap.height));
				return Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
			});
		},
		[png, points]
	);
}
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 8);

const backend = await startBackend();
const profile = tempFolder('quorv-e2e-desktop-');
let context;
let touchProfile = null;
try {
	// SwiftShader gives headless Chromium its WebGL; the 2D check switches WebGL off in the settings.
	// The page itself is composited in software: composited with SwiftShader too, every frame of the
	// page cost the GPU process a software GL pass (about 40-70 CPU s over this check, against 5).
	const launched = await launch(profile, {
		args: [
			...FLAGS.filter((f) => f !== '--disable-gpu'),
			'--use-angle=swiftshader',
			'--enable-unsafe-swiftshader',
			'--disable-gpu-compositing'
		],
		viewport: { width: 1100, height: 720 }
	});
	context = launched.context;
	const url = backend.url();
	const pageErrors = [];

	await check(
		'a connect the back end refuses: "not available" keeps the placeholder, else the error shows',
		async () => {
			const { page, session } = await desktopPage(context, url, { connect: 'backend' });
			currentPage = page;
			page.on('pageerror', (e) => pageErrors.push(String(e)));
			// Nothing listens on port 1 of the loopback address.
			await openDesktop(page, 'rdp', { host: '127.0.0.1', port: 1, username: 'ann', password: 'x' });
			await until(() => session.backendAnswer !== null, 90_000, "the back end's answer to rdp_connect");
			const { t, error } = session.backendAnswer;
			const answer = t === 'reject' ? (typeof error === 'string' ? error : error.message) : '';
			if (/is not available in this build yet/.test(answer)) {
				const text = await page.getByTestId('desktop-unavailable').textContent();
				assert(text.includes('Remote desktops are not available in this build yet.'), `the tab reads ${text}`);
			} else {
				// Refused at once, or accepted and failed later through the status event.
				await page.locator('[data-testid="remote-desktop"][data-state="error"]').waitFor({ timeout: 90_000 });
				const text = await page.getByTestId('desktop-overlay').textContent();
				assert(
					text.includes('The session failed.') && text.includes(answer),
					`the overlay reads ${text} for ${answer}`
				);
			}
			await shot(page, 'desktop-unavailable');
			await page.close();
		}
	);

	for (const hardware of [true, false]) {
		const kind = hardware ? 'webgl' : '2d';
		const { page, session } = await desktopPage(context, url);
		currentPage = page;
		page.on('pageerror', (e) => pageErrors.push(String(e)));
		await page.evaluate((on) => {
			window.__quorv.setSetting('rdpHardwareRendering', on);
			// Only SwiftShader draws WebGL here, which the view would leave for the 2D context.
			window.__quorv.desktopRendering.softwareWebGL = on;
		}, hardware);
		const view = page.getByTestId('remote-desktop');
		const canvas = page.getByTestId('desktop-canvas');
		let id;
		let size;

		await check(`${kind}: rdp_connect asks for the view's size in device pixels`, async () => {
			id = await openDesktop(page, 'rdp', {
				host: 'desk.example',
				port: 3389,
				username: 'ann',
				password: 'pw',
				sessionId: 'saved-1'
			});
			await until(() => session.named('rdp_connect').length === 1, 'rdp_connect');
			const { args } = session.named('rdp_connect')[0];
			session.id = id;
			const box = await page.getByTestId('desktop-canvas').evaluate((c) => {
				const s = c.parentElement.getBoundingClientRect();
				return { width: s.width, height: s.height, ratio: window.devicePixelRatio };
			});
			const even = (v) => Math.min(8192, Math.max(200, Math.floor(v * box.ratio) & ~1));
			size = { width: args.params.width, height: args.params.height };
			assert(
				size.width === even(box.width) && size.height === even(box.height),
				`asked ${JSON.stringify(size)} for ${JSON.stringify(box)}`
			);
			assert(args.sessionId === 'saved-1' && !('sessionId' in args.params), 'sessionId is not taken out of params');
			assert(
				args.params.graphicsPipeline === false && args.params.host === 'desk.example',
				JSON.stringify(args.params)
			);
			assert(
				(await view.getAttribute('data-renderer')) === kind,
				`renderer ${await view.getAttribute('data-renderer')}`
			);
			assert((await view.getAttribute('data-state')) === 'connecting', 'not connecting');
			await page.getByTestId('desktop-overlay').getByText('Connecting…').waitFor();
		});

		await check(`${kind}: streamed rectangles reach the screen and each message is acknowledged once`, async () => {
			session.status({ state: 'connected' });
			await until(async () => (await view.getAttribute('data-state')) === 'connected', 'connected');
			session.frame(
				record(2, [0, 0, size.width, size.height, size.width, size.height], halves(size.width, size.height))
			);
			// Two regions in one message, with a pointer position between pointer shape and regions.
			const cursor = solid(8, 8, [255, 255, 0]);
			session.frame(
				Buffer.concat([
					record(4, [8, 8, 40, 2], cursor),
					record(3, [10, 10]),
					record(1, [0, 0, 100, 80, size.width, size.height], solid(100, 80, [0, 255, 0])),
					record(1, [0, size.height - 80, 100, 80, size.width, size.height], solid(100, 80, [255, 255, 255]))
				])
			);
			// A malformed message: a good region, then one of width 0; the good one stands.
			session.frame(
				Buffer.concat([
					record(
						1,
						[Math.floor(size.width / 2) - 50, 200, 100, 100, size.width, size.height],
						solid(100, 100, [0, 0, 0])
					),
					record(1, [0, 0, 0, 5, size.width, size.height])
				])
			);
			session.frame(Buffer.alloc(0));
			await until(() => session.named('rdp_ack').length >= 4, 'four acknowledgements');
			const colours = await screenColours(page, [
				[0.25, 0.5],
				[0.75, 0.5],
				[10 / size.width, 10 / size.height],
				[10 / size.width, 1 - 10 / size.height],
				[0.5, 250 / size.height]
			]);
			const expected = [
				[255, 0, 0],
				[0, 0, 255],
				[0, 255, 0],
				[255, 255, 255],
				[0, 0, 0]
			];
			assert(
				colours.every((c, i) => near(c, expected[i])),
				`screen colours ${JSON.stringify(colours)}`
			);
			assert(
				session.named('rdp_ack').every((c) => c.args.id === id),
				'an ack names another session'
			);
			const css = await canvas.evaluate((c) => c.style.cursor);
			assert(
				/^url\("?data:image\/png;base64,.+\)? 7 2, auto$/.test(css),
				`the cursor is ${css.slice(0, 40)}…${css.slice(-20)}`
			);
			await shot(page, `desktop-${kind}`);
			await page.waitForTimeout(300);
			assert(
				session.named('rdp_ack').length === 4,
				`${session.named('rdp_ack').length} acknowledgements for 4 messages`
			);
		});

		if (!hardware) {
			await page.close();
			continue;
		}

		await check('a larger desktop in a record resizes the canvas before drawing', async () => {
			// Bottom left: toasts may cover the bottom right.
			session.frame(record(1, [0, 1060, 20, 20, 1920, 1080], solid(20, 20, [0, 255, 255])));
			await until(() => session.named('rdp_ack').length >= 5, 'the ack');
			const dims = await canvas.evaluate((c) => [c.width, c.height]);
			assert(dims[0] === 1920 && dims[1] === 1080, `canvas ${dims}`);
			const [corner] = await screenColours(page, [[10 / 1920, 1 - 10 / 1080]]);
			assert(near(corner, [0, 255, 255]), `corner ${corner}`);
			session.frame(
				record(2, [0, 0, size.width, size.height, size.width, size.height], halves(size.width, size.height))
			);
			await until(() => session.named('rdp_ack').length >= 6, 'the ack');
		});

		await check('mouse and keys go out as rdp_mouse, rdp_key and rdp_unicode', async () => {
			const box = await canvas.boundingBox();
			await canvas.evaluate((c) => c.blur());
			session.calls.length = 0;
			await page.mouse.click(box.x + box.width / 4, box.y + box.height / 2);
			await page.mouse.wheel(0, -100);
			await page.keyboard.press('KeyA');
			await page.keyboard.press('ArrowLeft');
			await page.keyboard.down('Shift');
			await page.keyboard.press('KeyB');
			await page.keyboard.up('Shift');
			await until(() => session.named('rdp_key').length >= 8, 'key commands');
			const mouse = session.named('rdp_mouse').filter((c) => c.args.action !== 'move');
			const x = Math.round((box.width / 4) * (size.width / box.width));
			assert(
				mouse[0].args.action === 'down' && mouse[1].args.action === 'up' && Math.abs(mouse[0].args.x - x) <= 1,
				JSON.stringify(mouse)
			);
			assert(mouse[2].args.action === 'wheel' && mouse[2].args.delta === 120, JSON.stringify(mouse[2]));
			const keys = session
				.named('rdp_key')
				.map((c) => `${c.args.scancode}${c.args.extended ? 'e' : ''}${c.args.release ? '^' : 'v'}`);
			assert(keys.join(' ') === '30v 30^ 75ev 75e^ 42v 48v 48^ 42^', `keys ${keys.join(' ')}`);
			assert(session.named('rdp_clipboard_sync').length === 1, 'not one clipboard sync on focus');
		});

		await check('a key held when the view loses the focus is released on the server', async () => {
			session.calls.length = 0;
			await page.keyboard.down('ControlLeft');
			await until(() => session.named('rdp_key').length === 1, 'the press');
			await canvas.evaluate((c) => c.blur());
			await until(() => session.named('rdp_key').length === 2, 'the release');
			const up = session.named('rdp_key')[1].args;
			assert(up.scancode === 29 && up.release === true, JSON.stringify(up));
			await page.keyboard.up('ControlLeft');
			await page.waitForTimeout(200);
			assert(session.named('rdp_key').length === 2, 'the key-up after the release was sent again');
		});

		await check('the view asks for a new size once after the window changed', async () => {
			session.calls.length = 0;
			await page.setViewportSize({ width: 1000, height: 650 });
			await until(() => session.named('rdp_resize').length === 1, 'rdp_resize');
			const { args } = session.named('rdp_resize')[0];
			const box = await canvas.evaluate((c) => c.parentElement.getBoundingClientRect().toJSON());
			assert(
				args.width === (Math.floor(box.width) & ~1) && args.height === (Math.floor(box.height) & ~1),
				`${JSON.stringify(args)} for ${JSON.stringify(box)}`
			);
			await page.waitForTimeout(800);
			assert(session.named('rdp_resize').length === 1, 'more than one rdp_resize');
			// The desktop comes back at the new size.
			size = { width: args.width, height: args.height };
			const acks = session.named('rdp_ack').length;
			session.frame(
				record(2, [0, 0, size.width, size.height, size.width, size.height], halves(size.width, size.height))
			);
			await until(() => session.named('rdp_ack').length === acks + 1, 'the ack');
		});

		await check('switching to another tab and back asks for no new size', async () => {
			session.calls.length = 0;
			const other = await openDesktop(page, 'vnc', { host: '127.0.0.1', port: 5999 });
			await page.waitForTimeout(1000);
			await page.evaluate((desk) => window.__quorv.tabStore.activate(desk), id);
			await page.waitForTimeout(1000);
			await page.evaluate((tab) => window.__quorv.tabStore.closeTab(tab), other);
			await canvas.waitFor({ state: 'visible' });
			assert(session.named('rdp_resize').length === 0, JSON.stringify(session.named('rdp_resize')));
		});

		await check('Ctrl+Alt+Enter enters and leaves full screen', async () => {
			session.calls.length = 0;
			await canvas.focus();
			await page.keyboard.press('Control+Alt+Enter');
			const bar = page.getByTestId('desktop-fullscreen-bar');
			await bar.waitFor();
			assert((await bar.textContent()).includes('ann@desk.example'), await bar.textContent());
			const parent = await view.evaluate((el) => el.parentElement === document.body);
			assert(parent, 'the view is not at the end of the body');
			await shot(page, 'desktop-fullscreen');
			await page.keyboard.press('Control+Alt+Enter');
			await until(() => session.named('rdp_window_fullscreen').length === 2, 'two full-screen calls');
			const ons = session.named('rdp_window_fullscreen').map((c) => c.args.on);
			assert(ons[0] === true && ons[1] === false, JSON.stringify(ons));
			assert(await view.evaluate((el) => el.parentElement !== document.body), 'the view stayed in the body');
			assert(
				session.named('rdp_key').every((c) => c.args.scancode !== 28),
				'the Enter of the full-screen keys reached the server'
			);
			assert(await canvas.evaluate((c) => document.activeElement === c), 'the canvas lost the focus');
		});

		await check('the full-screen button is shown while connected and opens full screen', async () => {
			const button = page.getByTestId('desktop-fullscreen');
			await button.waitFor();
			session.calls.length = 0;
			await button.click();
			await until(() => session.named('rdp_window_fullscreen').length === 1, 'full screen');
			await page.getByRole('button', { name: 'Leave full screen' }).click();
			await until(() => session.named('rdp_window_fullscreen').length === 2, 'leaving');
		});

		await check('dragging the full-screen button keeps its place and does not enter full screen', async () => {
			const button = page.getByTestId('desktop-fullscreen');
			try {
				// Back from full screen the button is drawn again, first from the sizes measured before,
				// and moves to its place once the view has measured its box and the button again; a
				// frame can take longer than a poll on a busy machine. The press waits until the button
				// sits at its default place (the top right corner) of the area as it is now, twice in a
				// row.
				let last = null;
				const placed = await until(async () => {
					const now = await canvas.evaluate((c) => {
						const b = document.querySelector('[data-testid="desktop-fullscreen"]');
						return (
							b && { box: b.getBoundingClientRect().toJSON(), area: c.parentElement.getBoundingClientRect().toJSON() }
						);
					});
					const atPlace =
						now &&
						Math.abs(now.box.right - (now.area.right - 8)) < 1.5 &&
						Math.abs(now.box.top - (now.area.top + 8)) < 1.5;
					const still = atPlace && last && ['x', 'y', 'width', 'height'].every((k) => now.box[k] === last.box[k]);
					last = atPlace ? now : null;
					return still ? now : null;
				}, 'the button at its place');
				const { box: from, area } = placed;
				session.calls.length = 0;
				const press = { x: from.x + from.width / 2, y: from.y + from.height / 2 };
				// What the press lands on, for the failure's message.
				const under = await page.evaluate(({ x, y }) => {
					const e = document.elementFromPoint(x, y);
					return e ? (e.dataset.testid ?? `${e.tagName.toLowerCase()}.${e.className}`) : null;
				}, press);
				await page.mouse.move(press.x, press.y);
				await page.mouse.down();
				await page.mouse.move(press.x - 2, press.y + 1);
				await page.mouse.move(area.left + 5, area.bottom - 5, { steps: 5 });
				await page.mouse.up();
				const at = await page.evaluate(() => window.__quorv.settings.rdpFullscreenButtonAt);
				const to = await button.boundingBox();
				assert(
					at && at.x === 0 && at.y === 1,
					`saved ${JSON.stringify(at)}; pressed on ${under} at ${JSON.stringify(press)}, ` +
						`the button now ${JSON.stringify(to)} in ${JSON.stringify(area)}`
				);
				assert(
					Math.abs(to.x - (area.left + 8)) < 1.5 && Math.abs(to.y + to.height - (area.bottom - 8)) < 1.5,
					`button ${JSON.stringify(to)} in ${JSON.stringify(area)}`
				);
				await page.waitForTimeout(300);
				assert(session.named('rdp_window_fullscreen').length === 0, 'the drag entered full screen');
			} finally {
				await page.evaluate(() => window.__quorv.setSetting('rdpFullscreenButtonAt', null));
			}
		});

		await check('a closed session shows its reason over the dimmed desktop and releases held keys', async () => {
			session.calls.length = 0;
			await canvas.focus();
			await page.keyboard.down('ShiftLeft');
			await until(() => session.named('rdp_key').length === 1, 'the press');
			session.status({ state: 'closed', reason: 'UserInitiated' });
			const overlay = page.getByTestId('desktop-overlay');
			await overlay.waitFor();
			const text = await overlay.textContent();
			assert(text.includes('The session has ended.') && text.includes('UserInitiated'), text);
			await until(() => session.named('rdp_key').length === 2, 'the release');
			assert(session.named('rdp_key')[1].args.release === true, 'not a release');
			await page.keyboard.up('ShiftLeft');
			await shot(page, 'desktop-closed');
		});
		await page.close();
	}

	await check('VNC: keysyms, no resize from the view, the canvas follows the desktop, errors show', async () => {
		const { page, session } = await desktopPage(context, url);
		currentPage = page;
		page.on('pageerror', (e) => pageErrors.push(String(e)));
		const id = await openDesktop(page, 'vnc', { host: '127.0.0.1', port: 5901, sessionId: null });
		session.id = id;
		await until(() => session.named('vnc_connect').length === 1, 'vnc_connect');
		const { params } = session.named('vnc_connect')[0].args;
		assert(!('width' in params) && !('sessionId' in params), JSON.stringify(params));
		assert(params.id === id, `the session id in the parameters: ${JSON.stringify(params)}`);
		session.status({ state: 'connected' });
		const canvas = page.getByTestId('desktop-canvas');
		session.frame(record(2, [0, 0, 640, 480, 640, 480], halves(640, 480)));
		await until(() => session.named('vnc_ack').length === 1, 'vnc_ack');
		const dims = await canvas.evaluate((c) => [c.width, c.height, c.getBoundingClientRect().width]);
		assert(dims[0] === 640 && dims[1] === 480 && Math.round(dims[2]) === 640, `canvas ${dims}`);
		await canvas.click();
		await page.keyboard.press('KeyA');
		await page.keyboard.press('Shift+Digit1');
		await page.keyboard.press('F5');
		await until(() => session.named('vnc_key').length >= 8, 'keys');
		const keys = session.named('vnc_key').map((c) => `${c.args.keysym.toString(16)}${c.args.down ? 'v' : '^'}`);
		assert(keys.join(' ') === '61v 61^ ffe1v 21v 21^ ffe1^ ffc2v ffc2^', `keys ${keys.join(' ')}`);
		await page.setViewportSize({ width: 900, height: 600 });
		await page.waitForTimeout(2500);
		assert(
			session.calls.every((c) => !c.cmd.endsWith('_resize')),
			'a VNC view asked for a resize'
		);
		await shot(page, 'desktop-vnc');
		session.status({ state: 'error', message: 'Unknow VNC security type: 19' });
		const overlay = page.getByTestId('desktop-overlay');
		await overlay.waitFor();
		const text = await overlay.textContent();
		assert(text.includes('The session failed.') && text.includes('Unknow VNC security type: 19'), text);
		await shot(page, 'desktop-error');
		await page.close();
	});

	await check('touch: the type sink and the key bar send characters, sticky Ctrl and Ctrl+Alt+Del', async () => {
		await context.close();
		touchProfile = tempFolder('quorv-e2e-desktop-touch-');
		const phone = await launch(touchProfile, {
			userAgent:
				'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Mobile Safari/537.36',
			hasTouch: true,
			viewport: { width: 900, height: 700 }
		});
		context = phone.context;
		{
			const { page, session } = await desktopPage(context, url);
			currentPage = page;
			page.on('pageerror', (e) => pageErrors.push(String(e)));
			session.id = await openDesktop(page, 'rdp', { host: '127.0.0.1', port: 3389, username: '' });
			await until(() => session.named('rdp_connect').length === 1, 'rdp_connect');
			session.status({ state: 'loggedIn' });
			const bar = page.getByTestId('desktop-keys');
			await bar.waitFor();
			assert((await page.getByTestId('desktop-fullscreen').count()) === 0, 'the full-screen button shows on touch');
			session.calls.length = 0;
			await page.getByTestId('type-sink').focus();
			await page.keyboard.insertText('hé');
			await until(() => session.named('rdp_unicode').length === 4, 'typed characters');
			const chars = session.named('rdp_unicode').map((c) => `${c.args.code}${c.args.release ? '^' : 'v'}`);
			assert(chars.join(' ') === '104v 104^ 233v 233^', chars.join(' '));
			await bar.getByRole('button', { name: 'Ctrl', exact: true }).dispatchEvent('pointerdown');
			await page.keyboard.insertText('c');
			await bar.getByRole('button', { name: 'Ctrl+Alt+Del' }).dispatchEvent('pointerdown');
			await until(() => session.named('rdp_key').length === 10, 'key commands');
			const keys = session
				.named('rdp_key')
				.map((c) => `${c.args.scancode}${c.args.extended ? 'e' : ''}${c.args.release ? '^' : 'v'}`);
			assert(keys.join(' ') === '29v 46v 46^ 29^ 29v 56v 83ev 83e^ 56^ 29v'.replace(/ 29v$/, ' 29^'), keys.join(' '));
			await shot(page, 'desktop-touch');
			await page.close();
		}
	});

	await check('no page errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} catch (error) {
	console.log(`FAIL run: ${error?.stack ?? error}`);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}

finish();
