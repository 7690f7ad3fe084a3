// Real database servers for the browser checks, each on 127.0.0.1 at a free port with its own
// folder, started once per script (root only, as the servers run under other users):
// - PostgreSQL 15 as the `postgres` user (setpriv), scram-sha-256 logins and TLS on with a
//   self-signed certificate;
// - MariaDB as a given unprivileged user, so that a login of that user sees the server's process
//   name among its listening sockets (`ss -p` names only the caller's own processes).
// Every server gets a signal when this process ends (--pdeathsig), and `stop()` ends it and
// removes its folder. `sql(text)` runs text as the administrator and gives the rows tab-separated.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort } from './sshd.mjs';
import { PAGE_READY_MS, sleep } from './harness.mjs';

export const PG_BIN = '/usr/lib/postgresql/15/bin';
const MARIADBD = '/usr/sbin/mariadbd';
const PATH = `${PG_BIN}:/usr/sbin:/usr/bin:/sbin:/bin`;
const ENV = { PATH, LC_ALL: 'C' };

/** Why the servers cannot run here, or '' when they can. */
export function dbServersSkipReason() {
	if (process.getuid?.() !== 0) return 'the database servers need root (they run under other users)';
	for (const program of [`${PG_BIN}/postgres`, `${PG_BIN}/initdb`, MARIADBD, '/usr/bin/mariadb-install-db']) {
		if (!existsSync(program)) return `${program} is not installed`;
	}
	for (const program of ['/usr/bin/psql', '/usr/bin/mariadb', '/usr/bin/openssl', '/usr/bin/setpriv']) {
		if (!existsSync(program)) return `${program} is not installed`;
	}
	return '';
}

/** The ids of a user (from `id`). */
function idsOf(user) {
	const uid = Number(execFileSync('id', ['-u', user], { encoding: 'utf8', env: ENV }).trim());
	const gid = Number(execFileSync('id', ['-g', user], { encoding: 'utf8', env: ENV }).trim());
	return { uid, gid };
}

/** `argv` run as `user` through setpriv; `deathSignal` also ends it when this process dies. */
const asUser = (user, argv, deathSignal) => [
	'/usr/bin/setpriv',
	`--reuid=${user}`,
	`--regid=${user}`,
	'--init-groups',
	...(deathSignal ? [`--pdeathsig=${deathSignal}`] : []),
	...argv
];

function run(argv, env = ENV, input = undefined) {
	try {
		return execFileSync(argv[0], argv.slice(1), { encoding: 'utf8', env, input, stdio: ['pipe', 'pipe', 'pipe'] });
	} catch (error) {
		throw new Error(`${argv.join(' ')} failed: ${error.stderr || error.message}`, { cause: error });
	}
}

function readLog(path) {
	try {
		return readFileSync(path, 'utf8');
	} catch {
		return '';
	}
}

/** A folder only `user` (and root) may enter. */
function ownFolder(prefix, user) {
	const dir = mkdtempSync(join(tmpdir(), prefix));
	const { uid, gid } = idsOf(user);
	chownSync(dir, uid, gid);
	chmodSync(dir, 0o700);
	return { dir, uid, gid };
}

/** A self-signed certificate for 127.0.0.1 in `dir`, owned by `uid`:`gid`, the key readable by it alone. */
function certificate(dir, uid, gid) {
	const cert = join(dir, 'server.crt');
	const key = join(dir, 'server.key');
	run([
		'/usr/bin/openssl',
		'req',
		'-x509',
		'-newkey',
		'rsa:2048',
		'-nodes',
		'-days',
		'2',
		'-subj',
		'/CN=127.0.0.1',
		'-keyout',
		key,
		'-out',
		cert
	]);
	for (const path of [cert, key]) chownSync(path, uid, gid);
	chmodSync(key, 0o600);
	return { cert, key };
}

/** Waits until `probe()` succeeds while `child` runs; false when it ended or PAGE_READY_MS passed. */
async function waitReady(child, probe) {
	for (const end = Date.now() + PAGE_READY_MS; Date.now() < end;) {
		if (child.exitCode !== null || child.signalCode !== null) return false;
		try {
			probe();
			return true;
		} catch {
			await sleep(100);
		}
	}
	return false;
}

function halt(child, signal) {
	return new Promise((resolve) => {
		if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
		child.once('exit', () => resolve());
		child.kill(signal);
		// A server that does not end after its fast shutdown is killed.
		setTimeout(() => child.kill('SIGKILL'), PAGE_READY_MS).unref();
	});
}

/** PostgreSQL 15 as `postgres`: user `postgres` with `password`. */
export async function startPostgres(password = 'Qu0rv-pg-e2e!') {
	const { dir, uid, gid } = ownFolder('quorv-e2e-pg-', 'postgres');
	const pwfile = join(dir, 'pw');
	writeFileSync(pwfile, `${password}\n`);
	chownSync(pwfile, uid, gid);
	const data = join(dir, 'data');
	run(
		asUser('postgres', [
			`${PG_BIN}/initdb`,
			'-D',
			data,
			'--auth=scram-sha-256',
			`--pwfile=${pwfile}`,
			'-U',
			'postgres',
			'--encoding=UTF8',
			'--locale=C',
			'--no-sync'
		])
	);
	const { cert, key } = certificate(dir, uid, gid);
	const log = join(dir, 'server.log');
	const sql = (text, database = 'postgres') =>
		run(
			[
				'/usr/bin/psql',
				'-X',
				'-A',
				'-t',
				'-F',
				'\t',
				'-v',
				'ON_ERROR_STOP=1',
				'-h',
				'127.0.0.1',
				'-p',
				String(port),
				'-U',
				'postgres',
				'-d',
				database,
				'-c',
				text
			],
			{ ...ENV, PGPASSWORD: password, PGSSLMODE: 'disable' }
		).trim();
	let port = 0;
	let child = null;
	// A port taken by another process between the choice and the start: try another.
	for (let attempt = 0; attempt < 3 && !child; attempt++) {
		port = await freePort();
		const argv = asUser(
			'postgres',
			[
				`${PG_BIN}/postgres`,
				'-D',
				data,
				'-c',
				'listen_addresses=127.0.0.1',
				'-c',
				`port=${port}`,
				'-c',
				`unix_socket_directories=${dir}`,
				'-c',
				'fsync=off',
				'-c',
				'ssl=on',
				'-c',
				`ssl_cert_file=${cert}`,
				'-c',
				`ssl_key_file=${key}`
			],
			'INT'
		);
		const server = spawn(argv[0], argv.slice(1), { env: ENV, stdio: ['ignore', 'ignore', 'pipe'] });
		server.stderr.on('data', (chunk) => writeFileSync(log, chunk, { flag: 'a' }));
		if (await waitReady(server, () => sql('SELECT 1'))) child = server;
		else await halt(server, 'SIGINT');
	}
	if (!child) throw new Error(`PostgreSQL did not start: ${readLog(log)}`);
	return {
		port,
		user: 'postgres',
		password,
		sql,
		log: () => readLog(log),
		stop: async () => {
			await halt(child, 'SIGINT');
			rmSync(dir, { recursive: true, force: true });
		}
	};
}

/** MariaDB run as `osUser`, with TLS: account `u`@`%` with `password` and all rights. */
export async function startMariadb(osUser, password = 'Qu0rv-my-e2e!') {
	const { dir, uid, gid } = ownFolder('quorv-e2e-mariadb-', osUser);
	const data = join(dir, 'data');
	const tmp = join(dir, 'tmp');
	const socket = join(dir, 'mysqld.sock');
	const errorLog = join(dir, 'error.log');
	mkdirSync(tmp);
	chownSync(tmp, uid, gid);
	run(
		asUser(osUser, [
			'/usr/bin/mariadb-install-db',
			'--no-defaults',
			'--auth-root-authentication-method=normal',
			'--skip-test-db',
			`--datadir=${data}`,
			`--tmpdir=${tmp}`
		])
	);
	const { cert, key } = certificate(dir, uid, gid);
	const sql = (text) =>
		run([
			'/usr/bin/mariadb',
			'--no-defaults',
			'--batch',
			'--skip-column-names',
			'-uroot',
			`--socket=${socket}`,
			'-e',
			text
		]).trim();
	let port = 0;
	let child = null;
	for (let attempt = 0; attempt < 3 && !child; attempt++) {
		port = await freePort();
		const argv = asUser(
			osUser,
			[
				MARIADBD,
				'--no-defaults',
				`--datadir=${data}`,
				`--tmpdir=${tmp}`,
				'--bind-address=127.0.0.1',
				`--port=${port}`,
				`--socket=${socket}`,
				`--pid-file=${join(dir, 'mysqld.pid')}`,
				`--log-error=${errorLog}`,
				'--skip-log-bin',
				'--skip-name-resolve',
				'--innodb-buffer-pool-size=32M',
				'--innodb-log-file-size=8M',
				`--ssl-cert=${cert}`,
				`--ssl-key=${key}`
			],
			'TERM'
		);
		const server = spawn(argv[0], argv.slice(1), { env: ENV, stdio: 'ignore' });
		if (await waitReady(server, () => sql('SELECT 1'))) child = server;
		else await halt(server, 'SIGTERM');
	}
	if (!child) throw new Error(`MariaDB did not start: ${readLog(errorLog)}`);
	// The anonymous local accounts would shadow u@% for logins from 127.0.0.1.
	sql(
		"DROP USER IF EXISTS ''@'localhost'; DELETE FROM mysql.global_priv WHERE User=''; FLUSH PRIVILEGES; " +
			`CREATE USER 'u'@'%' IDENTIFIED BY '${password}'; GRANT ALL ON *.* TO 'u'@'%';`
	);
	return {
		port,
		user: 'u',
		password,
		sql,
		log: () => readLog(errorLog),
		stop: async () => {
			await halt(child, 'SIGTERM');
			rmSync(dir, { recursive: true, force: true });
		}
	};
}
