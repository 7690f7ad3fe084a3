// A stand-in for the back end's page server while the real one is being built: it serves
// frontend/build on 127.0.0.1 with the same cookie token and speaks the /ipc protocol for a few
// commands. Run alone (`node e2e/stub-server.mjs [port]`) it prints the page address.
import { randomBytes } from 'node:crypto';
import { readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';
import { createStubVault } from './stub-vault.mjs';

const BUILD_DIR = fileURLToPath(new URL('../build/', import.meta.url));
const COOKIE = 'quorv_token';

const TYPES = {
	'.html': 'text/html; charset=utf-8',
	'.js': 'text/javascript; charset=utf-8',
	'.css': 'text/css; charset=utf-8',
	'.json': 'application/json',
	'.png': 'image/png',
	'.wav': 'audio/wav',
	'.woff2': 'font/woff2'
};

function cookieToken(header = '') {
	for (const part of header.split(';')) {
		const [name, ...rest] = part.trim().split('=');
		if (name === COOKIE) return rest.join('=');
	}
	return null;
}

async function fileFor(pathname) {
	const clean = normalize(decodeURIComponent(pathname)).replace(/^([/\\])+/, '');
	if (clean.startsWith('..')) return null;
	for (const candidate of [join(BUILD_DIR, clean), join(BUILD_DIR, 'index.html')]) {
		try {
			if ((await stat(candidate)).isFile()) return candidate;
		} catch {
			// Try the single-page fallback next.
		}
	}
	return null;
}

/** Starts the stub; resolves with its address, the counters the tests read, and `close`. */
export async function startStub({ port = 0 } = {}) {
	const token = randomBytes(32).toString('hex');
	const stats = { invokes: [], bytesServed: 0, sockets: 0 };
	let closeToTray = false;
	const vault = createStubVault();
	let host = '';

	const allowed = (req) => req.headers.host === host && cookieToken(req.headers.cookie) === token;

	const server = createServer(async (req, res) => {
		const url = new URL(req.url, `http://${req.headers.host}`);
		if (url.searchParams.get('token') === token) {
			res.writeHead(302, { 'set-cookie': `${COOKIE}=${token}; HttpOnly; SameSite=Strict; Path=/`, location: '/' });
			res.end();
			return;
		}
		if (!allowed(req)) {
			res.writeHead(403).end('Forbidden');
			return;
		}
		const file = await fileFor(url.pathname);
		if (!file) {
			res.writeHead(404).end();
			return;
		}
		const body = await readFile(file);
		stats.bytesServed += body.length;
		const immutable = url.pathname.startsWith('/_app/immutable/');
		res.writeHead(200, {
			'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
			'cache-control': immutable ? 'public, max-age=31536000, immutable' : 'no-cache'
		});
		res.end(body);
	});

	const wss = new WebSocketServer({ noServer: true });
	server.on('upgrade', (req, socket, head) => {
		const url = new URL(req.url, `http://${req.headers.host}`);
		const sameOrigin = req.headers.origin === `http://${host}`;
		if (url.pathname !== '/ipc' || !allowed(req) || !sameOrigin) {
			socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
			return;
		}
		wss.handleUpgrade(req, socket, head, (ws) => onSocket(ws, url.searchParams.get('window') ?? 'main'));
	});

	const broadcast = (frame) => {
		const text = JSON.stringify(frame);
		for (const client of wss.clients) client.send(text);
	};

	const handlers = {
		...vault.handlers,
		get_close_to_tray: () => ({ value: closeToTray }),
		set_close_to_tray: (args) => {
			closeToTray = Boolean(args.enabled);
			return { value: null };
		},
		play_notification_sound: () => ({ value: null }),
		'plugin:event|emit': (args) => {
			broadcast({ t: 'event', event: args.event, payload: args.payload ?? null });
			return { value: null };
		}
	};

	function onSocket(ws, label) {
		stats.sockets += 1;
		ws.on('message', (data, isBinary) => {
			if (isBinary) return;
			let frame;
			try {
				frame = JSON.parse(String(data));
			} catch {
				return;
			}
			if (frame.t !== 'invoke') return;
			stats.invokes.push({ window: label, cmd: frame.cmd, args: frame.args });
			const handler = handlers[frame.cmd];
			const answer = handler
				? handler(frame.args ?? {})
				: frame.cmd.startsWith('plugin:')
					? { error: { code: 'unavailable', message: `${frame.cmd} is not available in this build yet.` } }
					: { error: `\`${frame.cmd}\` is not available in this build yet.` };
			ws.send(
				JSON.stringify(
					'error' in answer
						? { t: 'reject', id: frame.id, error: answer.error }
						: { t: 'resolve', id: frame.id, value: answer.value }
				)
			);
		});
		// One back-end notice per connection, as the real shell emits them.
		setTimeout(() => {
			if (ws.readyState === ws.OPEN) {
				ws.send(
					JSON.stringify({
						t: 'event',
						event: 'ssh-weak-kex',
						payload: { host: 'stub-host', port: 22, kex: 'curve25519-sha256' }
					})
				);
			}
		}, 300);
	}

	await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
	host = `127.0.0.1:${server.address().port}`;
	return {
		url: `http://${host}/?token=${token}`,
		stats,
		/** Locks the in-memory vault as a back end started again over the same data would be. */
		restartBackend: () => vault.restart(),
		/** Cuts every /ipc connection, as a restarting back end would. */
		dropSockets: () => {
			for (const client of wss.clients) client.terminate();
		},
		close: () =>
			new Promise((resolve) => {
				for (const client of wss.clients) client.terminate();
				wss.close();
				server.close(() => resolve());
				server.closeAllConnections?.();
			})
	};
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
	const stub = await startStub({ port: Number(process.argv[2] ?? 0) });
	console.log(stub.url);
}
