// A Podman on this computer with a socket of its own, end to end: headless Chromium on
// `quorv --headless` (QUORV_COMMAND, started here, as root without CONTAINER_HOST) and a rootless
// Podman service that an unprivileged user made here runs on a socket in its own folder
// (e2e/rootless-podman.mjs), holding a container made through that socket. Through the page as a
// user works: with Containers on and no host the page says what to do and offers to add one; the
// host dialog for Podman on this computer offers the system's socket (what the back end's
// environment gives for root); a relative path is refused with a sentence naming it; a path that is
// no socket is saved but opening the host says so; changing the host to the user's socket shows
// its Podman and the containers made there; the shell button of a running one opens a terminal
// inside it through that socket (root's own Podman has no such container). Pictures go to
// QUORV_SCREENSHOT_DIR. Prints
// `N passed, M failed`; exits 1 on a failure and 77 when it cannot run here (not root, Podman
// missing; under CI that fails instead).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openAppPage } from './app-page.mjs';
import { openDevopsSettings } from './devops-settings.mjs';
import { pickPage } from './page-menu.mjs';
import { OWN_IMAGE, rootlessPodmanSkipReason, startRootlessPodman } from './rootless-podman.mjs';
import { assert, checks, shot, SHOT_DIR, skipUnlessCi, SLOW_MS, tempFolder, until } from './harness.mjs';

const skipReason = process.env.QUORV_COMMAND ? rootlessPodmanSkipReason() : 'QUORV_COMMAND is not set';
if (skipReason) skipUnlessCi(skipReason);

let currentPage = null;
const afterFailure = (results) =>
	currentPage
		?.screenshot({ path: join(SHOT_DIR, `quorv-containers-own-socket-fail-${results.length}.png`) })
		.catch(() => {});
const { check, finish, broke } = checks({ onFail: afterFailure });

const BOX = 'own-socket-box';
const LIVE = 'own-socket-live';
const work = tempFolder('quorv-e2e-ctr-socket-');
let podman = null;
let backend = null;
let context = null;
try {
	podman = await startRootlessPodman();
	podman.cli('create', '--name', BOX, OWN_IMAGE, 'sh');
	podman.cli(
		'run',
		'-d',
		'--name',
		LIVE,
		OWN_IMAGE,
		'sh',
		'-c',
		'echo made-through-its-socket >/marker; exec busybox sleep 3600'
	);
	// The back end finds no Podman of its own: the host's socket is the only way to the service.
	delete process.env.CONTAINER_HOST;
	process.env.PATH = '/usr/sbin:/usr/bin:/sbin:/bin';

	const opened = await openAppPage(join(work, 'profile'));
	({ backend, context } = opened);
	const { page, pageErrors } = opened;
	currentPage = page;
	const ctr = page.getByTestId('containers-page');
	const dialog = page.getByTestId('host-dialog');
	const socketField = dialog.getByTestId('host-socket');
	const hosts = () => page.evaluate(() => window.__quorv.api.container.ctrHosts());

	await check('with Containers on and no host the page says what to do and offers to add one', async () => {
		const settings = await openDevopsSettings(page);
		await settings.getByTestId('devops-containers').getByRole('switch').click();
		await page.keyboard.press('Escape');
		await until(
			() =>
				hosts().then(
					() => true,
					() => false
				),
			SLOW_MS,
			'the container commands to answer'
		);
		await pickPage(page, 'Containers');
		const welcome = ctr.getByTestId('containers-welcome');
		await welcome.waitFor({ timeout: SLOW_MS });
		await welcome.getByText('Add your first host').waitFor();
		await shot(page, 'containers-own-socket-welcome');
	});

	await check("the dialog offers Podman's system socket on this computer for root", async () => {
		await ctr.getByTestId('add-first-host').click();
		await dialog.getByTestId('host-server').selectOption('direct');
		await dialog.getByRole('radio', { name: /Docker/ }).check();
		assert((await socketField.count()) === 0, 'a socket path is offered for Docker');
		await dialog.getByRole('radio', { name: /Podman/ }).check();
		await until(async () => (await socketField.inputValue()) !== '', 'the offered socket');
		const offered = await socketField.inputValue();
		assert(offered === '/run/podman/podman.sock', `offered ${offered}`);
		await shot(page, 'containers-own-socket-dialog');
	});

	await check('a relative socket path is refused with a sentence naming it', async () => {
		await dialog.getByTestId('host-name').fill('Own podman');
		await socketField.fill('run/podman.sock');
		await page.getByTestId('host-save').click();
		const alert = dialog.getByRole('alert');
		await alert.waitFor();
		const text = await alert.innerText();
		assert(text.includes('"run/podman.sock"') && text.includes('absolute path'), text);
		assert((await hosts()).length === 0, 'the refused host was saved');
	});

	await check('a path that is no socket is saved, and opening the host says it is not a socket', async () => {
		const plain = join(work, 'not-a-socket');
		writeFileSync(plain, 'plain file\n');
		await socketField.fill(plain);
		await page.getByTestId('host-save').click();
		await dialog.waitFor({ state: 'detached' });
		const help = ctr.getByTestId('error-help');
		await help.waitFor({ timeout: SLOW_MS });
		await help.locator('summary').click();
		await help
			.getByText(`The Podman socket "${plain}" is not a socket; give the path of Podman's API socket.`)
			.waitFor();
		await shot(page, 'containers-own-socket-refused');
	});

	await check("the host changed to the user's own socket shows its Podman and the container made there", async () => {
		await ctr.getByTestId('host-settings').click();
		assert((await socketField.inputValue()).endsWith('not-a-socket'), 'the saved socket path is not shown');
		await socketField.fill(podman.socket);
		await page.getByTestId('host-save').click();
		await dialog.waitFor({ state: 'detached' });
		await ctr
			.getByTestId('engine-name')
			.filter({ hasText: /^Podman\s+\d/ })
			.waitFor({ timeout: SLOW_MS });
		await ctr.locator(`[data-testid="container-row"][data-name="${BOX}"]`).waitFor({ timeout: SLOW_MS });
		const saved = await hosts();
		assert(saved.length === 1 && saved[0].socketPath === podman.socket, JSON.stringify(saved));
		await shot(page, 'containers-own-socket-listed');
	});

	await check(
		"the shell button of a running container opens a terminal inside it through the host's socket",
		async () => {
			await ctr.locator(`[data-testid="container-row"][data-name="${LIVE}"] button.main`).click();
			const detail = page.getByTestId('container-detail');
			await detail.getByTestId('detail-shell').click();
			const tabId = await until(
				() =>
					page
						.getByTestId('tab-area')
						.getAttribute('data-tab')
						.catch(() => null),
				SLOW_MS,
				'the terminal tab'
			);
			await page.getByTestId('tabbar').getByText(`${LIVE} · Podman`).first().waitFor();
			const read = () => page.evaluate((id) => window.__quorv.terminals.get(id)?.read(0) ?? '', tabId);
			try {
				await until(async () => /[#$] ?$/m.test(await read()), SLOW_MS, 'the shell prompt');
				await page.keyboard.type('busybox cat /marker; echo in-$((6*7))');
				await page.keyboard.press('Enter');
				await until(
					async () => /made-through-its-socket[\s\S]*in-42/.test(await read()),
					SLOW_MS,
					'the command inside'
				);
			} catch (error) {
				throw new Error(`${error.message}; the terminal shows: ${(await read()).slice(-600)}`, { cause: error });
			}
			await shot(page, 'containers-own-socket-shell');
		}
	);

	await check('the page threw no errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend?.close();
	await podman?.stop();
}
finish();
