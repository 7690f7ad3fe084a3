// Closing a container host gives up its lists: headless Chromium on `quorv --headless`
// (QUORV_COMMAND, started here) with a Docker engine whose lists never end (e2e/drip-engine.mjs on
// a Unix socket, one byte every three seconds; opened by the real `docker` client and the back end)
// and a real Podman service (e2e/podman-peer.mjs). The silent engine shown through a terminal
// tab's SSH connection (a root sshd whose sessions find a `docker` naming its socket), then that
// tab closed; and the silent engine as a host on this computer left for the Podman one, more often
// than the page has places. Each time the lists left answer "Cancelled." on the page's socket and
// the engine sees them hang up, Podman's containers are listed, the page's quick calls answer, and
// no failure of the given-up lists is shown. Prints `N passed, M failed`; exits 1 on a failure and
// 77 when it cannot run here (not root, Podman missing; under CI that fails instead).
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { openAppPage } from './app-page.mjs';
import { openDevopsSettings } from './devops-settings.mjs';
import { startDripEngine } from './drip-engine.mjs';
import { pickPage } from './page-menu.mjs';
import { IMAGE, startPodman } from './podman-peer.mjs';
import { openKeyTab } from './ssh-tab.mjs';
import { makeKey, startSshd } from './sshd.mjs';
import { assert, checks, shot, SHOT_DIR, skipUnlessCi, SLOW_MS, tempFolder, until } from './harness.mjs';
import { assertNoGivenUpFailure, watchCalls } from './wire.mjs';

const started = process.env.QUORV_COMMAND ? await startPodman() : { skip: 'QUORV_COMMAND is not set' };
if (started.skip) skipUnlessCi(started.skip);
const podman = started;

let currentPage = null;
const afterFailure = (results) =>
	currentPage
		?.screenshot({ path: join(SHOT_DIR, `quorv-containers-cancel-fail-${results.length}.png`) })
		.catch(() => {});
const { check, finish, broke } = checks({ onFail: afterFailure });

// Each visit of the silent host leaves two lists (containers and stacks) waiting on it: five visits
// hold more than the page's 8 places unless leaving the host gives them back.
const ROUNDS = 5;
const SILENT = 'Silent engine';
const ANSWERING = 'Answering podman';

const work = tempFolder('quorv-e2e-ctr-cancel-');
const engine = startDripEngine(join(work, 'engine.sock'));
let backend = null;
let context = null;
let sshd = null;
try {
	await engine.listening;
	// The back end's `docker` talks to the silent engine; its `podman` is the service's.
	process.env.PATH = `${podman.binDir}:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin`;
	process.env.DOCKER_HOST = `unix://${join(work, 'engine.sock')}`;
	podman.reportSocket(podman.socket);
	podman.cli('run', '-d', '--name', 'answering-1', '--network', 'none', IMAGE, 'sh', '-c', 'while :; do sleep 1; done');

	let wire = null;
	const opened = await openAppPage(join(work, 'profile'), { beforeLoad: (page) => (wire = watchCalls(page)) });
	({ backend, context } = opened);
	const { page, pageErrors } = opened;
	currentPage = page;
	const ctr = page.getByTestId('containers-page');
	const engineName = ctr.getByTestId('engine-name');
	const picker = ctr.getByTestId('host-picker');
	const answeringRow = ctr.locator('[data-testid="container-row"][data-name="answering-1"]');
	const hostId = async (name) =>
		(await page.evaluate(() => window.__quorv.api.container.ctrHosts())).find((h) => h.name === name)?.id;

	let answeringId = null;
	const addHost = async (open, engineLabel, name) => {
		await open();
		const dialog = page.getByTestId('host-dialog');
		await dialog.getByTestId('host-server').selectOption('direct');
		await dialog.getByRole('radio', { name: engineLabel }).check();
		// For Podman, left empty, the socket is the one Podman reports.
		const socket = dialog.getByTestId('host-socket');
		if (await socket.count()) await socket.fill('');
		await dialog.getByTestId('host-name').fill(name);
		await page.getByTestId('host-save').click();
		await dialog.waitFor({ state: 'detached' });
	};

	await check('Containers is switched on and a Podman host on this computer is added', async () => {
		const settings = await openDevopsSettings(page);
		await settings.getByTestId('devops-containers').getByRole('switch').click();
		await page.keyboard.press('Escape');
		await until(
			() =>
				page.evaluate(() =>
					window.__quorv.api.container.ctrHosts().then(
						() => true,
						() => false
					)
				),
			SLOW_MS,
			'the container commands to answer'
		);
		await pickPage(page, 'Containers');
		await ctr.getByTestId('containers-welcome').waitFor({ timeout: SLOW_MS });
		await addHost(() => ctr.getByTestId('add-first-host').click(), /Podman/, ANSWERING);
		await answeringRow.waitFor({ timeout: SLOW_MS });
		answeringId = await hostId(ANSWERING);
	});

	await check("closing the tab of a connection whose engine is shown gives up that engine's lists", async () => {
		// The connection's sessions find a `docker` that talks to the silent engine: the machine's
		// client, wherever it is installed.
		const client = execFileSync('sh', ['-c', 'command -v docker'], { encoding: 'utf8' }).trim();
		const remoteBin = join(work, 'remote-bin');
		mkdirSync(remoteBin, { recursive: true });
		writeFileSync(
			join(remoteBin, 'docker'),
			`#!/bin/sh\nexec '${client}' -H 'unix://${join(work, 'engine.sock')}' "$@"\n`,
			{ mode: 0o755 }
		);
		for (let dir = remoteBin; dir !== '/'; dir = dirname(dir)) chmodSync(dir, statSync(dir).mode | 0o011);
		chmodSync(join(work, 'engine.sock'), 0o666);
		sshd = await startSshd({ settings: [`SetEnv PATH=${remoteBin}:/usr/bin:/bin`] });
		const key = makeKey(sshd.dir, 'client_key');
		sshd.authorize(key.publicLine);
		await pickPage(page, 'Terminal');
		const connectionId = await openKeyTab(page, { port: sshd.port, user: sshd.user, key: key.path });
		await pickPage(page, 'Containers');
		const live = `live:docker:${connectionId}`;
		await picker.locator(`option[value="${live}"]`).waitFor({ state: 'attached', timeout: SLOW_MS });
		const before = wire.calls.size;
		const hungUpBefore = engine.lists.filter((l) => l.hungUp).length;
		await picker.selectOption(live);
		await engineName.filter({ hasText: /^Docker\s+20\.10/ }).waitFor({ timeout: SLOW_MS });
		const lists = () =>
			[...wire.calls.entries()]
				.filter(([id, c]) => id > before && ['ctr_containers', 'ctr_projects'].includes(c.cmd))
				.map(([, c]) => c);
		await until(() => lists().length === 2, SLOW_MS, 'the lists of the live host');
		await until(
			() => engine.lists.length > hungUpBefore && engine.lists.some((l) => !l.hungUp),
			SLOW_MS,
			'a list at the engine'
		);
		assert(
			lists().every((c) => !c.answer),
			`the lists answered: ${JSON.stringify(lists())}`
		);
		await shot(page, 'containers-cancel-live-waiting');
		// The user closes the connection's tab.
		await pickPage(page, 'Terminal');
		const title = `${sshd.user}@127.0.0.1`;
		const close = page.getByTestId('tabbar').getByRole('button', { name: `Close tab ${title}` });
		await close.click();
		await close.waitFor({ state: 'detached', timeout: SLOW_MS });
		await until(() => lists().every((c) => c.answer), SLOW_MS, "the closed tab's lists to answer");
		for (const c of lists()) {
			assert(c.cancelled, `the page did not cancel ${c.cmd}`);
			assert(!c.answer.ok && c.answer.value === 'Cancelled.', `${c.cmd} answered ${JSON.stringify(c.answer)}`);
		}
		await until(() => engine.lists.every((l) => l.hungUp), SLOW_MS, "the engine's requests to be given up");
		await pickPage(page, 'Containers');
		await picker.selectOption(answeringId);
		await answeringRow.waitFor({ timeout: SLOW_MS });
		await shot(page, 'containers-cancel-live-closed');
	});

	await check('a Docker host on this computer whose engine never finishes a list is added', async () => {
		await addHost(() => ctr.getByTestId('add-host').click(), /Docker/, SILENT);
		await engineName.filter({ hasText: /^Docker\s+20\.10/ }).waitFor({ timeout: SLOW_MS });
	});

	await check(`leaving the silent host for another ${ROUNDS} times gives up its lists at once`, async () => {
		const silentId = await hostId(SILENT);
		assert(silentId && answeringId, 'the hosts were not saved');
		for (let round = 1; round <= ROUNDS; round++) {
			const at = `round ${round}`;
			if (round > 1) {
				await picker.selectOption(silentId);
				await engineName.filter({ hasText: /^Docker\s+20\.10/ }).waitFor({ timeout: SLOW_MS });
			}
			// Its lists have reached the engine, and wait there.
			await until(() => engine.lists.filter((l) => !l.hungUp).length >= 2, SLOW_MS, `${at}: the lists at the engine`);
			const waiting = [...wire.calls.values()].filter(
				(c) => ['ctr_containers', 'ctr_projects'].includes(c.cmd) && !c.answer
			);
			assert(waiting.length === 2, `${at}: ${waiting.length} lists wait on the silent host`);
			if (round === 1) {
				// The host's containers are not known yet: the page says it is listing them.
				await ctr.getByText('Loading...', { exact: true }).waitFor();
				assert((await ctr.getByText('No containers.').count()) === 0, 'the page says the host has no containers');
				await shot(page, 'containers-cancel-waiting');
			}

			// The user leaves it for the other host.
			await picker.selectOption(answeringId);
			await until(() => waiting.every((c) => c.answer), SLOW_MS, `${at}: the given-up lists to answer`);
			for (const c of waiting) {
				assert(c.cancelled, `${at}: the page did not cancel ${c.cmd}`);
				assert(!c.answer.ok && c.answer.value === 'Cancelled.', `${at}: ${c.cmd} answered ${JSON.stringify(c.answer)}`);
			}
			// The back end gave the engine's requests up.
			await until(() => engine.lists.every((l) => l.hungUp), SLOW_MS, `${at}: the engine's requests to be given up`);
			// The other host lists, and the page's quick calls answer.
			await answeringRow.waitFor({ timeout: SLOW_MS });
			const locked = await page.evaluate(() => window.__quorv.invoke('vault_is_locked', {}));
			assert(typeof locked === 'boolean', `${at}: vault_is_locked answered ${JSON.stringify(locked)}`);
		}
		assert(engine.lists.length >= 2 * ROUNDS, `the engine was asked ${engine.lists.length} lists`);
		await shot(page, 'containers-cancel-left');
	});

	await check('no failure of the given-up lists is shown', async () => {
		assert((await ctr.locator('.list-error').count()) === 0, await ctr.locator('.list-error').allTextContents());
		await assertNoGivenUpFailure(page);
	});

	await check('the page threw no errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend?.close();
	await sshd?.stop();
	await engine.stop();
	await podman.stop();
}
finish();
