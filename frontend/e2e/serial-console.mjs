// A serial console against the real back end: the Sessions menu's "Serial console" form opens a
// terminal tab on one end of a socat pty pair; what is typed in the tab arrives at the far end,
// and what the far end sends shows in the tab. The same port chosen again brings its tab forward,
// closing the tab closes the port (it opens again in a new tab), and a port that does not exist
// is refused in the tab with the back end's sentence.
// QUORV_URL=... QUORV_E2E_SERIAL_PORT=/dev/pts/N QUORV_E2E_SERIAL_FAR_END=/dev/pts/M node e2e/serial-console.mjs
import { constants, openSync, writeSync } from 'node:fs';
import { ReadStream } from 'node:tty';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, PAGE_READY_MS, shot, tempFolder, until, WAIT_MS } from './harness.mjs';

const url = process.env.QUORV_URL;
const port = process.env.QUORV_E2E_SERIAL_PORT;
const farEnd = process.env.QUORV_E2E_SERIAL_FAR_END;
if (!url || !port || !farEnd)
	throw new Error('QUORV_URL, QUORV_E2E_SERIAL_PORT and QUORV_E2E_SERIAL_FAR_END are needed');

const { check, finish } = checks();

// The far end of the line: everything that arrives, and a writer. It is read on the event loop (a
// terminal stream), so no blocking read holds the process when it ends.
let arrived = '';
const reader = new ReadStream(openSync(farEnd, constants.O_RDWR | constants.O_NOCTTY | constants.O_NONBLOCK));
reader.on('data', (chunk) => (arrived += chunk.toString('utf8')));
reader.on('error', (error) => console.log(`far end: ${error.message}`));
const writer = openSync(farEnd, 'w');

const readBuffer = (page, id) => page.evaluate((tid) => window.__quorv.terminals.get(tid)?.read(0) ?? null, id);
const serialTabs = (page) =>
	page.evaluate(() => window.__quorv.tabStore.tabs.filter((t) => t.type === 'serial').map((t) => t.portName));

async function terminalShows(page, id, text, what) {
	return until(async () => ((await readBuffer(page, id)) ?? '').includes(text), WAIT_MS, what).catch(async (error) => {
		throw new Error(`${error.message}; the terminal reads ${JSON.stringify(await readBuffer(page, id))}`);
	});
}

async function farEndGets(text) {
	const from = arrived.length;
	await until(
		() => arrived.slice(from).includes(text) || arrived.includes(text),
		WAIT_MS,
		`"${text}" at the far end`
	).catch((error) => {
		throw new Error(`${error.message}; it got ${JSON.stringify(arrived)}`);
	});
}

/** Opens the serial console form from the Sessions section's Add menu. */
async function openForm(page) {
	await page.getByTestId('sidebar').getByRole('button', { name: 'Add', exact: true }).click();
	await page.getByRole('menuitem', { name: 'Serial console' }).click();
	const form = page.getByTestId('serial-connect');
	await form.waitFor();
	return form;
}

/** Fills the form with a typed port and a rate and opens it. */
async function openPort(page, path, rate = '9600') {
	const form = await openForm(page);
	await form.getByTestId('serial-port').selectOption({ label: 'Another port…' });
	await form.getByLabel('Port path').fill(path);
	await form.getByTestId('serial-baud-rate').selectOption(rate);
	await page.getByTestId('serial-submit').click();
	await form.waitFor({ state: 'detached' });
}

const profile = tempFolder('quorv-e2e-serial-');
let context;
try {
	const launched = await launch(profile, { viewport: { width: 1280, height: 800 } });
	context = launched.context;
	const page = launched.page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	await page.goto(url);
	await passVaultGate(page);

	await check('the Sessions menu offers Serial console: a port, the baud rates and the line settings', async () => {
		const form = await openForm(page);
		const rates = await form.getByTestId('serial-baud-rate').locator('option').allTextContents();
		assert(rates.includes('9600') && rates.includes('115200'), `rates offered: ${rates}`);
		assert((await form.getByTestId('serial-baud-rate').inputValue()) === '115200', 'the rate does not start at 115200');
		const line = await form.getByTestId('serial-line-settings').textContent();
		assert(line.includes('8 data bits') && line.includes('no parity'), `line settings: ${line}`);
		// This machine's own ports, if any, are listed; a pseudo terminal never is, so it is typed.
		const options = await form.getByTestId('serial-port').locator('option').allTextContents();
		assert(options.at(-1) === 'Another port…', `port options: ${options}`);
		await form.getByTestId('serial-port').selectOption({ label: 'Another port…' });
		await form.getByLabel('Port path').fill(port);
		await shot(page, 'serial-form');
		await page.getByRole('button', { name: 'Cancel' }).click();
		await form.waitFor({ state: 'detached' });
	});

	await check('typed keys go out on the line and reach its far end', async () => {
		await openPort(page, port);
		await page.getByTestId('terminal-view').first().waitFor({ timeout: PAGE_READY_MS });
		assert(JSON.stringify(await serialTabs(page)) === JSON.stringify([port]), `serial tabs: ${await serialTabs(page)}`);
		// The port is open once the far end hears the tab: type until the first key arrives.
		await page.getByTestId('terminal-screen').first().click();
		await page.keyboard.type('hello serial');
		await page.keyboard.press('Enter');
		await farEndGets('hello serial\r');
	});

	await check('the status bar names the line and its rate', async () => {
		const bar = await page.getByTestId('statusbar').textContent();
		assert(bar.includes(`Serial console · ${port} · 9600`), `the status bar reads ${bar}`);
	});

	await check('what the far end sends shows in the tab', async () => {
		writeSync(writer, 'boot> ready from the line\r\n');
		await terminalShows(page, port, 'boot> ready from the line', 'the far end’s text in the tab');
		await shot(page, 'serial-tab');
	});

	await check('the same port chosen again brings its tab forward instead of a second one', async () => {
		await page.keyboard.press('Control+t');
		await until(async () => (await page.getByTestId('terminal-view').count()) >= 2, PAGE_READY_MS, 'a local tab');
		await openPort(page, port);
		assert((await serialTabs(page)).length === 1, `serial tabs: ${await serialTabs(page)}`);
		const active = await page.evaluate(() => window.__quorv.tabStore.activeTab?.type);
		assert(active === 'serial', `the active tab is ${active}`);
		await page.getByTestId('terminal-screen').locator('visible=true').first().click();
		await page.keyboard.type('again');
		await farEndGets('again');
	});

	await check('closing the tab closes the port: it opens again in a new tab', async () => {
		await page.getByRole('button', { name: `Close tab ${port}` }).click();
		await until(async () => (await serialTabs(page)).length === 0, WAIT_MS, 'the serial tab to close');
		await openPort(page, port, '115200');
		await until(async () => (await serialTabs(page)).length === 1, WAIT_MS, 'a new serial tab');
		// A port still open would be refused: the refusal would show in the tab.
		writeSync(writer, 'second session\r\n');
		await terminalShows(page, port, 'second session', 'the far end’s text in the new tab');
		const text = (await readBuffer(page, port)) ?? '';
		assert(!text.includes('already open'), `the port was still open: ${text}`);
		await page.getByTestId('terminal-screen').locator('visible=true').first().click();
		await page.keyboard.type('reopened');
		await farEndGets('reopened');
	});

	await check('a port that does not exist is refused in its tab with the back end’s sentence', async () => {
		const missing = '/dev/quorv-no-such-line';
		await openPort(page, missing);
		await terminalShows(page, missing, `IO error: Failed to open ${missing}`, 'the refusal');
		await shot(page, 'serial-refused');
		await page.getByRole('button', { name: `Close tab ${missing}` }).click();
		// The refused tab leaves the working line alone.
		writeSync(writer, 'still here\r\n');
		await terminalShows(page, port, 'still here', 'the first line still open');
	});

	await check(
		'a flood without line breaks and bytes that are not UTF-8 end in the tab with what followed them',
		async () => {
			// 256 KiB on one line, two bytes no UTF-8 text holds, then a marker line.
			writeSync(writer, Buffer.alloc(256 * 1024, 'x'));
			writeSync(writer, Buffer.from([0xff, 0xfe]));
			writeSync(writer, '\r\nafter the flood\r\n');
			await terminalShows(page, port, 'after the flood', 'the marker after the flood');
			const text = (await readBuffer(page, port)) ?? '';
			assert(text.includes('\ufffd'), 'the bytes that are not UTF-8 did not show as replacement characters');
			// The line still carries keys the other way.
			await page.getByTestId('terminal-screen').locator('visible=true').first().click();
			await page.keyboard.type('still typing');
			await farEndGets('still typing');
			await shot(page, 'serial-flood');
		}
	);

	await check('the page raised no errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} catch (error) {
	console.log(`FAIL run: ${error?.message ?? error}`);
} finally {
	await context?.close();
	reader.destroy();
}
finish();
