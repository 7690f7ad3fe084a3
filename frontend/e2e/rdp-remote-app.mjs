// A RemoteApp program named in the RDP quick connect or kept with a saved RDP session, against the real back end (QUORV_COMMAND)
// and the scripted RDP server with its RemoteApp channel (QUORV_E2E_RDP_RAIL_PEER, a program that
// prints the program the client asks it to start): the program, its working folder and its
// arguments arrive at the server as typed, and a program name the protocol cannot carry is refused
// in the tab with a sentence. Each connection has its own server.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, SLOW_MS, tempFolder, until } from './harness.mjs';

const PEER = process.env.QUORV_E2E_RDP_RAIL_PEER;
assert(PEER, 'QUORV_E2E_RDP_RAIL_PEER names the scripted RemoteApp server');

const { check, finish, broke } = checks();

/** One scripted server for one connection: its port, then what it was asked to start. */
function startPeer() {
	const process_ = spawn(PEER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
	const told = new Map();
	const port = new Promise((resolve, reject) => {
		createInterface({ input: process_.stdout }).on('line', (line) => {
			const [word, ...rest] = line.split(' ');
			told.set(word, rest.join(' '));
			if (word === 'port') resolve(Number(rest[0]));
			if (word === 'error') console.log(`server: ${line}`);
		});
		process_.on('exit', (code) => reject(new Error(`the RemoteApp server ended (${code})`)));
	});
	port.catch(() => {});
	const stop = () => {
		process_.stdin.end();
		process_.kill('SIGTERM');
	};
	return { port, told, stop };
}

/** Waits until the server was asked for a program (accepting its certificate when asked) and
 * answers what it was asked for. */
async function askedProgram(page, told) {
	const accept = page.getByTestId('hostkey-accept');
	await until(
		async () => {
			if (await accept.isVisible().catch(() => false)) await accept.click().catch(() => {});
			return told.has('program');
		},
		SLOW_MS,
		'the server to be asked for the program'
	);
	return { program: told.get('program'), arguments: told.get('arguments'), workingDir: told.get('working_dir') };
}

const peers = [startPeer(), startPeer()];
const [{ told }] = peers;

/** Fills and sends the RDP quick connect with a RemoteApp program. */
async function quickConnect(page, port, app) {
	await page.getByTestId('sidebar').getByRole('button', { name: 'Add', exact: true }).click();
	await page.getByRole('menuitem', { name: 'Remote desktop (RDP)' }).click();
	const form = page.getByTestId('rdp-quick-connect');
	await form.getByLabel('Host').fill('127.0.0.1');
	await form.getByLabel('Port').fill(String(port));
	await form.getByLabel('Username').fill('quorv');
	await form.getByText('RemoteApp program').click();
	await form.getByLabel('Program').fill(app.program);
	await form.getByLabel('Arguments').fill(app.arguments);
	await form.getByLabel('Working folder').fill(app.workingDir);
	return form;
}

const backend = await startBackend();
let context;
try {
	const port = await peers[0].port;
	const launched = await launch(tempFolder('quorv-e2e-remote-app-'), { viewport: { width: 1100, height: 800 } });
	context = launched.context;
	const page = launched.page;
	await page.goto(backend.url());
	await passVaultGate(page);
	const view = page.getByTestId('remote-desktop');

	await check('a program whose texts the protocol cannot carry is refused in its tab with a sentence', async () => {
		await quickConnect(page, port, { program: 'p'.repeat(261), arguments: '', workingDir: '' });
		await page.getByTestId('rdp-quick-submit').click();
		await until(async () => (await view.getAttribute('data-state')) === 'error', SLOW_MS, 'the refusal');
		const words = (await page.getByTestId('desktop-overlay').textContent()).replace(/\s+/g, ' ');
		assert(words.includes('RAIL client request: the program is longer than 260 characters'), words);
		await shot(page, 'rdp-remote-app-refused');
		await page.evaluate(() => {
			for (const tab of window.__quorv.tabStore.tabs.filter((x) => x.type === 'rdp'))
				window.__quorv.tabStore.closeTab(tab.id);
		});
		await view.waitFor({ state: 'detached' });
	});

	await check('the RemoteApp program, its working folder and its arguments reach the server as typed', async () => {
		const app = { program: '||quorv-check', arguments: '/one "two three"', workingDir: 'C:\\Work' };
		await quickConnect(page, port, app);
		await shot(page, 'rdp-remote-app-form');
		await page.getByTestId('rdp-quick-submit').click();
		await view.waitFor();
		const asked = await askedProgram(page, told);
		assert(JSON.stringify(asked) === JSON.stringify(app), `the server was asked for ${JSON.stringify(asked)}`);
		await until(async () => (await view.getAttribute('data-state')) === 'connected', SLOW_MS, 'the session');
		await shot(page, 'rdp-remote-app-session');
		await page.evaluate(() => {
			for (const tab of window.__quorv.tabStore.tabs.filter((x) => x.type === 'rdp'))
				window.__quorv.tabStore.closeTab(tab.id);
		});
		await view.waitFor({ state: 'detached' });
	});

	await check('a saved RDP session keeps its RemoteApp program and starts it when connected', async () => {
		const NAME = 'Calculator PC';
		const app = { program: '||calc', arguments: '/mode "sci fi"', workingDir: 'D:\\Data' };
		const savedPort = await peers[1].port;
		await page.getByTestId('sidebar').getByRole('button', { name: 'Add', exact: true }).click();
		await page.getByRole('menuitem', { name: 'New session' }).click();
		const editor = page.getByTestId('session-editor');
		await editor.getByRole('radio', { name: 'Remote desktop (RDP)' }).click();
		await editor.getByLabel('Name', { exact: true }).fill(NAME);
		await editor.getByLabel('Host', { exact: true }).fill('127.0.0.1');
		await editor.getByLabel('Port', { exact: true }).fill(String(savedPort));
		await editor.getByLabel('Username', { exact: true }).fill('quorv');
		await editor.getByLabel('Password', { exact: true }).fill('secret');
		await editor.getByText('RemoteApp program').click();
		await editor.getByLabel('Program').fill(app.program);
		await editor.getByLabel('Arguments').fill(app.arguments);
		await editor.getByLabel('Working folder').fill(app.workingDir);
		await shot(page, 'rdp-remote-app-saved-form');
		await page.getByTestId('editor-save').click();
		await editor.waitFor({ state: 'detached' });

		// Opened again, the editor shows the kept program unfolded.
		const row = page.getByTestId('session-row').filter({ hasText: NAME });
		await row.getByRole('button', { name: `Edit ${NAME}` }).click();
		await editor.waitFor();
		const shown = {
			program: await editor.getByLabel('Program').inputValue(),
			arguments: await editor.getByLabel('Arguments').inputValue(),
			workingDir: await editor.getByLabel('Working folder').inputValue()
		};
		assert(JSON.stringify(shown) === JSON.stringify(app), `the editor shows ${JSON.stringify(shown)}`);
		await shot(page, 'rdp-remote-app-saved-edit');
		await page.getByRole('button', { name: 'Cancel', exact: true }).click();
		await editor.waitFor({ state: 'detached' });

		await row.getByRole('button', { name: `Connect to ${NAME}` }).click();
		await view.waitFor();
		const asked = await askedProgram(page, peers[1].told);
		assert(JSON.stringify(asked) === JSON.stringify(app), `the server was asked for ${JSON.stringify(asked)}`);
		await until(async () => (await view.getAttribute('data-state')) === 'connected', SLOW_MS, 'the session');
		await shot(page, 'rdp-remote-app-saved-session');
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
	for (const peer of peers) peer.stop();
}
finish();
