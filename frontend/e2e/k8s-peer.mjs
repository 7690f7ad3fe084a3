// The stand-in Kubernetes API server for the browser checks: tests/peers/k8s_api.py run with
// /usr/bin/python3 (python3-aiohttp) on a free port of 127.0.0.1 and ::1, with HTTPS from a
// throwaway CA made with the openssl command. The world it serves is the JSON a check writes
// (read again at every request). `stop()` kills its own pid only.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { PAGE_READY_MS, sleep, until } from './harness.mjs';

const SCRIPT = resolve(import.meta.dirname, '..', '..', 'tests', 'peers', 'k8s_api.py');
const PYTHON = '/usr/bin/python3';

function freePort() {
	return new Promise((resolvePort, reject) => {
		const server = createServer();
		server.once('error', reject);
		server.listen(0, '127.0.0.1', () => {
			const { port } = server.address();
			server.close(() => resolvePort(port));
		});
	});
}

const listening = (port) =>
	new Promise((done) => {
		const socket = connect({ host: '127.0.0.1', port }, () => {
			socket.destroy();
			done(true);
		});
		socket.once('error', () => done(false));
	});

/** Why the server cannot run here ('' when it can). */
export function kubeApiSkipReason() {
	if (!existsSync(PYTHON)) return `${PYTHON} is missing`;
	try {
		execFileSync(PYTHON, ['-c', 'import aiohttp'], { stdio: 'ignore' });
	} catch {
		return 'python3-aiohttp is missing';
	}
	try {
		execFileSync('openssl', ['version'], { stdio: 'ignore' });
	} catch {
		return 'the openssl command is missing';
	}
	return '';
}

function openssl(args, cwd) {
	execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

/** Starts the server with `world` (an object). */
export async function startKubeApi(world) {
	const dir = mkdtempSync(join(tmpdir(), 'quorv-k8s-e2e-'));
	openssl(
		['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'ca.key'].concat([
			'-out',
			'ca.pem',
			'-days',
			'2',
			'-subj',
			'/CN=ca'
		]),
		dir
	);
	openssl(
		['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'server.key'].concat([
			'-out',
			'server.csr',
			'-subj',
			'/CN=kube-apiserver'
		]),
		dir
	);
	writeFileSync(
		join(dir, 'server.ext'),
		'subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\nextendedKeyUsage=serverAuth\n'
	);
	openssl(
		['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial'].concat([
			'-out',
			'server.pem',
			'-days',
			'2',
			'-extfile',
			'server.ext'
		]),
		dir
	);
	const setWorld = (next) => {
		writeFileSync(join(dir, 'world.json.new'), JSON.stringify(next));
		renameSync(join(dir, 'world.json.new'), join(dir, 'world.json'));
	};
	setWorld(world);
	const port = await freePort();
	const child = spawn(PYTHON, [SCRIPT, dir, String(port)], { stdio: ['ignore', 'ignore', 'pipe'] });
	let err = '';
	child.stderr.on('data', (chunk) => (err += chunk));
	await until(
		async () => {
			if (child.exitCode !== null) throw new Error(`the API server ended: ${err}`);
			return listening(port);
		},
		PAGE_READY_MS,
		'the Kubernetes API server to listen'
	);
	const ca = readFileSync(join(dir, 'ca.pem')).toString('base64');
	return {
		port,
		dir,
		setWorld,
		world: () => JSON.parse(readFileSync(join(dir, 'world.json'), 'utf8')),
		/** The requests so far, one object each. */
		requests: () => {
			const file = join(dir, 'requests.jsonl');
			if (!existsSync(file)) return [];
			return readFileSync(file, 'utf8')
				.split('\n')
				.filter(Boolean)
				.map((line) => JSON.parse(line));
		},
		/** A kubeconfig with one cluster, one bearer-token user and context `context`. */
		kubeconfig: ({ token = 'good', context = 'fake', namespace = null } = {}) =>
			[
				'apiVersion: v1',
				'kind: Config',
				'clusters:',
				'- name: fake-cluster',
				'  cluster:',
				`    server: https://127.0.0.1:${port}`,
				`    certificate-authority-data: ${ca}`,
				'users:',
				'- name: fake-user',
				'  user:',
				`    token: ${token}`,
				'contexts:',
				`- name: ${context}`,
				'  context:',
				'    cluster: fake-cluster',
				'    user: fake-user',
				...(namespace ? [`    namespace: ${namespace}`] : []),
				`current-context: ${context}`,
				''
			].join('\n'),
		async stop() {
			if (child.exitCode === null) {
				const gone = new Promise((done) => child.once('exit', done));
				child.kill('SIGTERM');
				await Promise.race([gone, sleep(10_000)]);
				if (child.exitCode === null) child.kill('SIGKILL');
			}
			rmSync(dir, { recursive: true, force: true });
		}
	};
}
