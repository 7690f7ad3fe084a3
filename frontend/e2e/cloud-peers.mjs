// What the cloud database page scripts share: the real back end started in a home of its own
// (QUORV_COMMAND), and the imitated Platform API's folder (QUORV_E2E_PLATFORM_DIR): the databases it
// created (each a sqld whose own address is `sqld_url`), its request log, and rows read from a
// database server directly, past the program.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert } from './harness.mjs';

const COMMAND = process.env.QUORV_COMMAND;
const PLATFORM = process.env.QUORV_E2E_PLATFORM_DIR;
const ADDRESS = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/;

/**
 * `quorv --headless` with HOME, the XDG folders and the runtime folder inside `home` (so two homes
 * are two instances, not one handing over to the other); resolves with its page address.
 */
export function startQuorv(home) {
	const runtime = join(home, '.run');
	mkdirSync(runtime, { recursive: true, mode: 0o700 });
	const env = {
		...process.env,
		HOME: home,
		XDG_DATA_HOME: join(home, '.local/share'),
		XDG_CONFIG_HOME: join(home, '.config'),
		XDG_CACHE_HOME: join(home, '.cache'),
		XDG_RUNTIME_DIR: runtime
	};
	return new Promise((resolve, reject) => {
		const child = spawn(COMMAND, ['--headless'], { stdio: ['ignore', 'pipe', 'pipe'], env });
		let out = '';
		let err = '';
		child.stdout.on('data', (chunk) => {
			out += chunk;
			const found = ADDRESS.exec(out);
			if (found) resolve({ child, url: found[0] });
		});
		child.stderr.on('data', (chunk) => (err += chunk));
		child.on('exit', (code) => reject(new Error(`quorv ended (${code}) before printing its address: ${out}${err}`)));
	});
}

export function stopQuorv(child) {
	return new Promise((resolve) => {
		if (child.exitCode !== null) return resolve();
		child.removeAllListeners('exit');
		child.on('exit', () => resolve());
		child.kill('SIGTERM');
	});
}

/** The databases the imitated service created, by name. */
export const databases = () => JSON.parse(readFileSync(join(PLATFORM, 'state.json'), 'utf8')).orgs.acme.databases;

export const platformRequests = () =>
	readFileSync(join(PLATFORM, 'requests.log'), 'utf8')
		.split('\n')
		.filter(Boolean)
		.map((l) => JSON.parse(l));

/** Rows (values as text, null for NULL) of `sql` run on the database server itself. */
export async function serverRows(database, token, sql) {
	const reply = await fetch(`${database.sqld_url}/v2/pipeline`, {
		method: 'POST',
		headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
		body: JSON.stringify({ requests: [{ type: 'execute', stmt: { sql } }, { type: 'close' }] })
	});
	const body = await reply.json();
	const first = body.results?.[0];
	assert(reply.ok && first?.type === 'ok', `the server answered ${reply.status}: ${JSON.stringify(body)}`);
	return first.response.result.rows.map((row) => row.map((cell) => (cell.type === 'null' ? null : cell.value)));
}

/** `invoke(command, args)` in the page: a back-end command the page's wrappers do not name. */
export const pageInvoke =
	(page) =>
	(command, args = {}) =>
		page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [command, args]);

/** A picture once the page is still (dialog entrances and field labels settled). */
export async function stillShot(page, shot, name) {
	await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
	await shot(page, name);
}
