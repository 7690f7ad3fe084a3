// A Podman engine for the browser checks: the test service program (QUORV_E2E_PODMAN_PEER, built
// from tests/peers) with its own folder, storage and the busybox image localhost/quorv/busybox:1,
// and a `podman` for the back end's PATH that runs the machine's podman against that service and
// reports, as Podman's API socket, the path a check writes (so it can point it at a missing one).
// The service lasts until `stop()` closes the program's standard input.
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { PAGE_READY_MS, sleep, until } from './harness.mjs';

export const IMAGE = 'localhost/quorv/busybox:1';
const PATH = '/usr/sbin:/usr/bin:/sbin:/bin';

/**
 * Starts the service. Resolves `{ skip }` with the reason when Podman cannot run here (not root,
 * a program missing), else the engine.
 */
export async function startPodman() {
	const program = process.env.QUORV_E2E_PODMAN_PEER;
	if (!program) return { skip: 'QUORV_E2E_PODMAN_PEER is not set' };
	const peer = spawn(program, [], { stdio: ['pipe', 'pipe', 'pipe'], env: { PATH } });
	let out = '';
	let err = '';
	peer.stdout.on('data', (chunk) => (out += chunk));
	peer.stderr.on('data', (chunk) => (err += chunk));
	const started = await until(
		async () => {
			if (peer.exitCode !== null) return { exit: peer.exitCode };
			const line = out.split('\n')[0];
			return out.includes('\n') ? { line } : null;
		},
		Math.max(PAGE_READY_MS, 180_000),
		'the Podman service to start'
	);
	if ('exit' in started) {
		if (started.exit === 77) return { skip: err.trim() };
		throw new Error(`the Podman service did not start: ${err.trim()}`);
	}
	const { socket, bin, socketFile } = JSON.parse(started.line);
	const podman = join(bin, 'podman');
	const cli = (...args) =>
		execFileSync(podman, args, { encoding: 'utf8', env: { PATH }, stdio: ['ignore', 'pipe', 'pipe'] }).trim();
	const stop = async () => {
		if (peer.exitCode !== null) return;
		const gone = new Promise((resolve) => peer.once('exit', resolve));
		peer.stdin.end();
		await Promise.race([gone, sleep(60_000)]);
		if (peer.exitCode === null) peer.kill('SIGKILL');
	};
	return {
		dir: dirname(socketFile),
		socket,
		/** The folder to put first on the back end's PATH. */
		binDir: bin,
		/** Makes `podman info` report `path` (a missing socket makes opening the host fail). */
		reportSocket: (path) => writeFileSync(socketFile, `${path}\n`),
		cli,
		stop
	};
}
