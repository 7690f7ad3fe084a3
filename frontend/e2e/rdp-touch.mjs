// Fingers on a remote desktop, against the real back end (QUORV_COMMAND) and the scripted RDP server
// (QUORV_E2E_RDP_TOUCH_PEER, a program that prints the touch frames and mouse events it gets), with
// touch dispatched through the browser's own touch input (CDP Input.dispatchTouchEvent): while the
// server's touch input channel is ready, two fingers arrive as touch contact frames at the desktop
// places the pointer would have; while the server has touch suspended, and on a server without the
// channel, the same touch arrives as a pointer click. Each connection has its own server.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, SLOW_MS, tempFolder, until } from './harness.mjs';

const PEER = process.env.QUORV_E2E_RDP_TOUCH_PEER;
assert(PEER, 'QUORV_E2E_RDP_TOUCH_PEER names the scripted touch server');

const { check, finish, broke } = checks();

// Contact flags: down (with in range and in contact), update (the same), up.
const DOWN = '19';
const MOVE = '1a';
const UP = '4';
// Mouse flags: left button down, left button up.
const LEFT_DOWN = '9000';
const LEFT_UP = '1000';

/** One scripted server: its port, the lines it printed, and a way to tell it "suspend"/"resume". */
function startPeer(args) {
	const child = spawn(PEER, args, { stdio: ['pipe', 'pipe', 'inherit'] });
	const lines = [];
	const port = new Promise((resolve, reject) => {
		createInterface({ input: child.stdout }).on('line', (line) => {
			lines.push(line);
			if (line.startsWith('port ')) resolve(Number(line.slice(5)));
			if (line.startsWith('error')) console.log(`server: ${line}`);
		});
		child.on('exit', (code) => reject(new Error(`the touch server ended (${code})`)));
	});
	port.catch(() => {});
	return {
		port,
		lines,
		tell: (line) => child.stdin.write(`${line}\n`),
		frames: () =>
			lines
				.filter((l) => l.startsWith('frame'))
				.map((l) =>
					l
						.split(' ')
						.slice(1)
						.map((c) => {
							const [id, at, flags] = c.split(':');
							const [x, y] = at.split(',').map(Number);
							return { id: Number(id), x, y, flags };
						})
				),
		clicks: () =>
			lines
				.filter((l) => l.startsWith('pointer '))
				.map((l) => l.split(' '))
				.filter(([, flags]) => flags === LEFT_DOWN || flags === LEFT_UP)
				.map(([, flags, x, y]) => ({ flags, x: Number(x), y: Number(y) })),
		stop: () => {
			child.stdin.end();
			child.kill('SIGTERM');
		}
	};
}

/** Connects an RDP quick connect to `port` and waits for the session (accepting its certificate). */
async function connect(page, port) {
	await page.getByTestId('sidebar').getByRole('button', { name: 'Add', exact: true }).click();
	await page.getByRole('menuitem', { name: 'Remote desktop (RDP)' }).click();
	const form = page.getByTestId('rdp-quick-connect');
	await form.getByLabel('Host').fill('127.0.0.1');
	await form.getByLabel('Port').fill(String(port));
	await form.getByLabel('Username').fill('quorv');
	await page.getByTestId('rdp-quick-submit').click();
	const view = page.getByTestId('remote-desktop');
	await view.waitFor();
	const accept = page.getByTestId('hostkey-accept');
	await until(
		async () => {
			if (await accept.isVisible().catch(() => false)) await accept.click().catch(() => {});
			return (await view.getAttribute('data-state')) === 'connected';
		},
		SLOW_MS,
		'the session'
	);
	return view;
}

async function closeDesktopTabs(page) {
	await page.evaluate(() => {
		for (const tab of window.__quorv.tabStore.tabs.filter((x) => x.type === 'rdp'))
			window.__quorv.tabStore.closeTab(tab.id);
	});
	await page.getByTestId('remote-desktop').waitFor({ state: 'detached' });
}

/** Two places on the canvas (client coordinates) and the desktop pixels they stand for: the
 * canvas's box scaled to its pixel size, rounded, as the pointer's places are. Taken once the
 * desktop has the size the page asked for (two device pixels per CSS pixel of the panel). */
async function places(page) {
	await until(
		() =>
			page.evaluate(() => {
				const canvas = document.querySelector('[data-testid="desktop-canvas"]');
				const screen = canvas.parentElement;
				const near = (a, b) => Math.abs(a - b) <= 2;
				return near(canvas.width, 2 * screen.clientWidth) && near(canvas.height, 2 * screen.clientHeight);
			}),
		SLOW_MS,
		'the desktop at the size the page asked for'
	);
	return page.evaluate(() => {
		const canvas = document.querySelector('[data-testid="desktop-canvas"]');
		const box = canvas.getBoundingClientRect();
		const at = (fx, fy) => {
			const client = { x: box.left + box.width * fx, y: box.top + box.height * fy };
			const desktop = {
				x: Math.min(canvas.width - 1, Math.max(0, Math.round(((client.x - box.left) * canvas.width) / box.width))),
				y: Math.min(canvas.height - 1, Math.max(0, Math.round(((client.y - box.top) * canvas.height) / box.height)))
			};
			return { client, desktop };
		};
		return {
			scaled: box.width !== canvas.width,
			a: at(0.25, 0.3),
			b: at(0.7, 0.6),
			a2: at(0.3, 0.35),
			b2: at(0.65, 0.55)
		};
	});
}

const point = (p, id) => ({ x: p.client.x, y: p.client.y, id });

/** One finger taps at `p`. */
async function tap(cdp, p) {
	await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point(p, 1)] });
	await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

/** Waits until the server printed a left click at `p` after the first `before` clicks. */
async function clickedAt(peer, before, p, what) {
	const clicks = await until(
		() => {
			const got = peer.clicks().slice(before);
			return got.length >= 2 ? got : null;
		},
		SLOW_MS,
		what
	);
	const want = [
		{ flags: LEFT_DOWN, ...p.desktop },
		{ flags: LEFT_UP, ...p.desktop }
	];
	assert(
		JSON.stringify(clicks) === JSON.stringify(want),
		`the server got ${JSON.stringify(clicks)}, not ${JSON.stringify(want)}`
	);
}

const touchPeer = startPeer([]);
const plainPeer = startPeer(['--no-touch']);
const backend = await startBackend();
let context;
try {
	const launched = await launch(tempFolder('quorv-e2e-rdp-touch-'), {
		viewport: { width: 1100, height: 800 },
		// A screen of two device pixels per CSS pixel: the desktop has twice the canvas's box.
		deviceScaleFactor: 2,
		hasTouch: true
	});
	context = launched.context;
	const page = launched.page;
	const cdp = await context.newCDPSession(page);
	await page.goto(backend.url());
	await passVaultGate(page);

	await check('two fingers arrive at the server as touch contact frames while its touch channel is ready', async () => {
		const view = await connect(page, await touchPeer.port);
		await until(async () => (await view.getAttribute('data-touch')) === 'ready', SLOW_MS, 'the touch channel');
		assert(touchPeer.lines.includes('ready'), 'the server saw no ready answer');
		const p = await places(page);
		assert(p.scaled, 'the canvas is drawn at its own pixel size: the check would not see the scaling');
		await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point(p.a, 1)] });
		await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point(p.a, 1), point(p.b, 2)] });
		await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [point(p.a2, 1), point(p.b2, 2)] });
		await shot(page, 'rdp-touch-fingers-down');
		// The first finger is lifted first (the browser lifts the points a touch end names), then the other.
		await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [point(p.a2, 1)] });
		await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
		const frames = await until(
			() => {
				const got = touchPeer.frames();
				return got.length > 0 && got.at(-1).length === 1 && got.at(-1)[0].flags === UP ? got : null;
			},
			SLOW_MS,
			'the last finger to be lifted on the server'
		);
		const c = (id, at, flags) => ({ id, ...at.desktop, flags });
		const text = JSON.stringify(frames);
		assert(JSON.stringify(frames[0]) === JSON.stringify([c(0, p.a, DOWN)]), `first frame: ${text}`);
		assert(JSON.stringify(frames[1]) === JSON.stringify([c(0, p.a, MOVE), c(1, p.b, DOWN)]), `second frame: ${text}`);
		const moves = frames.slice(2, -2);
		assert(moves.length >= 1, `no move frame: ${text}`);
		for (const m of moves) assert(m.length === 2 && m.every((k) => k.flags === MOVE), `a move frame: ${text}`);
		assert(JSON.stringify(moves.at(-1)) === JSON.stringify([c(0, p.a2, MOVE), c(1, p.b2, MOVE)]), `moved to: ${text}`);
		assert(JSON.stringify(frames.at(-2)) === JSON.stringify([c(0, p.a2, UP), c(1, p.b2, MOVE)]), `first up: ${text}`);
		assert(JSON.stringify(frames.at(-1)) === JSON.stringify([c(1, p.b2, UP)]), `last up: ${text}`);
		assert(touchPeer.clicks().length === 0, `the touch also went as the pointer: ${touchPeer.lines.join(' | ')}`);
		await shot(page, 'rdp-touch-session');
		return `${frames.length} frames`;
	});

	await check(
		'while the server has touch suspended a tap is a pointer click, and touch again once it resumes',
		async () => {
			const view = page.getByTestId('remote-desktop');
			const p = await places(page);
			const framesBefore = touchPeer.frames().length;
			touchPeer.tell('suspend');
			await until(async () => (await view.getAttribute('data-touch')) === 'suspended', SLOW_MS, 'touch suspended');
			await tap(cdp, p.a);
			await clickedAt(touchPeer, 0, p.a, 'the click while suspended');
			assert(touchPeer.frames().length === framesBefore, 'a frame arrived while touch was suspended');
			touchPeer.tell('resume');
			await until(async () => (await view.getAttribute('data-touch')) === 'ready', SLOW_MS, 'touch resumed');
			await tap(cdp, p.b);
			const frames = await until(
				() => (touchPeer.frames().length >= framesBefore + 2 ? touchPeer.frames().slice(framesBefore) : null),
				SLOW_MS,
				'the tap as touch after the resume'
			);
			const want = [[{ id: 0, ...p.b.desktop, flags: DOWN }], [{ id: 0, ...p.b.desktop, flags: UP }]];
			assert(JSON.stringify(frames) === JSON.stringify(want), `after the resume: ${JSON.stringify(frames)}`);
			assert(
				touchPeer.clicks().length === 2,
				`the tap after the resume also clicked: ${JSON.stringify(touchPeer.clicks())}`
			);
			await closeDesktopTabs(page);
		}
	);

	await check('on a server without the touch channel a tap arrives as a pointer click at the same place', async () => {
		const view = await connect(page, await plainPeer.port);
		assert((await view.getAttribute('data-touch')) === 'closed', 'the page thinks the server took touch');
		const p = await places(page);
		await tap(cdp, p.b);
		await clickedAt(plainPeer, 0, p.b, 'the click on the plain server');
		assert(plainPeer.frames().length === 0, 'a touch frame arrived at a server without the channel');
		await shot(page, 'rdp-touch-plain-server');
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
	touchPeer.stop();
	plainPeer.stop();
}
finish();
