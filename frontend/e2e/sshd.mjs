// OpenSSH sshd on 127.0.0.1 for the terminal checks, with a throw-away user that logs in with a
// PAM password (and with keys once authorised). Needs root (it creates the user and runs sshd);
// everything lives in a temporary folder, and `stop()` ends sshd and removes the user again.
// `runSshd` and the helpers before it also serve the terminal benchmarks' own sshd.
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PAGE_READY_MS } from './harness.mjs';

const SSHD = '/usr/sbin/sshd';

/** Why the checks cannot run here, or '' when they can. */
export function sshdSkipReason() {
	if (process.getuid?.() !== 0) return 'the SSH terminal checks need root (they create a user and run sshd)';
	try {
		readFileSync(SSHD);
	} catch {
		return 'OpenSSH sshd is not installed';
	}
	return '';
}

export function freePort() {
	return new Promise((resolve, reject) => {
		const server = createServer();
		server.once('error', reject);
		server.listen(0, '127.0.0.1', () => {
			const { port } = server.address();
			server.close(() => resolve(port));
		});
	});
}

function listening(port) {
	return new Promise((resolve) => {
		const socket = createConnection({ host: '127.0.0.1', port });
		socket.once('connect', () => (socket.destroy(), resolve(true)));
		socket.once('error', () => resolve(false));
	});
}

async function waitListening(port, ms = PAGE_READY_MS) {
	for (const end = Date.now() + ms; Date.now() < end;) {
		if (await listening(port)) return true;
		await new Promise((r) => setTimeout(r, 50));
	}
	return false;
}

/**
 * sshd in the foreground on 127.0.0.1:`port`, with `settings` (sshd_config lines) after the ones
 * every run has: the host key, the authorized keys file, no pid file, `user` alone may log in. The
 * config and sshd.log live in `dir`. `start()` resolves once it listens; `halt()` ends it.
 */
export function runSshd({ dir, port, hostKey, authorizedKeys, user, settings }) {
	const config = join(dir, 'sshd_config');
	const logFile = join(dir, 'sshd.log');
	const lines = [
		'ListenAddress 127.0.0.1',
		`Port ${port}`,
		'PidFile none',
		`AuthorizedKeysFile ${authorizedKeys}`,
		'StrictModes no',
		`AllowUsers ${user}`,
		...settings
	];
	let child = null;
	const log = () => {
		try {
			return readFileSync(logFile, 'utf8');
		} catch {
			return '';
		}
	};
	return {
		log,
		/** Starts sshd with `key` (a private key path) as its host key. */
		start: async (key = hostKey) => {
			writeFileSync(config, [...lines, `HostKey ${key}`, ''].join('\n'));
			child = spawn(SSHD, ['-D', '-e', '-f', config], { stdio: ['ignore', 'ignore', 'pipe'] });
			child.stderr.on('data', (chunk) => appendFileSync(logFile, chunk));
			if (!(await waitListening(port))) throw new Error(`sshd did not start: ${log()}`);
		},
		halt: () =>
			new Promise((resolve) => {
				if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
				child.once('exit', () => resolve());
				child.kill('SIGTERM');
			})
	};
}

/** ssh-keygen into `dir`/`name`; the private key path, its public line and fingerprint. */
export function makeKey(dir, name, passphrase = '') {
	const path = join(dir, name);
	rmSync(path, { force: true });
	rmSync(`${path}.pub`, { force: true });
	execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', passphrase, '-C', `quorv-e2e-${name}`, '-f', path]);
	const publicLine = readFileSync(`${path}.pub`, 'utf8').trim();
	const fingerprint = execFileSync('ssh-keygen', ['-lf', `${path}.pub`], { encoding: 'utf8' }).split(' ')[1];
	return { path, publicLine, fingerprint };
}

/** `settings`: more sshd_config lines (e.g. a SetEnv for the sessions). */
export async function startSshd({ settings = [] } = {}) {
	const reason = sshdSkipReason();
	if (reason) throw new Error(reason);
	const dir = mkdtempSync(join(tmpdir(), 'quorv-e2e-sshd-'));
	chmodSync(dir, 0o755);
	const user = `qe2e${process.pid % 100000}`;
	const password = `E2e-${Math.random().toString(36).slice(2, 10)}!`;
	execFileSync('useradd', ['-m', '-s', '/bin/bash', user]);
	execFileSync('chpasswd', { input: `${user}:${password}\n` });
	mkdirSync('/run/sshd', { recursive: true });
	const authorized = join(dir, 'authorized_keys');
	writeFileSync(authorized, '');
	chmodSync(authorized, 0o644);
	const port = await freePort();
	let hostKey = makeKey(dir, 'host_key');
	const sshd = runSshd({
		dir,
		port,
		hostKey: hostKey.path,
		authorizedKeys: authorized,
		user,
		settings: [
			'LogLevel VERBOSE',
			'UsePAM yes',
			'PasswordAuthentication yes',
			'PubkeyAuthentication yes',
			'KbdInteractiveAuthentication yes',
			// PAM shows the message of the day already.
			'PrintMotd no',
			...settings
		]
	});
	await sshd.start();
	return {
		port,
		user,
		password,
		dir,
		hostKey: () => hostKey,
		log: sshd.log,
		/** Lets `publicLine` log in. */
		authorize: (publicLine) => appendFileSync(authorized, `${publicLine}\n`),
		/** Replaces the host key and starts again on the same port. */
		swapHostKey: async () => {
			await sshd.halt();
			hostKey = makeKey(dir, 'host_key');
			await sshd.start(hostKey.path);
			return hostKey;
		},
		stop: async () => {
			await sshd.halt();
			// Stop the back end first: its closed connections end the user's shells. What the user
			// still runs (a command whose session outlived its client) ends here: left running under
			// a removed user's number, it would count as the login of the next user given that number.
			try {
				execFileSync('pkill', ['-KILL', '-u', user], { stdio: 'ignore' });
			} catch {
				// nothing left running
			}
			try {
				execFileSync('userdel', ['-r', '-f', user], { stdio: 'ignore' });
			} catch {
				// already gone
			}
			rmSync(dir, { recursive: true, force: true });
		}
	};
}
