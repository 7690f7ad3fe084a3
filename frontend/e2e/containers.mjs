// The containers page end to end: headless Chromium on `quorv --headless` (QUORV_COMMAND, started
// here) and a real Podman service started here (e2e/podman-peer.mjs, the test service program), with a Compose-labelled stack
// "shop" (web running and logging, worker exited with code 1) and a container "solo". Through the
// page as a user works: Containers switched on in Settings → DevOps; the welcome's "Add your first
// host" makes a production host on this computer; while Podman reports a socket that does not run
// the page shows the refused engine's help (Podman's socket), and "Try again" opens it once the
// socket is the real one; the stack's pill says a member has a problem (1 of 2 running) and the
// members show their own pills; stopping "solo" asks first (production, no typing) and stops it;
// Inspect shows the engine's sorted JSON; the live log of web grows, Pause freezes it and counts
// what arrived, a search counts and marks its hits; the file picker folds app.log.1 and
// app.log.2.gz under app.log; following app.log remembered for this container shows its lines and
// saves the rule with the host; the shell button opens a terminal tab into the container; a
// terminal tab's SSH connection (a local sshd whose sessions find a `podman` naming the same
// service's socket) is offered as a host with each engine, Podman through it lists the same
// containers, and closing the tab takes that host and its engine away. Pictures
// go to QUORV_SCREENSHOT_DIR. Prints `N passed, M failed`; exits 1 on a failure and 77 when it
// cannot run here (not root, Podman missing; under CI that fails instead).
import { chmodSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startDbSuite } from './db-page.mjs';
import { IMAGE, startPodman } from './podman-peer.mjs';
import { assert, pageApi, PAGE_READY_MS, shot, SLOW_MS, sleep, until } from './harness.mjs';
import { makeKey, startSshd } from './sshd.mjs';
import { openKeyTab } from './ssh-tab.mjs';
import { openDevopsSettings } from './devops-settings.mjs';
import { pickPage } from './page-menu.mjs';

const started = process.env.QUORV_COMMAND ? await startPodman() : { skip: 'QUORV_COMMAND is not set' };
const skipReason = started.skip ?? '';
const podman = skipReason ? null : started;
// The back end, and the terminals it starts, run the folder's podman.
if (podman) process.env.PATH = `${podman.binDir}:/usr/sbin:/usr/bin:/sbin:/bin`;
const suite = await startDbSuite('containers', skipReason);
const { check } = suite;
suite.keep(podman);

const WEB_SCRIPT = [
	'mkdir -p /var/log',
	'echo rotated-one > /var/log/app.log.1',
	'echo rotated-two | gzip > /var/log/app.log.2.gz',
	'echo MARKER-ONE',
	'i=0',
	'while true; do i=$((i+1)); echo "tick $i"; echo "file line $i" >> /var/log/app.log; sleep 1; done'
].join('; ');

const compose = (service) => [
	'--label',
	'com.docker.compose.project=shop',
	'--label',
	`com.docker.compose.service=${service}`
];
const stateOf = (name) => podman.cli('inspect', '-f', '{{.State.Status}}', name);

await suite.run(async () => {
	podman.cli(
		'run',
		'-d',
		'--name',
		'shop-web-1',
		'--network',
		'none',
		...compose('web'),
		IMAGE,
		'sh',
		'-c',
		WEB_SCRIPT
	);
	podman.cli(
		'run',
		'-d',
		'--name',
		'shop-worker-1',
		'--network',
		'none',
		...compose('worker'),
		IMAGE,
		'sh',
		'-c',
		'exit 1'
	);
	// Stops on its own when asked (a bare sleep as the first process ignores the stop signal and is
	// killed once the engine's wait is over).
	podman.cli(
		'run',
		'-d',
		'--name',
		'solo',
		'--network',
		'none',
		IMAGE,
		'sh',
		'-c',
		"trap 'exit 0' TERM; while :; do sleep 1; done"
	);
	await until(() => stateOf('shop-worker-1') === 'exited', SLOW_MS, 'the worker to exit');
	// Opening the host fails first: Podman names a socket that does not run.
	podman.reportSocket(`${podman.dir}/not-running.sock`);

	const page = await suite.openPage();
	const call = pageApi(page);
	const ctr = page.getByTestId('containers-page');
	const detail = page.getByTestId('container-detail');
	const viewer = detail.getByTestId('log-viewer');
	const lineTexts = () =>
		viewer.getByTestId('log-lines').evaluate((el) => [...el.querySelectorAll('.line')].map((line) => line.textContent));

	await check('Settings → DevOps lists Containers; its switch adds the Containers page', async () => {
		const dialog = await openDevopsSettings(page);
		const row = dialog.getByTestId('devops-containers');
		await row.getByText('Built into Quorv, nothing to install').waitFor();
		await row.getByRole('switch').click();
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
		await page.getByTestId('tabbar').locator('button.page').click();
		await page.getByRole('menuitemradio', { name: 'Containers' }).click();
		await ctr.waitFor({ timeout: SLOW_MS });
	});

	await check('the welcome adds a production host on this computer, read-only left off', async () => {
		await ctr.getByTestId('containers-welcome').waitFor();
		await ctr.getByTestId('add-first-host').click();
		const dialog = page.getByTestId('host-dialog');
		await dialog.getByTestId('host-server').selectOption('direct');
		await dialog.getByRole('radio', { name: /Podman/ }).check();
		// Left empty, the socket is the one Podman reports.
		await dialog.getByTestId('host-socket').fill('');
		await dialog.getByTestId('host-name').fill('Local podman');
		await dialog.getByTestId('host-environment').selectOption('production');
		const readOnly = dialog.getByRole('switch', { name: 'Read-only' });
		assert((await readOnly.getAttribute('aria-checked')) === 'true', 'choosing Production did not switch read-only on');
		await readOnly.click();
		await page.getByTestId('host-save').click();
		await dialog.waitFor({ state: 'detached' });
		const hosts = await call('container.ctrHosts');
		assert(hosts.length === 1 && hosts[0].environment === 'production' && !hosts[0].readOnly, JSON.stringify(hosts));
	});

	await check("a refused engine shows its help (Podman's socket) and Try again opens it", async () => {
		const help = ctr.getByTestId('error-help');
		await help.waitFor({ timeout: SLOW_MS });
		assert((await help.getAttribute('data-title')) === 'help.podman_socket_title', await help.innerText());
		await help.getByText("Podman's socket is not running").waitFor();
		await help.getByText('systemctl --user enable --now podman.socket', { exact: true }).waitFor();
		await shot(page, 'containers-error-help');
		podman.reportSocket(podman.socket);
		await help.getByTestId('error-retry').click();
		await ctr
			.getByTestId('engine-name')
			.filter({ hasText: /^Podman\s+\d/ })
			.waitFor({ timeout: SLOW_MS });
	});

	await check('the stack shows a problem pill with 1 of 2 running, its members their own pills', async () => {
		const stack = ctr.locator('[data-testid="stack-row"][data-name="shop"]');
		await stack.waitFor({ timeout: SLOW_MS });
		await stack.locator('.stack-head [data-testid="status-pill"]').getByText('Problem · 1 of 2 running').waitFor();
		const web = stack.locator('[data-testid="container-row"][data-name="shop-web-1"] [data-testid="status-pill"]');
		const worker = stack.locator(
			'[data-testid="container-row"][data-name="shop-worker-1"] [data-testid="status-pill"]'
		);
		await web.getByText('Running').waitFor();
		await worker.getByText('Failed (exit 1)').waitFor();
		assert((await worker.getAttribute('data-tone')) === 'bad', 'the failed worker is not bad');
		await shot(page, 'containers-stacks');
	});

	await check('a section shows its count only once its list has come', async () => {
		const images = ctr.getByTestId('section-images').locator('.count');
		assert((await images.innerText()) === '', 'the images are counted before their list came');
		assert(
			/^\d+$/.test(await ctr.getByTestId('section-containers').locator('.count').innerText()),
			'no count of containers'
		);
		await ctr.getByTestId('section-images').click();
		await until(async () => /^\d+$/.test(await images.innerText()), SLOW_MS, 'the count of images');
	});

	await check('stopping a container on the production host asks first, without typing, then stops it', async () => {
		await ctr.getByTestId('section-containers').click();
		await ctr.locator('[data-testid="container-row"][data-name="solo"] button.main').click();
		await detail.getByTestId('detail-stop').click();
		const dialog = page.getByRole('dialog', { name: 'Stop on a production host' });
		await dialog.waitFor();
		assert((await dialog.locator('input').count()) === 0, 'the stop asked for typing');
		await dialog.getByRole('button', { name: 'Stop', exact: true }).click();
		await until(() => stateOf('solo') === 'exited', SLOW_MS, 'solo to stop');
		await ctr
			.locator('[data-testid="container-row"][data-name="solo"] [data-testid="status-pill"]')
			.getByText('Stopped')
			.waitFor({ timeout: SLOW_MS });
	});

	await check("inspect shows the engine's answer with sorted keys", async () => {
		await ctr.locator('[data-testid="container-row"][data-name="shop-web-1"] button.main').click();
		await detail.getByTestId('detail-tab-inspect').click();
		const text = await detail.getByTestId('inspect-text').innerText({ timeout: SLOW_MS });
		const labels = text.indexOf('"com.docker.compose.project": "shop"');
		assert(text.startsWith('{\n  "'), text.slice(0, 80));
		assert(labels > 0 && text.indexOf('"com.docker.compose.service": "web"') > labels, 'labels missing or unsorted');
	});

	await check('the live log of web shows its output and keeps growing', async () => {
		await detail.getByTestId('detail-tab-logs').click();
		await until(async () => (await lineTexts()).includes('MARKER-ONE'), SLOW_MS, 'the first lines');
		const before = (await lineTexts()).length;
		await until(async () => (await lineTexts()).length >= before + 2, SLOW_MS, 'new lines');
	});

	await check('Pause freezes the lines and counts what arrived since; Jump to live goes on', async () => {
		await viewer.getByTestId('log-pause').click();
		const frozen = (await lineTexts()).length;
		await until(
			async () => /Paused · [1-9]\d* new lines since/.test(await viewer.getByTestId('log-paused').innerText()),
			SLOW_MS,
			'new lines counted while paused'
		);
		assert((await lineTexts()).length === frozen, 'lines changed while paused');
		await viewer.getByTestId('log-live').click();
		await until(async () => (await lineTexts()).length > frozen, SLOW_MS, 'the lines to go on');
	});

	await check('search counts matching lines, ignoring case, and marks the hits', async () => {
		await viewer.getByTestId('log-search').fill('marker-one');
		await viewer.getByTestId('log-matches').getByText('1 matching line').waitFor();
		assert((await viewer.locator('mark').first().innerText()) === 'MARKER-ONE', 'the hit is not marked');
		await viewer.getByTestId('log-search').fill('');
	});

	await check('the file picker folds the rotated files under app.log', async () => {
		await detail.getByTestId('logsrc-select').selectOption('custom');
		const picker = detail.getByTestId('file-picker');
		const group = picker.locator('[data-testid="logsrc-group"]', { hasText: '/var/log/app.log' }).first();
		await group.waitFor({ timeout: SLOW_MS });
		await group.getByTestId('logsrc-older').getByText('2 older').waitFor();
		assert((await picker.getByText('/var/log/app.log.1', { exact: true }).count()) === 0, 'app.log.1 is not folded');
		await group.getByTestId('logsrc-older').click();
		await picker.getByText('/var/log/app.log.1', { exact: true }).waitFor();
		await picker.getByText('/var/log/app.log.2.gz', { exact: true }).waitFor();
	});

	await check('following app.log remembered for this container shows its lines and saves the rule', async () => {
		const picker = detail.getByTestId('file-picker');
		await picker
			.locator('label.file', { hasText: /\/var\/log\/app\.log\s/ })
			.first()
			.getByRole('checkbox')
			.check();
		await picker.getByTestId('logsrc-remember').selectOption('container');
		await picker.getByText('Saved with the host.').waitFor();
		await picker.getByTestId('logsrc-show').click();
		await until(
			async () => (await lineTexts()).some((line) => /^file line \d+$/.test(line)),
			SLOW_MS,
			'the file lines'
		);
		const [host] = await call('container.ctrHosts');
		const rules = await call('container.devopsLogRules', host.id);
		assert(
			rules.length === 1 &&
				rules[0].scope.kind === 'container' &&
				rules[0].scope.name === 'shop-web-1' &&
				rules[0].paths.join() === '/var/log/app.log',
			JSON.stringify(rules)
		);
		await detail.getByTestId('logsrc-select').locator('option', { hasText: 'app.log' }).waitFor({ state: 'attached' });
		await shot(page, 'containers-logs');
	});

	await check('the shell button opens a terminal tab inside the container', async () => {
		await detail.getByTestId('detail-shell').click();
		const tabId = await until(
			() =>
				page
					.getByTestId('tab-area')
					.getAttribute('data-tab')
					.catch(() => null),
			PAGE_READY_MS,
			'the terminal tab'
		);
		await page.getByTestId('tabbar').getByText('shop-web-1 · Podman').first().waitFor();
		const read = () => page.evaluate((id) => window.__quorv.terminals.get(id)?.read(0) ?? '', tabId);
		await until(async () => /[#$] ?$/m.test(await read()), PAGE_READY_MS, 'the shell prompt');
		await page.keyboard.type('cat /var/log/app.log.1; echo in-$((6*7))');
		await page.keyboard.press('Enter');
		await until(async () => /rotated-one[\s\S]*in-42/.test(await read()), SLOW_MS, 'the command inside the container');
		await shot(page, 'containers-shell');
	});

	await check("a terminal tab's SSH connection is a host with each engine; closing the tab takes it away", async () => {
		// The sessions' own `podman` answers "podman info" with the service's socket, which the
		// throw-away user may reach, and runs the rest against that service.
		const remoteBin = join(podman.dir, 'remote-bin');
		mkdirSync(remoteBin, { recursive: true });
		writeFileSync(
			join(remoteBin, 'podman'),
			[
				'#!/bin/sh',
				`[ "$1 $2" = 'info --format' ] && { echo '${podman.socket}'; exit 0; }`,
				'export XDG_RUNTIME_DIR="$HOME/run"; mkdir -p -m 700 "$XDG_RUNTIME_DIR"',
				`exec /usr/bin/podman --remote --url 'unix://${podman.socket}' "$@"`,
				''
			].join('\n'),
			{ mode: 0o755 }
		);
		// Folders on the way get search rights for others added, nothing taken away (/tmp keeps
		// its own mode).
		const searchable = (from) => {
			for (let dir = from; dir !== '/'; dir = dirname(dir)) chmodSync(dir, statSync(dir).mode | 0o011);
		};
		searchable(remoteBin);
		searchable(dirname(podman.socket));
		chmodSync(podman.socket, 0o666);
		const sshd = await startSshd({ settings: [`SetEnv PATH=${remoteBin}:/usr/bin:/bin`] });
		suite.keep(sshd);
		const key = makeKey(sshd.dir, 'client_key');
		sshd.authorize(key.publicLine);
		const connectionId = await openKeyTab(page, { port: sshd.port, user: sshd.user, key: key.path });
		await page.getByTestId('tabbar').locator('button.page').click();
		await page.getByRole('menuitemradio', { name: 'Containers' }).click();
		await ctr.waitFor({ timeout: SLOW_MS });
		const picker = ctr.getByTestId('host-picker');
		const live = (engine) => picker.locator(`option[value="live:${engine}:${connectionId}"]`);
		await live('podman').waitFor({ state: 'attached', timeout: SLOW_MS });
		assert((await live('docker').count()) === 1, 'the connection is offered with Docker too');
		const title = `${sshd.user}@127.0.0.1`;
		assert((await live('podman').textContent()) === `${title} · Podman`, 'the host is named after its tab');
		await picker.selectOption(`live:podman:${connectionId}`);
		const opened = await until(
			async () => {
				if (await ctr.getByText('shop-web-1').count()) return 'listed';
				const help = ctr.locator('details');
				if (!(await help.count())) return null;
				await help.first().evaluate((el) => (el.open = true));
				return `failed: ${await help.first().textContent()}`;
			},
			SLOW_MS,
			'the containers through the connection'
		);
		assert(opened === 'listed', `Podman through the connection lists the containers (${opened})`);
		assert(
			(await ctr.getByTestId('engine-name').textContent())?.includes('Podman'),
			'the engine shown is Podman through the connection'
		);
		await shot(page, 'containers-live-host');
		await page.getByTestId('tabbar').locator('button.page').click();
		await page.getByRole('menuitemradio', { name: 'Terminal' }).click();
		const close = page.getByTestId('tabbar').getByRole('button', { name: `Close tab ${title}` });
		await close.click();
		await close.waitFor({ state: 'detached', timeout: SLOW_MS });
		await pickPage(page, 'Containers');
		await until(async () => (await live('podman').count()) === 0, SLOW_MS, 'the live host to go with its tab');
		assert((await live('docker').count()) === 0, 'no engine of the closed connection is offered');
		await until(
			async () => (await ctr.getByText('shop-web-1').count()) === 0,
			SLOW_MS,
			"the closed connection's containers to leave the page"
		);
	});

	// The page, not the back end, must have caused no error; give late answers a moment.
	await sleep(500);
});
