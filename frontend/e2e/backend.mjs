// The back end the e2e checks talk to, and how to start it again over the same data:
// - QUORV_COMMAND: the quorv binary; started here with `--headless` (in the caller's HOME) and
//   restarted by ending it and starting it again;
// - QUORV_URL: a running back end; it cannot be restarted from here (restart is null);
// - neither: the stub server, whose in-memory vault is locked again on restart.
import { spawn } from 'node:child_process';
import { PAGE_READY_MS, WAIT_MS } from './harness.mjs';
import { startStub } from './stub-server.mjs';

const ADDRESS = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/;

function startQuorv(command, env) {
	return new Promise((resolve, reject) => {
		const child = spawn(command, ['--headless'], {
			stdio: ['ignore', 'pipe', 'pipe'],
			env: { ...process.env, ...env }
		});
		let out = '';
		let err = '';
		const timer = setTimeout(
			() => reject(new Error(`quorv printed no page address in ${PAGE_READY_MS} ms: ${out}${err}`)),
			PAGE_READY_MS
		);
		child.stdout.on('data', (chunk) => {
			out += chunk;
			const found = ADDRESS.exec(out);
			if (found) {
				clearTimeout(timer);
				resolve({ child, url: found[0], output: () => out + err });
			}
		});
		child.stderr.on('data', (chunk) => (err += chunk));
		child.on('exit', (code) => {
			clearTimeout(timer);
			reject(new Error(`quorv ended (${code}) before printing its address: ${out}${err}`));
		});
	});
}

function stopQuorv(child) {
	return new Promise((resolve) => {
		if (child.exitCode !== null) return resolve();
		child.removeAllListeners('exit');
		child.on('exit', () => resolve());
		child.kill('SIGTERM');
		// A loaded machine may take a while to save and end: SIGKILL only when it is stuck.
		setTimeout(() => child.kill('SIGKILL'), WAIT_MS).unref();
	});
}

/** `env`: variables that differ from this process's for a QUORV_COMMAND back end (another HOME). */
export async function startBackend({ env = {} } = {}) {
	if (process.env.QUORV_COMMAND) {
		let running = await startQuorv(process.env.QUORV_COMMAND, env);
		return {
			kind: 'quorv',
			url: () => running.url,
			/** What the running back end has written so far (its log lines, then its errors). */
			output: () => running.output(),
			restart: async () => {
				await stopQuorv(running.child);
				running = await startQuorv(process.env.QUORV_COMMAND, env);
			},
			close: () => stopQuorv(running.child)
		};
	}
	if (process.env.QUORV_URL) {
		return {
			kind: 'url',
			url: () => process.env.QUORV_URL,
			output: () => '',
			restart: null,
			close: async () => {}
		};
	}
	const stub = await startStub();
	return {
		kind: 'stub',
		url: () => stub.url,
		output: () => '',
		restart: async () => stub.restartBackend(),
		close: () => stub.close()
	};
}
