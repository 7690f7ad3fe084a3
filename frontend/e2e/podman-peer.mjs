// A Podman engine for the browser checks: `podman system service` on a socket in its own folder
// (runc, cgroupfs, file events, ulimits 1024:1024, no network, vfs storage with its own roots),
// the machine's busybox and the libraries it links imported as localhost/quorv/busybox:1, and a
// `podman` on the back end's PATH that runs the real one on that folder and reports the socket
// named in <folder>/socket-path as Podman's API socket (so a check can point it at a missing one).
// Needs root, podman, runc, conmon and busybox; `skipReason()` says what is missing.
import { execFileSync, spawn } from 'node:child_process';
import {
	chmodSync,
	existsSync,
	mkdirSync,
	mkdtempSync,
	readdirSync,
	readFileSync,
	rmSync,
	symlinkSync,
	writeFileSync
} from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { PAGE_READY_MS, sleep, until } from './harness.mjs';

export const IMAGE = 'localhost/quorv/busybox:1';
const PODMAN = '/usr/bin/podman';
const BUSYBOX = '/bin/busybox';
const PATH = '/usr/sbin:/usr/bin:/sbin:/bin';

export function podmanSkipReason() {
	if (process.getuid?.() !== 0) return 'the Podman service needs root';
	return (
		[PODMAN, '/usr/sbin/runc', '/usr/bin/conmon', BUSYBOX]
			.find((tool) => !existsSync(tool))
			?.concat(' is not installed') ?? ''
	);
}

/** busybox, its applets as links and the libraries it links, as a tar file in `dir`. */
function busyboxTar(dir) {
	const root = join(dir, 'busybox-root');
	for (const sub of ['bin', 'tmp', 'proc', 'sys', 'dev', 'etc', 'var/log'])
		mkdirSync(join(root, sub), { recursive: true });
	writeFileSync(join(root, 'bin/busybox'), readFileSync(BUSYBOX), { mode: 0o755 });
	const ldd = execFileSync('ldd', [BUSYBOX], { encoding: 'utf8', env: { PATH } });
	for (const lib of ldd.split(/\s+/).filter((word) => word.startsWith('/'))) {
		const target = join(root, lib);
		mkdirSync(dirname(target), { recursive: true });
		writeFileSync(target, readFileSync(lib), { mode: 0o755 });
	}
	const applets = execFileSync(BUSYBOX, ['--list'], { encoding: 'utf8' }).split('\n');
	for (const name of applets) {
		if (name && name !== 'busybox' && !existsSync(join(root, 'bin', name)))
			symlinkSync('busybox', join(root, 'bin', name));
	}
	writeFileSync(join(root, 'etc/passwd'), 'root:x:0:0:root:/root:/bin/sh\n');
	writeFileSync(join(root, 'etc/group'), 'root:x:0:\n');
	const tar = join(dir, 'busybox.tar');
	execFileSync('tar', ['-C', root, '-cf', tar, '.'], { env: { PATH } });
	rmSync(root, { recursive: true, force: true });
	return tar;
}

/** The ids of the processes (not this one) whose command line holds `text`. */
function processesNaming(text) {
	const pids = [];
	for (const name of readdirSync('/proc')) {
		if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
		try {
			if (readFileSync(`/proc/${name}/cmdline`, 'utf8').includes(text)) pids.push(Number(name));
		} catch {
			// Ended meanwhile.
		}
	}
	return pids;
}

/** Whether the socket answers GET /_ping with 200. */
function pings(socket) {
	return new Promise((resolve) => {
		const conn = connect(socket);
		let answer = '';
		conn.on('connect', () => conn.write('GET /_ping HTTP/1.0\r\nHost: d\r\n\r\n'));
		conn.on('data', (chunk) => (answer += chunk));
		conn.on('error', () => resolve(false));
		conn.on('close', () => resolve(/^HTTP\/1\.\d 200/.test(answer)));
	});
}

export async function startPodman() {
	const dir = mkdtempSync(join(tmpdir(), 'quorv-e2e-podman-'));
	for (const sub of ['graph', 'run', 'tmp', 'volumes', 'networks', 'bin'])
		mkdirSync(join(dir, sub), { recursive: true });
	writeFileSync(
		join(dir, 'containers.conf'),
		[
			'[containers]',
			'default_ulimits = ["nofile=1024:1024", "nproc=1024:1024"]',
			'netns = "none"',
			'[network]',
			`network_config_dir = "${join(dir, 'networks')}"`,
			'[engine]',
			'runtime = "runc"',
			'cgroup_manager = "cgroupfs"',
			'events_logger = "file"',
			`events_logfile_path = "${join(dir, 'events.log')}"`,
			`tmp_dir = "${join(dir, 'tmp')}"`,
			`volume_path = "${join(dir, 'volumes')}"`,
			''
		].join('\n')
	);
	writeFileSync(
		join(dir, 'storage.conf'),
		`[storage]\ndriver = "vfs"\ngraphroot = "${join(dir, 'graph')}"\nrunroot = "${join(dir, 'run')}"\n`
	);
	writeFileSync(join(dir, 'registries.conf'), 'unqualified-search-registries = []\n');
	const env = {
		PATH,
		CONTAINERS_CONF: join(dir, 'containers.conf'),
		CONTAINERS_STORAGE_CONF: join(dir, 'storage.conf'),
		CONTAINERS_REGISTRIES_CONF: join(dir, 'registries.conf'),
		XDG_RUNTIME_DIR: join(dir, 'run'),
		HOME: dir,
		LC_ALL: 'C'
	};
	const socket = join(dir, 'podman.sock');
	const socketFile = join(dir, 'socket-path');
	writeFileSync(socketFile, socket);
	// The back end's `podman`: the real one on this folder; `info` reports the socket of socket-path.
	const exports = Object.entries(env)
		.filter(([name]) => name !== 'PATH')
		.map(([name, value]) => `export ${name}='${value}'`)
		.join('\n');
	writeFileSync(
		join(dir, 'bin/podman'),
		`#!/bin/sh\n${exports}\nif [ "$1" = info ]; then\n\tcase "$*" in *RemoteSocket.Path*) cat '${socketFile}'; echo; exit 0;; esac\nfi\nexec ${PODMAN} "$@"\n`
	);
	chmodSync(join(dir, 'bin/podman'), 0o755);

	const cli = (...args) =>
		execFileSync(PODMAN, args, { encoding: 'utf8', env, stdio: ['ignore', 'pipe', 'pipe'] }).trim();
	cli('import', '--change', 'CMD ["sh"]', busyboxTar(dir), IMAGE);
	const log = join(dir, 'service.log');
	const service = spawn(PODMAN, ['system', 'service', '--time', '0', `unix://${socket}`], {
		env,
		stdio: ['ignore', 'ignore', 'ignore'],
		detached: false
	});
	const stop = async () => {
		if (service.exitCode === null) {
			const gone = new Promise((resolve) => service.once('exit', resolve));
			service.kill('SIGTERM');
			await Promise.race([gone, sleep(10_000)]);
			if (service.exitCode === null) service.kill('SIGKILL');
		}
		try {
			for (const id of cli('ps', '-aq').split('\n').filter(Boolean)) cli('rm', '-f', '-t', '0', id);
		} catch {
			// The folder goes anyway.
		}
		// What a Podman exec leaves behind (its conmon) names the folder on its command line.
		for (const pid of processesNaming(dir)) {
			try {
				process.kill(pid, 'SIGKILL');
			} catch {
				// Gone already.
			}
		}
		try {
			const mounts = readFileSync('/proc/self/mountinfo', 'utf8')
				.split('\n')
				.map((line) => line.split(' ')[4])
				.filter((point) => point?.startsWith(dir))
				.sort((a, b) => b.length - a.length);
			for (const point of mounts) execFileSync('umount', ['-l', point], { env: { PATH }, stdio: 'ignore' });
		} catch {
			// Best effort.
		}
		rmSync(dir, { recursive: true, force: true });
	};
	try {
		await until(
			async () => {
				if (service.exitCode !== null)
					throw new Error(`podman system service ended: ${existsSync(log) ? readFileSync(log, 'utf8') : ''}`);
				return pings(socket);
			},
			PAGE_READY_MS,
			'the Podman service to answer'
		);
	} catch (error) {
		await stop();
		throw error;
	}
	return {
		dir,
		socket,
		/** The folder to put first on the back end's PATH. */
		binDir: join(dir, 'bin'),
		/** Makes `podman info` report `path` (a missing socket makes opening the host fail). */
		reportSocket: (path) => writeFileSync(socketFile, path),
		cli,
		stop
	};
}
