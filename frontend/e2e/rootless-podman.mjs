// A rootless Podman for the browser checks: a user made here (no subordinate ids, so Podman maps
// that user alone) runs `podman system service --time=0` on a socket in a folder of its own, with
// its own storage (vfs) and configuration, so it shares nothing with root's or any other Podman on
// the machine. A busybox image is imported into it and containers are made through that socket.
// `stop()` ends the service and everything the user still runs, and removes the user and folder.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { PAGE_READY_MS, sleep, tempFolder, until } from './harness.mjs';

export const OWN_IMAGE = 'localhost/own/busybox:1';
const PATH = '/usr/sbin:/usr/bin:/sbin:/bin';

/** Why a rootless Podman cannot run here, or '' when it can. */
export function rootlessPodmanSkipReason() {
	if (process.getuid?.() !== 0) return 'making the Podman user needs root';
	for (const tool of ['/usr/bin/podman', '/usr/sbin/useradd', '/usr/bin/setpriv', '/bin/busybox', '/usr/bin/tar'])
		if (!existsSync(tool)) return `${tool} is not installed`;
	return '';
}

const ping = (socketPath) =>
	new Promise((resolve) => {
		const req = request({ socketPath, path: '/_ping', timeout: 5_000 }, (res) => {
			res.resume();
			resolve(res.statusCode === 200);
		});
		req.on('error', () => resolve(false));
		req.on('timeout', () => {
			req.destroy();
			resolve(false);
		});
		req.end();
	});

/** Starts the service; resolves the user, the socket's path, `cli(...args)` (podman through that
 * socket, as the user) and `stop()`. */
export async function startRootlessPodman() {
	const user = `qpm${process.pid % 100000}`;
	// A system user gets no subordinate ids: Podman then maps that user alone.
	execFileSync('useradd', ['-r', '-M', '-s', '/usr/sbin/nologin', user]);
	const uid = Number(execFileSync('id', ['-u', user], { encoding: 'utf8' }).trim());
	const gid = Number(execFileSync('id', ['-g', user], { encoding: 'utf8' }).trim());
	const dir = tempFolder('quorv-e2e-rootless-');
	chmodSync(dir, 0o755);
	const config = join(dir, 'config', 'containers');
	for (const sub of [config, join(dir, 'run'), join(dir, 'data'), join(dir, 'image', 'bin')])
		mkdirSync(sub, { recursive: true });
	writeFileSync(
		join(config, 'storage.conf'),
		`[storage]\ndriver = "vfs"\ngraphroot = "${join(dir, 'data', 'storage')}"\nrunroot = "${join(dir, 'run', 'storage')}"\n`
	);
	writeFileSync(
		join(config, 'containers.conf'),
		`[containers]\nnetns = "none"\n[engine]\ncgroup_manager = "cgroupfs"\nevents_logger = "file"\n`
	);
	writeFileSync(join(config, 'registries.conf'), 'unqualified-search-registries = []\n');
	copyFileSync('/bin/busybox', join(dir, 'image', 'bin', 'busybox'));
	chmodSync(join(dir, 'image', 'bin', 'busybox'), 0o755);
	symlinkSync('busybox', join(dir, 'image', 'bin', 'sh'));
	execFileSync('tar', ['-C', join(dir, 'image'), '-cf', join(dir, 'image.tar'), '.']);
	execFileSync('chown', ['-R', `${uid}:${gid}`, dir]);
	chmodSync(join(dir, 'run'), 0o700);

	const socket = join(dir, 'podman.sock');
	const env = {
		PATH,
		HOME: dir,
		XDG_RUNTIME_DIR: join(dir, 'run'),
		XDG_CONFIG_HOME: join(dir, 'config'),
		XDG_DATA_HOME: join(dir, 'data'),
		LC_ALL: 'C'
	};
	const asUser = ['--reuid', String(uid), '--regid', String(gid), '--clear-groups'];
	// Podman goes to its working folder as the user: the user's own, since the test's (the checkout)
	// may sit under a folder only root reads.
	const service = spawn('setpriv', [...asUser, 'podman', 'system', 'service', '--time=0', `unix://${socket}`], {
		cwd: dir,
		env,
		stdio: ['ignore', 'ignore', 'pipe']
	});
	let log = '';
	service.stderr.on('data', (chunk) => (log = (log + chunk).slice(-4000)));
	const cli = (...args) =>
		execFileSync('setpriv', [...asUser, 'podman', '--remote', '--url', `unix://${socket}`, ...args], {
			cwd: dir,
			encoding: 'utf8',
			env,
			stdio: ['ignore', 'pipe', 'pipe'],
			timeout: 120_000
		}).trim();
	const stop = async () => {
		if (service.exitCode === null) {
			const gone = new Promise((resolve) => service.once('exit', resolve));
			service.kill('SIGTERM');
			await Promise.race([gone, sleep(30_000)]);
			if (service.exitCode === null) service.kill('SIGKILL');
		}
		// Podman's pause process and conmon outlive the service; they are the user's own.
		try {
			execFileSync('pkill', ['-KILL', '-u', user], { stdio: 'ignore' });
		} catch {
			// nothing left running
		}
		try {
			execFileSync('userdel', ['-f', user], { stdio: 'ignore' });
		} catch {
			// already gone
		}
		rmSync(dir, { recursive: true, force: true });
	};
	try {
		await until(
			async () => {
				if (service.exitCode !== null) throw new Error(`podman system service ended: ${log.trim()}`);
				return ping(socket);
			},
			Math.max(PAGE_READY_MS, 120_000),
			'the rootless Podman service to answer'
		);
		cli('import', join(dir, 'image.tar'), OWN_IMAGE);
	} catch (error) {
		await stop();
		throw error;
	}
	return { user, uid, dir, socket, cli, stop };
}
