// The tunnels panel end to end in headless Chromium: `quorv --headless` (QUORV_COMMAND, started
// here), a root sshd with a throw-away user (e2e/sshd.mjs) and python3's http.server on 127.0.0.1
// behind it. The form's refusals; a Local and a Dynamic tunnel made through the active connection,
// started, carrying a download each (fetch through the Local one, curl through SOCKS 5 and 4a);
// the badges and the active dots in a picture; stop closes the port; "Remove tunnel" stops an
// active tunnel first and keeps it hidden after the panel comes back. Prints `N passed, M failed`;
// exits 1 on a failure and 77 when it cannot run here (not root, no sshd, no curl or python3; under
// CI that fails instead).
import { execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { freePort, makeKey, sshdSkipReason, startSshd } from './sshd.mjs';
import { passVaultGate } from './vault-gate.mjs';
import {
	assert,
	checks,
	FLAGS,
	launch,
	shot,
	SHOT_DIR,
	skipUnlessCi,
	sleep,
	SLOW_MS,
	tempFolder,
	until
} from './harness.mjs';

function toolSkipReason() {
	for (const tool of ['curl', 'python3']) {
		try {
			execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' });
		} catch {
			return `${tool} is not installed`;
		}
	}
	return null;
}

const skip = sshdSkipReason() || toolSkipReason();
if (skip || !process.env.QUORV_COMMAND) skipUnlessCi(skip || 'QUORV_COMMAND is not set');

let currentPage = null;
const afterFailure = (results) =>
	currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-tunnels-fail-${results.length}.png`) }).catch(() => {});
const { check, finish } = checks({ onFail: afterFailure });

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** python3's http.server on 127.0.0.1 over a folder holding `blob` (4 MiB of random bytes). */
async function startWebServer() {
	const root = tempFolder('quorv-e2e-web-');
	const blob = randomBytes(4 * 1024 * 1024);
	writeFileSync(join(root, 'blob'), blob);
	const port = await freePort();
	const child = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', '--directory', root, String(port)], {
		stdio: 'ignore'
	});
	await until(() => portAnswers(port), 'http.server to listen');
	return {
		port,
		digest: sha256(blob),
		stop: () => {
			child.kill('SIGTERM');
		}
	};
}

/** Whether something accepts a TCP connection on 127.0.0.1:`port`. */
function portAnswers(port) {
	return new Promise((resolve) => {
		const socket = connect({ host: '127.0.0.1', port });
		socket.once('connect', () => {
			socket.destroy();
			resolve(true);
		});
		socket.once('error', () => resolve(false));
	});
}

/** curl through a SOCKS proxy (`mode`: socks5-hostname, socks4a, socks4); the body's digest. */
function curlThrough(mode, proxyPort, url) {
	const body = execFileSync('curl', ['-sS', '--fail', '--max-time', '30', `--${mode}`, `127.0.0.1:${proxyPort}`, url], {
		maxBuffer: 64 * 1024 * 1024,
		stdio: ['ignore', 'pipe', 'pipe']
	});
	return sha256(body);
}

const sshd = await startSshd();
const keys = tempFolder('quorv-e2e-keys-');
const key = makeKey(keys, 'tunnels');
sshd.authorize(key.publicLine);
const web = await startWebServer();
const backend = await startBackend();
const profile = tempFolder('quorv-tunnels-e2e-');
let context;

try {
	const launched = await launch(profile, { args: FLAGS, viewport: { width: 1280, height: 800 } });
	context = launched.context;
	const page = launched.page;
	currentPage = page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	await page.goto(backend.url());
	await passVaultGate(page);

	const toastWith = (text) => page.locator('[role="status"]', { hasText: text }).first();
	const panel = page.getByTestId('tunnels-panel');
	const rows = panel.getByTestId('tunnel-row');
	const rowOn = (port, active) =>
		panel.locator(
			`[data-testid="tunnel-row"][data-port="${port}"]${active === undefined ? '' : `[data-active="${active}"]`}`
		);
	const listed = () => page.evaluate(() => window.__quorv.api.tunnels.tunnelList());
	const openSection = (name) => page.getByTestId('sidebar').getByRole('button', { name, exact: true }).click();
	/** Fills the open form; `remote` null leaves the fields a dynamic tunnel does not have. */
	const fillForm = async ({ kind, localPort, remote }) => {
		const form = panel.getByTestId('tunnel-form');
		if (!(await form.isVisible())) await panel.getByTestId('tunnel-new').click();
		await form.getByTestId('tunnel-type').selectOption(kind);
		await form.getByLabel('Local port', { exact: true }).fill(String(localPort));
		if (remote) {
			await form.getByLabel('Remote host', { exact: true }).fill(remote.host);
			await form.getByLabel('Remote port', { exact: true }).fill(String(remote.port));
		}
		return form;
	};
	const submit = () => panel.getByTestId('tunnel-create').click();

	await check('the panel opens from the sidebar with its empty text and the form defaults', async () => {
		await openSection('Tunnels');
		await panel.getByText('No tunnels configured. Create one to get started.').waitFor();
		await panel.getByTestId('tunnel-new').click();
		const form = panel.getByTestId('tunnel-form');
		await form.getByText('Create tunnel').waitFor();
		const values = [
			await form.getByTestId('tunnel-type').inputValue(),
			await form.getByLabel('Local port', { exact: true }).inputValue(),
			await form.getByLabel('Remote host', { exact: true }).inputValue(),
			await form.getByLabel('Remote port', { exact: true }).inputValue()
		];
		assert(JSON.stringify(values) === '["Local","8080","localhost","80"]', `defaults ${JSON.stringify(values)}`);
		await page.getByTestId('sidebar').screenshot({ path: join(SHOT_DIR, 'quorv-tunnels-form.png') });
		await form.getByTestId('tunnel-type').selectOption('Dynamic');
		assert((await form.getByLabel('Remote host', { exact: true }).count()) === 0, 'a dynamic form shows a host');
		await form.getByTestId('tunnel-type').selectOption('Local');
	});

	await check('without a connection the form is refused and nothing is made', async () => {
		await submit();
		await toastWith('No active connection selected').waitFor();
		assert((await listed()).length === 0, 'a record was made');
	});

	await check('quick connect with a key makes the active tab with a connection', async () => {
		await openSection('Sessions');
		await page.getByRole('button', { name: 'Add', exact: true }).click();
		await page.getByRole('menuitem', { name: 'Quick Connect' }).click();
		const quick = page.getByTestId('quick-connect');
		await quick.waitFor();
		await quick.getByLabel('Host', { exact: true }).first().fill(`${sshd.user}@127.0.0.1:${sshd.port}`);
		await quick.getByRole('radio', { name: 'Key' }).first().check();
		await quick.getByLabel('Key path', { exact: true }).first().fill(key.path);
		await page.getByTestId('quick-submit').click();
		await page.getByTestId('hostkey-accept').click({ timeout: SLOW_MS });
		await quick.waitFor({ state: 'detached', timeout: SLOW_MS });
		const connectionId = await until(
			() => page.evaluate(() => window.__quorv.tabStore.activeTab?.connectionId),
			SLOW_MS,
			'a connection id on the active tab'
		);
		return connectionId;
	});

	await check('the form refuses bad ports and a blank host with their sentences', async () => {
		await openSection('Tunnels');
		const cases = [
			[{ kind: 'Local', localPort: 0, remote: { host: 'localhost', port: 80 } }, 'Invalid local port (1-65535)'],
			[{ kind: 'Dynamic', localPort: 70000, remote: null }, 'Invalid local port (1-65535)'],
			[{ kind: 'Local', localPort: 8080, remote: { host: 'localhost', port: 65536 } }, 'Invalid remote port (1-65535)'],
			[{ kind: 'Local', localPort: 8080, remote: { host: '  ', port: 80 } }, 'Remote host is required']
		];
		for (const [fields, sentence] of cases) {
			await fillForm(fields);
			await submit();
			await toastWith(sentence).waitFor();
		}
		assert((await listed()).length === 0, 'a refused form made a record');
	});

	const localPort = await freePort();
	const dynamicPort = await freePort();
	const blobUrl = `http://localhost:${web.port}/blob`;

	await check('a Local and a Dynamic tunnel are created, listed inactive', async () => {
		await fillForm({ kind: 'Local', localPort, remote: { host: '127.0.0.1', port: web.port } });
		await submit();
		await toastWith(`Tunnel for port ${localPort} created, not started`).waitFor();
		assert(!(await panel.getByTestId('tunnel-form').isVisible()), 'the form stays open after a creation');
		await fillForm({ kind: 'Dynamic', localPort: dynamicPort, remote: null });
		await submit();
		await toastWith(`Tunnel for port ${dynamicPort} created, not started`).waitFor();
		await until(async () => (await rows.count()) === 2, 'two rows');
		const local = rowOn(localPort);
		const dynamic = rowOn(dynamicPort);
		const localText = await local.textContent();
		assert(localText.includes(`localhost:${localPort}`) && localText.includes(`127.0.0.1:${web.port}`), localText);
		assert(localText.includes('Inactive'), localText);
		const dynamicText = await dynamic.textContent();
		assert(dynamicText.includes(`localhost:${dynamicPort}`) && dynamicText.includes('SOCKS'), dynamicText);
		const records = await listed();
		const dyn = records.find((r) => r.local_port === dynamicPort);
		assert(dyn?.tunnel_type === 'Dynamic' && dyn.remote_host === '' && dyn.remote_port === 0, JSON.stringify(dyn));
		assert(!(await portAnswers(localPort)), 'the Local port listens before its start');
	});

	await check('both start: the active dots, their toasts and open ports', async () => {
		for (const port of [localPort, dynamicPort]) {
			await rowOn(port).getByRole('button', { name: 'Start tunnel' }).click();
			await toastWith(`Tunnel on port ${port} started`).waitFor({ timeout: SLOW_MS });
			await rowOn(port, true).waitFor();
			assert((await rowOn(port).textContent()).includes('Active'), 'no Active label');
			assert(await portAnswers(port), `nothing listens on ${port}`);
		}
		assert(
			(await listed()).every((r) => r.active),
			'the back end lists an inactive tunnel'
		);
	});

	await check('a download through the Local tunnel arrives whole', async () => {
		const answer = await fetch(`http://127.0.0.1:${localPort}/blob`);
		assert(answer.ok, `status ${answer.status}`);
		const digest = sha256(Buffer.from(await answer.arrayBuffer()));
		assert(digest === web.digest, 'the body differs from the file');
	});

	await check('downloads through the Dynamic tunnel with SOCKS 5, 4a and 4 arrive whole', async () => {
		assert(curlThrough('socks5-hostname', dynamicPort, blobUrl) === web.digest, 'SOCKS 5 body differs');
		assert(curlThrough('socks4a', dynamicPort, blobUrl) === web.digest, 'SOCKS 4a body differs');
		const direct = `http://127.0.0.1:${web.port}/blob`;
		assert(curlThrough('socks4', dynamicPort, direct) === web.digest, 'SOCKS 4 body differs');
	});

	const remotePort = await freePort();
	await check('the badges: L accent, R warning, D success (picture taken)', async () => {
		// The panel makes no remote tunnels; a record made by the command shows after a reload.
		const connectionId = await page.evaluate(() => window.__quorv.tabStore.activeTab?.connectionId);
		await page.evaluate((args) => window.__quorv.api.tunnels.tunnelCreate(args), {
			tunnelType: 'Remote',
			localPort: remotePort,
			remoteHost: 'db.internal',
			remotePort: 5432,
			connectionId
		});
		await openSection('Sessions');
		await openSection('Tunnels');
		await rowOn(remotePort).waitFor();
		const colours = await page.evaluate(() => {
			const resolve = (variable) => {
				const probe = document.createElement('div');
				probe.style.background = `var(${variable})`;
				document.body.append(probe);
				const colour = getComputedStyle(probe).backgroundColor;
				probe.remove();
				return colour;
			};
			const badges = [...document.querySelectorAll('[data-testid="tunnel-row"]')].map((row) => {
				const badge = row.querySelector('[data-testid="tunnel-badge"]');
				return {
					port: Number(row.dataset.port),
					letter: badge.textContent.trim(),
					colour: getComputedStyle(badge).backgroundColor
				};
			});
			// The route's two ends must be readable in full at the sidebar's default width.
			const clipped = [...document.querySelectorAll('[data-testid="tunnel-row"] .route > span')]
				.filter((span) => span.scrollWidth > span.clientWidth + 1)
				.map((span) => span.textContent);
			return {
				accent: resolve('--color-accent'),
				warning: resolve('--color-warning'),
				success: resolve('--color-success'),
				badges,
				clipped
			};
		});
		const byPort = Object.fromEntries(colours.badges.map((b) => [b.port, b]));
		assert(byPort[localPort]?.letter === 'L', JSON.stringify(colours));
		assert(byPort[dynamicPort]?.letter === 'D', JSON.stringify(colours));
		assert(byPort[localPort].colour === colours.accent, `L is ${byPort[localPort].colour}, accent ${colours.accent}`);
		assert(
			byPort[dynamicPort].colour === colours.success,
			`D is ${byPort[dynamicPort].colour}, success ${colours.success}`
		);
		assert(byPort[remotePort]?.letter === 'R', JSON.stringify(colours));
		assert(
			byPort[remotePort].colour === colours.warning,
			`R is ${byPort[remotePort].colour}, warning ${colours.warning}`
		);
		assert(new Set([colours.accent, colours.warning, colours.success]).size === 3, 'two badge colours are the same');
		assert(colours.clipped.length === 0, `clipped route text: ${colours.clipped.join(', ')}`);
		await page.getByTestId('sidebar').screenshot({ path: join(SHOT_DIR, 'quorv-tunnels-panel.png') });
		await shot(page, 'tunnels-page');
		return `L ${colours.accent}, R ${colours.warning}, D ${colours.success}`;
	});

	await check('a Remote tunnel does not start: its sentence, still inactive, then removed', async () => {
		await rowOn(remotePort).getByRole('button', { name: 'Start tunnel' }).click();
		await toastWith('Failed to start tunnel: Not implemented: Remote port forwarding').waitFor();
		assert((await rowOn(remotePort).getAttribute('data-active')) === 'false', 'the row shows it active');
		await rowOn(remotePort).getByRole('button', { name: 'Remove tunnel' }).click();
		await rowOn(remotePort).waitFor({ state: 'detached' });
	});

	await check('stop closes the Local port and marks it inactive', async () => {
		await rowOn(localPort).getByRole('button', { name: 'Stop tunnel' }).click();
		await toastWith(`Tunnel on port ${localPort} stopped`).waitFor({ timeout: SLOW_MS });
		await rowOn(localPort, false).waitFor();
		await until(async () => !(await portAnswers(localPort)), 'the Local port to close');
		assert(!(await listed()).find((r) => r.local_port === localPort).active, 'the back end lists it active');
	});

	await check('"Remove tunnel" on the active Dynamic tunnel stops it first, then hides it', async () => {
		await rowOn(dynamicPort).getByRole('button', { name: 'Remove tunnel' }).click();
		await toastWith('Tunnel removed').waitFor({ timeout: SLOW_MS });
		await rowOn(dynamicPort).waitFor({ state: 'detached' });
		await until(async () => !(await portAnswers(dynamicPort)), 'the SOCKS port to close');
		const record = (await listed()).find((r) => r.local_port === dynamicPort);
		assert(record && !record.active, `the back end keeps ${JSON.stringify(record)}`);
	});

	await check('the removed tunnel stays hidden when the panel comes back', async () => {
		await openSection('Sessions');
		await openSection('Tunnels');
		await rowOn(localPort).waitFor();
		await sleep(300);
		assert((await rowOn(dynamicPort).count()) === 0, 'the removed tunnel is listed again');
	});

	await check('removing the inactive Local tunnel sends no stop and empties the panel', async () => {
		await rowOn(localPort).getByRole('button', { name: 'Remove tunnel' }).click();
		await toastWith('Tunnel removed').waitFor();
		await panel.getByText('No tunnels configured. Create one to get started.').waitFor();
		assert(!(await portAnswers(localPort)), 'the Local port opened again');
	});

	const refusedPort = await freePort();
	const closedRemote = await freePort();
	await check('a refused remote end shows its failure on the row, which stays active', async () => {
		await fillForm({ kind: 'Local', localPort: refusedPort, remote: { host: '127.0.0.1', port: closedRemote } });
		await submit();
		await toastWith(`Tunnel for port ${refusedPort} created, not started`).waitFor();
		await rowOn(refusedPort).getByRole('button', { name: 'Start tunnel' }).click();
		await rowOn(refusedPort, true).waitFor({ timeout: SLOW_MS });
		await fetch(`http://127.0.0.1:${refusedPort}/`).catch(() => null);
		const failure = rowOn(refusedPort).getByTestId('tunnel-error');
		await failure.waitFor();
		const text = await failure.textContent();
		assert(text.includes('Failed to open direct-tcpip channel'), `the row says ${text}`);
		assert((await rowOn(refusedPort).getAttribute('data-active')) === 'true', 'the row went inactive');
		await shot(page, 'tunnels-refused');
	});

	await check('the tunnels of a closed connection are shown inactive with the reason', async () => {
		await page
			.getByRole('button', { name: /^Close tab / })
			.first()
			.click();
		const confirm = page.getByRole('button', { name: /^(Close|Disconnect)$/ });
		if (await confirm.isVisible().catch(() => false)) await confirm.click();
		await rowOn(refusedPort, false).waitFor({ timeout: SLOW_MS });
		const text = await rowOn(refusedPort).getByTestId('tunnel-error').textContent();
		assert(text.includes('The SSH connection has ended'), `the row says ${text}`);
		await until(async () => !(await portAnswers(refusedPort)), 'the port to close');
		await shot(page, 'tunnels-connection-ended');
	});

	await check('no page errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close();
	await sshd.stop();
	web.stop();
}

finish();
