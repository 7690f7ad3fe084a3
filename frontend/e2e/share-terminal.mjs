// Terminal sharing between two back ends, each driven by its own headless Chromium, inside the
// private network namespace that tests/e2e/frontend_share.sh makes: the host shares a local
// terminal read-only, the guest joins, a wrong reply code keeps the share, the right one connects;
// the host's output appears in the guest's pane, the guest's keys are dropped until the host
// allows typing and then reach the host's shell; the host ends and the guest shows that.
// QUORV_HOST_URL=... QUORV_GUEST_URL=... node e2e/share-terminal.mjs
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, sleep, SLOW_MS, tempFolder, until } from './harness.mjs';

const hostUrl = process.env.QUORV_HOST_URL;
const guestUrl = process.env.QUORV_GUEST_URL;
if (!hostUrl || !guestUrl) throw new Error('QUORV_HOST_URL and QUORV_GUEST_URL are needed');

const ARGS = [
	'--headless',
	'--no-sandbox',
	'--no-first-run',
	'--disable-background-networking',
	'--disable-features=WebRtcHideLocalIpsWithMdns'
];
const sides = [];
let failures = 0;
// Each failed check leaves a picture of both sides, to show what stood in the way.
const { check, broke, finish } = checks({
	onFail: async () => {
		failures += 1;
		for (const [index, side] of sides.entries())
			await shot(side.page, `share-failed-${failures}-${index === 0 ? 'host' : 'guest'}`).catch(() => {});
	}
});

const readTerminal = (page, id) => page.evaluate((tid) => window.__quorv.terminals.get(tid)?.read(0) ?? '', id);
const readRemote = (page) => page.evaluate(() => window.__quorv.terminals.get('share-remote')?.read(0) ?? '');
const phaseOf = (page) => page.evaluate(() => window.__quorv.sharing.share?.phase ?? null);

async function waitText(read, pattern, what, ms = SLOW_MS) {
	return until(async () => (pattern.test(await read()) ? await read() : null), ms, what).catch(async (error) => {
		throw new Error(`${error.message}; the terminal reads ${JSON.stringify((await read()).slice(-300))}`);
	});
}

async function open(url, name) {
	const profile = tempFolder(`quorv-e2e-share-${name}-`);
	const { context, page } = await launch(profile, { args: ARGS, viewport: { width: 1280, height: 800 } });
	const errors = [];
	page.on('pageerror', (error) => errors.push(String(error)));
	// The page's own files: each must load (a file that failed, even one only preloaded, is named).
	page.on('requestfailed', (request) => {
		if (new URL(request.url()).pathname.startsWith('/_app/'))
			errors.push(`${name}: ${new URL(request.url()).pathname} did not load: ${request.failure()?.errorText}`);
	});
	await page.goto(url);
	await passVaultGate(page);
	return { context, page, errors, profile };
}

try {
	const host = await open(hostUrl, 'host');
	const guest = await open(guestUrl, 'guest');
	sides.push(host, guest);

	await check('sharing is switched on with an empty server list on both sides', async () => {
		for (const side of sides) {
			await side.page.evaluate(async () => {
				await window.__quorv.sharing.setEnabled(true);
				await window.__quorv.sharing.setIceServers([]);
			});
			const settings = await side.page.evaluate(() => ({ ...window.__quorv.sharing.settings }));
			assert(settings.enabled === true && settings.iceServers.length === 0, JSON.stringify(settings));
			await side.page.getByTestId('share-chip').waitFor();
		}
	});

	let tab = '';
	await check('the host opens a local terminal', async () => {
		const start = host.page.getByTestId('empty-workspace');
		await start.getByRole('button', { name: /Local terminal/ }).click();
		tab = await until(() => host.page.getByTestId('tab-area').getAttribute('data-tab'), 'a tab');
		await waitText(() => readTerminal(host.page, tab), /host\$\s*$/, 'the prompt');
	});

	let guestTab = '';
	await check('the guest has a terminal of its own with a line in it', async () => {
		const start = guest.page.getByTestId('empty-workspace');
		await start.getByRole('button', { name: /Local terminal/ }).click();
		guestTab = await until(() => guest.page.getByTestId('tab-area').getAttribute('data-tab'), 'a tab');
		await waitText(() => readTerminal(guest.page, guestTab), /guest\$\s*$/, 'the prompt');
		await guest.page.keyboard.type('echo OWN-$((3*3))-LINE');
		await guest.page.keyboard.press('Enter');
		await waitText(() => readTerminal(guest.page, guestTab), /\nOWN-9-LINE/, 'its own line');
	});

	let offer = '';
	await check('the host starts a read-only share of that terminal and gets an offer code', async () => {
		await host.page.getByTestId('share-chip').click();
		const dialog = host.page.getByTestId('share-dialog');
		await dialog.getByTestId('share-role-host').click();
		assert((await dialog.getByTestId('share-terminal').inputValue()) === tab, 'the active tab is not preselected');
		assert((await dialog.getByTestId('share-mode-read-only').getAttribute('aria-checked')) === 'true', 'not read-only');
		await sleep(300);
		await shot(host.page, 'share-host-roles');
		await host.page.getByTestId('share-start').click();
		offer = await until(
			() =>
				dialog
					.getByTestId('share-my-code')
					.inputValue()
					.catch(() => ''),
			SLOW_MS,
			'the offer'
		);
		assert(/^QUORV-[A-Za-z0-9_-]+$/.test(offer), offer);
		await shot(host.page, 'share-host-offer');
		return `${offer.length} characters`;
	});

	let answer = '';
	await check('the guest joins with the code, watching only, and gets a reply code', async () => {
		await guest.page.getByTestId('share-chip').click();
		const dialog = guest.page.getByTestId('share-dialog');
		await dialog.getByTestId('share-role-guest').click();
		assert((await dialog.getByTestId('share-terminal').inputValue()) === guestTab, 'its own tab is not preselected');
		await dialog.getByTestId('share-terminal').selectOption('');
		// Pasted wrapped over lines, as a chat program may deliver it.
		await dialog.getByTestId('share-code-input').fill(offer.replace(/(.{60})/g, '$1\n'));
		await guest.page.getByTestId('share-join').click();
		answer = await until(
			() =>
				dialog
					.getByTestId('share-my-code')
					.inputValue()
					.catch(() => ''),
			SLOW_MS,
			'the answer'
		);
		assert(answer.startsWith('QUORV-') && answer !== offer, answer);
		await shot(guest.page, 'share-guest-answer');
	});

	await check('a wrong reply code is refused and keeps the share waiting', async () => {
		const dialog = host.page.getByTestId('share-dialog');
		const wrong = answer.slice(0, 40) + (answer[40] === 'A' ? 'B' : 'A') + answer.slice(41);
		await dialog.getByTestId('share-reply-input').fill(wrong);
		await host.page.getByTestId('share-connect').click();
		const failure = await dialog.getByTestId('share-failure').textContent();
		assert(/That answer was not made for this share|does not look like a share code/.test(failure), failure);
		assert((await phaseOf(host.page)) === 'exchanging', `phase ${await phaseOf(host.page)}`);
		assert((await dialog.getByTestId('share-reply-input').inputValue()) === wrong, 'the typed reply was emptied');
		await shot(host.page, 'share-host-bad-reply');
		return failure;
	});

	await check('the right reply connects both sides', async () => {
		const dialog = host.page.getByTestId('share-dialog');
		const started = Date.now();
		await dialog.getByTestId('share-reply-input').fill(answer);
		await host.page.getByTestId('share-connect').click();
		await until(async () => (await phaseOf(host.page)) === 'connected', SLOW_MS, 'the host connected');
		await until(async () => (await phaseOf(guest.page)) === 'connected', SLOW_MS, 'the guest connected');
		await dialog.getByTestId('share-connected').waitFor();
		await shot(host.page, 'share-host-connected');
		return `${Date.now() - started} ms`;
	});

	await check("a marker printed on the host appears in the guest's pane", async () => {
		await guest.page.keyboard.press('Escape');
		await host.page.keyboard.press('Escape');
		await guest.page.getByTestId('shared-pane').waitFor();
		// The host's share dialog is gone before its terminal is clicked.
		await host.page.getByTestId('share-dialog').waitFor({ state: 'detached' });
		await host.page.locator(`[data-tab-pane="${tab}"] [data-testid="terminal-screen"]`).click();
		await host.page.keyboard.type('echo SHARED-$((6*7))-MARK');
		await host.page.keyboard.press('Enter');
		await waitText(() => readRemote(guest.page), /\nSHARED-42-MARK/, 'the marker in the guest pane');
		// The pane opens beside the guest's own terminal, which keeps what it showed.
		const own = await readTerminal(guest.page, guestTab);
		assert(/\nOWN-9-LINE/.test(own), `the guest's own terminal lost its text: ${JSON.stringify(own)}`);
		const label = await guest.page.getByTestId('share-chip').textContent();
		await sleep(300);
		await shot(guest.page, 'share-guest-pane');
		return label.trim();
	});

	await check("the guest's keys are dropped while the share is read-only", async () => {
		await guest.page.getByTestId('shared-pane-screen').click();
		await guest.page.keyboard.type('echo DROPPED-$((1+1))');
		await guest.page.keyboard.press('Enter');
		await sleep(1500);
		const text = await readTerminal(host.page, tab);
		assert(!/DROPPED/.test(text), `the host's terminal shows guest keys: ${text.slice(-200)}`);
		assert((await guest.page.getByTestId('shared-pane-mode').textContent()).includes('Watch only'), 'mode label');
	});

	await check("after the host allows typing, the guest's keys reach the host's shell", async () => {
		await host.page.getByTestId('share-chip').click();
		await host.page.getByTestId('share-dialog').getByTestId('share-mode-read-write').click();
		await until(
			async () => /Watch and type/.test(await guest.page.getByTestId('shared-pane-mode').textContent()),
			'the guest to see read-write'
		);
		await host.page.keyboard.press('Escape');
		await guest.page.getByTestId('shared-pane-screen').click();
		await guest.page.keyboard.type('echo GUEST-$((2+3))-TYPED');
		await guest.page.keyboard.press('Enter');
		await waitText(() => readTerminal(host.page, tab), /\nGUEST-5-TYPED/, "the guest's command run on the host");
		await waitText(() => readRemote(guest.page), /\nGUEST-5-TYPED/, 'its output back in the guest pane');
		await shot(host.page, 'share-host-guest-typed');
	});

	await check('the host ends the share; the guest shows that it ended', async () => {
		await host.page.getByTestId('share-chip').click();
		await host.page.getByTestId('share-end').click();
		await until(async () => (await phaseOf(guest.page)) === 'ended', 'the guest ended');
		const chip = await guest.page.getByTestId('share-chip').textContent();
		assert(/ended/.test(chip), chip);
		await guest.page.getByTestId('shared-pane').waitFor({ state: 'detached' });
		await guest.page.getByTestId('share-chip').click();
		await guest.page.getByTestId('share-ended').waitFor();
		await sleep(300);
		await shot(guest.page, 'share-guest-ended');
		return chip.trim();
	});

	await check('the pages raised no errors and loaded each of their files', async () => {
		const errors = sides.flatMap((side) => side.errors);
		assert(errors.length === 0, errors.join('\n'));
	});
} catch (error) {
	broke(error);
} finally {
	for (const side of sides) {
		await side.context.close().catch(() => {});
	}
}
finish();
