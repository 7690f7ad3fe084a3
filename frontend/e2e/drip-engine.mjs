// A container engine that opens and then never finishes a list, for the browser checks: an HTTP/1.1
// server on a Unix socket that answers Docker's ping and version as Docker Engine 20.10 does (the
// real `docker` client and the back end both open it), and answers every other request, a list,
// one byte every three seconds. It notes each list asked and whether the client hung up on it.
import { createServer } from 'node:net';
import { rmSync } from 'node:fs';

const API = '1.41';
const VERSION = JSON.stringify({
	Platform: { Name: 'Docker Engine - Community' },
	Components: [{ Name: 'Engine', Version: '20.10.24', Details: { ApiVersion: API, MinAPIVersion: '1.12' } }],
	Version: '20.10.24',
	ApiVersion: API,
	MinAPIVersion: '1.12',
	GitCommit: '5d6db84',
	GoVersion: 'go1.19.7',
	Os: 'linux',
	Arch: 'amd64',
	KernelVersion: '6.1.0',
	BuildTime: '2023-04-04T00:00:00.000000000+00:00'
});
// The list's whole answer, sent a byte at a time: long enough that it never ends within a check.
const DRIPPED = `HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nServer: Docker/20.10.24 (linux)\r\nContent-Length: 2\r\n\r\n[]`;
const DRIP_MS = 3000;
// A request head larger than this is no client of ours: the connection is closed.
const HEAD_LIMIT = 64 * 1024;

function answer(status, headers, body, head) {
	const lines = [`HTTP/1.1 ${status}`, `Api-Version: ${API}`, 'Server: Docker/20.10.24 (linux)', ...headers];
	lines.push(`Content-Length: ${Buffer.byteLength(body)}`, '', '');
	return lines.join('\r\n') + (head ? '' : body);
}

/** Listens on `path`; answers `{ lists, stop }`: `lists` holds `{ path, hungUp }` per list asked. */
export function startDripEngine(path) {
	rmSync(path, { force: true });
	const lists = [];
	const sockets = new Set();
	const server = createServer((socket) => {
		sockets.add(socket);
		let buffered = '';
		let dripping = null;
		socket.on('close', () => {
			sockets.delete(socket);
			if (dripping) {
				clearInterval(dripping.timer);
				dripping.list.hungUp = true;
			}
		});
		socket.on('error', () => {});
		socket.on('data', (chunk) => {
			if (dripping) return;
			buffered += chunk.toString('latin1');
			if (buffered.length > HEAD_LIMIT) return socket.destroy();
			for (let end = buffered.indexOf('\r\n\r\n'); end >= 0 && !dripping; end = buffered.indexOf('\r\n\r\n')) {
				const [method, target] = buffered.slice(0, end).split('\r\n')[0].split(' ');
				buffered = buffered.slice(end + 4);
				const route = (target ?? '').replace(/^\/v[\d.]+/, '').replace(/\?.*$/, '');
				if (route === '/_ping')
					socket.write(
						answer('200 OK', ['Content-Type: text/plain; charset=utf-8', 'Ostype: linux'], 'OK', method === 'HEAD')
					);
				else if (route === '/version')
					socket.write(answer('200 OK', ['Content-Type: application/json'], VERSION, method === 'HEAD'));
				else {
					const list = { path: target, hungUp: false };
					lists.push(list);
					let sent = 0;
					const timer = setInterval(() => {
						if (sent < DRIPPED.length) socket.write(DRIPPED[sent++]);
					}, DRIP_MS);
					dripping = { list, timer };
				}
			}
		});
	});
	const listening = new Promise((resolve, reject) => {
		server.once('error', reject);
		server.listen(path, resolve);
	});
	return {
		listening,
		lists,
		stop: async () => {
			for (const socket of sockets) socket.destroy();
			await new Promise((resolve) => server.close(resolve));
		}
	};
}
