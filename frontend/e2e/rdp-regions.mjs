// The remote desktop's picture in the page against the server's own, pixel for pixel, at the size
// QUORV_E2E_RDP_SIZE: the real back end (QUORV_COMMAND) and a real freerdp-shadow-cli at
// 127.0.0.1:QUORV_E2E_RDP_PORT sharing the X display QUORV_E2E_RDP_DISPLAY, whose root window shows a
// pattern in which neighbouring pixels differ (tests/e2e/frontend_rdp_regions.sh). The canvas's
// pixels, as the view drew them, are compared row by row with a capture of the display (ImageMagick's
// import): once the desktop shows, after many small changes drawn on the display
// (QUORV_E2E_RDP_DRAW), which must come as the changed areas and not as whole desktops, with keys
// and clicks sent meanwhile that must all reach an X client, after a resize, in a new panel of the
// running session (its view mounted again), and after a page reload.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { crc32 } from 'node:zlib';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { desktopChecks } from './desktop-blocks.mjs';
import { assert, launch, shot, SLOW_MS, sleep, tempFolder, until } from './harness.mjs';

const PORT = Number(process.env.QUORV_E2E_RDP_PORT);
const DISPLAY = process.env.QUORV_E2E_RDP_DISPLAY;
const DIR = process.env.QUORV_E2E_RDP_DIR;
const DRAW = process.env.QUORV_E2E_RDP_DRAW;
const [WIDTH, HEIGHT] = (process.env.QUORV_E2E_RDP_SIZE ?? '').split('x').map(Number);
assert(PORT && DISPLAY && DIR && DRAW && WIDTH && HEIGHT, 'the shadow server is described in QUORV_E2E_RDP_*');
const DESKTOP_BYTES = WIDTH * HEIGHT * 4;
const X_ENV = { ...process.env, DISPLAY };

// Runs in every page before its own scripts: what the desktop messages on the page's WebSocket
// carry (a binary frame is an 8-byte channel header and then the message's records).
function watchFrames() {
	const stats = { messages: 0, whole: 0, regions: 0, rectBytes: 0, largest: 0, allBytes: 0 };
	window.__frameWatch = stats;
	const Original = window.WebSocket;
	window.WebSocket = class extends Original {
		constructor(...args) {
			super(...args);
			this.addEventListener('message', (event) => {
				if (!(event.data instanceof ArrayBuffer)) return;
				const bytes = new Uint8Array(event.data);
				const u16 = (i) => bytes[i] | (bytes[i + 1] << 8);
				stats.messages += 1;
				for (let at = 8; at < bytes.length;) {
					const tag = bytes[at];
					if (tag === 4) at += 9 + u16(at + 1) * u16(at + 3) * 4;
					else if (tag === 5 || tag === 6) at += 1;
					else if (tag === 3) at += 5;
					else if (tag === 1 || tag === 2) {
						const area = u16(at + 5) * u16(at + 7);
						// A whole desktop larger than one message comes in pieces of whole rows, the first as tag 2.
						const whole = tag === 2 || area === u16(at + 9) * u16(at + 11);
						if (whole) stats.whole += 1;
						else stats.regions += 1;
						stats.rectBytes += area * 4;
						stats.allBytes += area * 4;
						stats.largest = Math.max(stats.largest, area);
						at += 13 + area * 4;
					} else break;
				}
			});
		}
	};
}

// In the page: the view's canvas as it was drawn, the CRC-32 of each row's red, green and blue
// bytes (the row's bytes themselves when `row` is a number).
function canvasRows(row) {
	const canvas = document.querySelector('[data-testid="desktop-canvas"]');
	if (!canvas || !canvas.width) return null;
	const w = canvas.width;
	const h = canvas.height;
	const renderer = document.querySelector('[data-testid="remote-desktop"]')?.getAttribute('data-renderer');
	let data;
	let bottomUp = false;
	if (renderer === 'webgl') {
		const gl = canvas.getContext('webgl');
		data = new Uint8Array(w * h * 4);
		gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, data);
		bottomUp = true;
	} else {
		data = canvas.getContext('2d').getImageData(0, 0, w, h).data;
	}
	const start = (y) => (bottomUp ? h - 1 - y : y) * w * 4;
	if (typeof row === 'number') {
		const out = [];
		for (let x = 0, p = start(row); x < w; x++, p += 4) out.push(data[p], data[p + 1], data[p + 2]);
		return out;
	}
	const table = new Int32Array(256);
	for (let n = 0; n < 256; n++) {
		let c = n;
		for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
		table[n] = c;
	}
	const hashes = [];
	for (let y = 0; y < h; y++) {
		let c = -1;
		for (let x = 0, p = start(y); x < w; x++, p += 4) {
			c = table[(c ^ data[p]) & 0xff] ^ (c >>> 8);
			c = table[(c ^ data[p + 1]) & 0xff] ^ (c >>> 8);
			c = table[(c ^ data[p + 2]) & 0xff] ^ (c >>> 8);
		}
		hashes.push((c ^ -1) >>> 0);
	}
	return { width: w, height: h, hashes };
}

/** The display's picture now: WIDTH x HEIGHT pixels of red, green, blue. */
function capture() {
	const rgb = execFileSync('import', ['-window', 'root', '-depth', '8', 'rgb:-'], {
		env: X_ENV,
		maxBuffer: DESKTOP_BYTES + (1 << 20)
	});
	assert(rgb.length === WIDTH * HEIGHT * 3, `the capture holds ${rgb.length} bytes`);
	return rgb;
}

function serverRows(rgb) {
	const hashes = [];
	for (let y = 0; y < HEIGHT; y++) hashes.push(crc32(rgb.subarray(y * WIDTH * 3, (y + 1) * WIDTH * 3)));
	return hashes;
}

/** How the canvas of `page` differs from the display now: null when it is the same picture. */
async function difference(page) {
	const shown = await page.evaluate(canvasRows);
	if (!shown) return 'no canvas';
	if (shown.width !== WIDTH || shown.height !== HEIGHT) return `a canvas of ${shown.width}x${shown.height}`;
	const rgb = capture();
	const want = serverRows(rgb);
	const rows = [];
	for (let y = 0; y < HEIGHT; y++) if (shown.hashes[y] !== want[y]) rows.push(y);
	if (rows.length === 0) return null;
	const y = rows[0];
	const got = await page.evaluate(canvasRows, y);
	let x = 0;
	while (
		x < WIDTH &&
		got[x * 3] === rgb[(y * WIDTH + x) * 3] &&
		got[x * 3 + 1] === rgb[(y * WIDTH + x) * 3 + 1] &&
		got[x * 3 + 2] === rgb[(y * WIDTH + x) * 3 + 2]
	)
		x += 1;
	const at = (y * WIDTH + x) * 3;
	return `${rows.length} rows differ, the first ${y} from x ${x}: canvas ${got.slice(x * 3, x * 3 + 3)}, server ${[...rgb.subarray(at, at + 3)]}`;
}

/** Waits until the canvas of `page` shows the display's picture exactly. */
async function samePicture(page, what) {
	let last = '';
	await until(
		async () => {
			last = await difference(page);
			return last === null;
		},
		2 * SLOW_MS,
		what
	).catch((error) => {
		throw new Error(`${error.message}: ${last}`);
	});
}

/** Draws `bursts` bursts of small changes on the display; resolves when they are drawn. */
function draw(seed, bursts) {
	return new Promise((resolve, reject) => {
		const child = spawn('python3', [DRAW, DISPLAY, String(seed), String(bursts), '6', '90'], { stdio: 'inherit' });
		child.on('error', reject);
		child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`draw.py ended with ${code}`))));
	});
}

const frameStats = (page) => page.evaluate(() => ({ ...window.__frameWatch }));
const resetStats = (page) =>
	page.evaluate(() =>
		Object.assign(window.__frameWatch, { messages: 0, whole: 0, regions: 0, rectBytes: 0, largest: 0 })
	);

/** Small changes drawn while `page` shows the desktop: they come as regions and leave the same picture. */
async function smallChanges(page, seed, bursts = 40) {
	await resetStats(page);
	await draw(seed, bursts);
	await samePicture(page, 'the picture after the small changes');
	const stats = await frameStats(page);
	assert(stats.messages >= 5, `only ${stats.messages} messages came for ${bursts} changes`);
	assert(
		stats.whole === 0,
		`${stats.whole} of ${stats.messages} messages carried the whole desktop: ${JSON.stringify(stats)}`
	);
	assert(
		stats.rectBytes < DESKTOP_BYTES,
		`the changes cost ${stats.rectBytes} bytes of pixels, a desktop is ${DESKTOP_BYTES}`
	);
	return `${stats.messages} messages, ${stats.regions} regions, ${(stats.rectBytes / 1024).toFixed(0)} KiB`;
}

async function openDesktop(page, viewport) {
	await page.evaluate(() => {
		window.__quorv.shell.page = 'terminal';
	});
	const open = (port) =>
		page.evaluate(
			([p, w, h]) =>
				window.__quorv.tabStore.openTab('rdp', {
					title: 'shadow desk',
					rdpConnectParams: { host: '127.0.0.1', port: p, username: 'quorv', password: '', width: w, height: h }
				}),
			[port, WIDTH, HEIGHT]
		);
	if (viewport) {
		// A first tab, to a closed port, tells what the rest of the page takes: the view's box is then
		// made the desktop's size, so that the view asks for no other size.
		const probe = await open(9);
		const box = await until(
			() =>
				page.evaluate(() => {
					const screen = document.querySelector('[data-testid="desktop-canvas"]')?.parentElement;
					return screen && screen.clientWidth > 0 ? { width: screen.clientWidth, height: screen.clientHeight } : null;
				}),
			SLOW_MS,
			'the view of a first tab'
		);
		await page.evaluate((id) => window.__quorv.tabStore.closeTab(id), probe);
		await page.setViewportSize({
			width: viewport.width + WIDTH - box.width,
			height: viewport.height + HEIGHT - box.height
		});
	}
	const id = await open(PORT);
	const view = page.getByTestId('remote-desktop');
	const accept = page.getByTestId('hostkey-accept');
	await until(
		async () => {
			if (await accept.isVisible().catch(() => false)) await accept.click().catch(() => {});
			return (await view.getAttribute('data-state').catch(() => null)) === 'connected';
		},
		SLOW_MS,
		'the session to connect'
	);
	return id;
}

/** Opens the page of the back end and passes the vault gate. */
async function openPage(page, url) {
	await page.addInitScript(watchFrames);
	await page.goto(url);
	await passVaultGate(page);
}

let page;
const { check, finish, broke } = desktopChecks('rdp-regions', () => page);
const backend = await startBackend();
let context;
let xev;
try {
	const viewport = { width: 1280, height: 900 };
	const launched = await launch(tempFolder('quorv-e2e-rdp-regions-'), { viewport });
	context = launched.context;
	page = launched.page;
	await openPage(page, backend.url());
	let id;

	await check(`the ${WIDTH}x${HEIGHT} desktop shows the server's picture`, async () => {
		id = await openDesktop(page, viewport);
		await samePicture(page, "the server's picture on the canvas");
		await shot(page, `rdp-regions-${WIDTH}-first`);
	});

	await check('many small changes come as the areas that changed and leave the same picture', async () =>
		smallChanges(page, 1, 60)
	);

	await check('keys and clicks sent while the desktop changes all reach an X client', async () => {
		const log = join(DIR, 'xev.log');
		xev = spawn('sh', ['-c', `exec stdbuf -oL xev -geometry 300x200+0+0 -event keyboard -event button >"${log}"`], {
			env: X_ENV,
			stdio: 'ignore'
		});
		await until(
			() => {
				try {
					execFileSync('xwininfo', ['-name', 'Event Tester'], { env: X_ENV, stdio: 'ignore' });
					return true;
				} catch {
					return false;
				}
			},
			SLOW_MS,
			'the xev window'
		);
		await samePicture(page, 'the xev window on the canvas');
		const canvas = page.getByTestId('desktop-canvas');
		const box = await canvas.boundingBox();
		const at = (x, y) => [box.x + (x * box.width) / WIDTH, box.y + (y * box.height) / HEIGHT];
		const changes = draw(2, 60);
		const clicks = 8;
		// The pointer goes there first, as a user's does: the server takes a click where its pointer is.
		const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
		for (let i = 0; i < clicks; i++) {
			await page.mouse.move(...at(100 + i * 10, 90));
			await frames();
			await page.mouse.click(...at(100 + i * 10, 90));
			await page.keyboard.type('regions', { delay: 5 });
		}
		await changes;
		const keysyms = ['r', 'e', 'g', 'i', 'o', 'n', 's'];
		const want = keysyms.join('').repeat(clicks);
		const pressed = () =>
			[...readFileSync(log, 'utf8').matchAll(/KeyPress event[\s\S]*?\(keysym 0x[0-9a-f]+, (\w+)\)/g)]
				.map((m) => m[1])
				.join('');
		await until(() => pressed().length >= want.length, SLOW_MS, 'the keys in the xev log').catch(() => {
			throw new Error(`xev saw the keys ${pressed()}: ${readFileSync(log, 'utf8').slice(-600)}`);
		});
		const text = readFileSync(log, 'utf8');
		assert(pressed() === want, `pressed in order: ${pressed()}`);
		const buttons = (text.match(/ButtonPress event/g) ?? []).length;
		const releases = (text.match(/ButtonRelease event/g) ?? []).length;
		assert(
			buttons === clicks && releases === clicks,
			`${buttons} presses and ${releases} releases of ${clicks} clicks`
		);
		await samePicture(page, 'the picture after the changes beside the input');
		xev.kill('SIGTERM');
		xev = null;
		await samePicture(page, 'the picture once the xev window is gone');
	});

	await check(
		"after a resize of the view the picture is the server's, and small changes still come as areas",
		async () => {
			const before = await frameStats(page);
			const size = page.viewportSize();
			await page.setViewportSize({ width: size.width - 200, height: size.height - 120 });
			// The server keeps its screen's size: the session reconnects and the whole desktop comes again.
			await until(
				async () => (await frameStats(page)).allBytes - before.allBytes >= DESKTOP_BYTES,
				2 * SLOW_MS,
				'the whole desktop again'
			);
			await samePicture(page, 'the picture after the resize');
			const detail = await smallChanges(page, 3);
			// Back to the box the desktop fills: the view has nothing to ask for then.
			await page.setViewportSize(size);
			return detail;
		}
	);

	await check('a new panel of the running session gets the whole desktop and then its changes, twice', async () => {
		// The tab's view is mounted again (as a panel that attaches to the running session): the
		// session's frames go to its new channel, starting with the whole desktop.
		const details = [];
		for (let round = 0; round < 2; round++) {
			const before = await frameStats(page);
			await page.evaluate(async (tab) => {
				const store = window.__quorv.tabStore;
				const at = store.tabs.findIndex((t) => t.id === tab);
				const [taken] = store.tabs.splice(at, 1);
				await new Promise((resolve) => setTimeout(resolve, 300));
				store.tabs.push(taken);
			}, id);
			await until(
				async () => (await frameStats(page)).allBytes - before.allBytes >= DESKTOP_BYTES,
				SLOW_MS,
				'the whole desktop for the new panel'
			);
			await samePicture(page, "the server's picture in the new panel");
			details.push(await smallChanges(page, 4 + round));
		}
		return details.join('; ');
	});

	await check(
		"after a page reload the desktop shows the server's picture, and small changes still come as areas",
		async () => {
			await page.reload();
			await passVaultGate(page);
			await openDesktop(page, null);
			await samePicture(page, 'the picture after the reload');
			const detail = await smallChanges(page, 6);
			await shot(page, `rdp-regions-${WIDTH}-reloaded`);
			return detail;
		}
	);
	await sleep(0);
} catch (error) {
	broke(error);
} finally {
	xev?.kill('SIGTERM');
	await context?.close().catch(() => {});
	await backend.close();
}
finish();
