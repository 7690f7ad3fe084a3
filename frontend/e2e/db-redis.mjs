// The Redis browser end to end: headless Chromium on `quorv --headless` (QUORV_COMMAND, started
// here) and a real redis-server 7 started here (127.0.0.1, a free port, a password, its own folder,
// nothing saved), seeded with a key of each type through redis-cli. Through the page as a user
// works: the Databases page switched on in Settings → DevOps; a production Redis connection made in
// the connection editor, whose saving opens its Redis tab; the scan lists the seeded keys with
// their types; a hash gets a field, a string is saved, a TTL set and a key deleted, each change on
// production asked first; the console answers `GET` and a declined FLUSHALL logs "(not run)" with
// nothing flushed; the Info view shows the server's sections; a read-only connection offers no
// editing. Each change is checked on the server with redis-cli. Pictures of the key view and the
// console go to QUORV_SCREENSHOT_DIR. Prints `N passed, M failed`; exits 1 on a failure and 77
// when it cannot run here (redis-server missing; under CI that fails instead).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
	fillFields,
	newConnection,
	pickDatabasesPage,
	saveConnection,
	startDbSuite,
	switchDatabasesOn
} from './db-page.mjs';
import { freePort } from './sshd.mjs';
import { assert, PAGE_READY_MS, pageApi, shot, SLOW_MS, sleep, until } from './harness.mjs';

const REDIS_SERVER = '/usr/bin/redis-server';
const REDIS_CLI = '/usr/bin/redis-cli';
const ENV = { PATH: '/usr/bin:/bin', LC_ALL: 'C' };

const missing = [REDIS_SERVER, REDIS_CLI].find((program) => !existsSync(program));
const suite = await startDbSuite('db-redis', missing ? `${missing} is not installed` : '');
const { check } = suite;

/** redis-server in the foreground on 127.0.0.1 with a password; `cli(...args)` answers its raw output. */
async function startRedis() {
	const dir = mkdtempSync(join(tmpdir(), 'quorv-e2e-redis-'));
	const port = await freePort();
	const password = 'redis-e2e-secret';
	const log = join(dir, 'redis.log');
	const child = spawn(
		REDIS_SERVER,
		[
			'--bind',
			'127.0.0.1',
			'--port',
			String(port),
			'--dir',
			dir,
			'--save',
			'',
			'--appendonly',
			'no',
			'--requirepass',
			password,
			'--logfile',
			log,
			'--daemonize',
			'no'
		],
		{ env: ENV, stdio: 'ignore' }
	);
	const cli = (...args) =>
		execFileSync(REDIS_CLI, ['--no-auth-warning', '-h', '127.0.0.1', '-p', String(port), '-a', password, ...args], {
			encoding: 'utf8',
			env: ENV,
			stdio: ['ignore', 'pipe', 'pipe']
		}).trim();
	const stop = async () => {
		if (child.exitCode === null) {
			const gone = new Promise((resolve) => child.once('exit', resolve));
			child.kill('SIGTERM');
			await Promise.race([gone, sleep(10_000)]);
			if (child.exitCode === null) child.kill('SIGKILL');
		}
		rmSync(dir, { recursive: true, force: true });
	};
	try {
		await until(
			() => {
				if (child.exitCode !== null) throw new Error(`redis-server ended: ${readFileSync(log, 'utf8')}`);
				try {
					return cli('PING') === 'PONG';
				} catch {
					return false;
				}
			},
			PAGE_READY_MS,
			'redis-server to answer PING'
		);
	} catch (error) {
		await stop();
		throw error;
	}
	return { port, password, cli, stop };
}

const NAME = 'Cache prod';

await suite.run(async () => {
	const redis = suite.keep(await startRedis());
	const { cli } = redis;
	cli('SET', 'greeting', 'hello');
	cli('HSET', 'user:1', 'name', 'alice', 'age', '30');
	cli('RPUSH', 'queue', 'a', 'b', 'c');
	cli('SADD', 'tags', 'red', 'blue');
	cli('ZADD', 'board', '1', 'amy', '2', 'bob');
	cli('XADD', 'events', '*', 'kind', 'login');
	cli('SET', 'doomed', 'bye');
	// A key whose bytes are not UTF-8: bk: FF 00 FE.
	const BINARY_KEY = "'bk:' .. string.char(255, 0, 254)";
	cli('EVAL', `redis.call('SET', ${BINARY_KEY}, 'binary value')`, '0');
	// Longer than a preview reads (1 MiB): previewed by its start.
	cli('EVAL', "redis.call('SET', 'huge', string.rep('h', 2 * 1024 * 1024))", '0');
	const SEEDED = { greeting: 'string', 'user:1': 'hash', queue: 'list', tags: 'set', board: 'zset', events: 'stream' };

	const page = await suite.openPage();
	const call = pageApi(page);

	const sidebar = page.getByTestId('db-sidebar');
	const redisTab = page.locator('[data-testid="db-redis-tab"]:visible');
	const keyList = redisTab.getByTestId('redis-key-list');
	const keyView = redisTab.getByTestId('redis-key-view');
	const keyButton = (key) => keyList.locator(`button.key[data-key="${key}"]`);
	const confirmDialog = page.getByRole('dialog', { name: 'Confirm' });
	/** A change on production is asked first: the reason, a blank line and "Run anyway?"; agreed here. */
	const agreeOnProduction = async () => {
		await confirmDialog.waitFor({ timeout: SLOW_MS });
		const text = (await confirmDialog.locator('.confirm-message').textContent()) ?? '';
		assert(text === 'This is a production connection.\n\nRun anyway?', `the question reads ${JSON.stringify(text)}`);
		await confirmDialog.getByRole('button', { name: 'Run anyway' }).click();
		await confirmDialog.waitFor({ state: 'detached' });
	};
	const openKey = async (key) => {
		await keyButton(key).click();
		await keyView.locator(`header[data-key="${key}"]`).waitFor({ timeout: SLOW_MS });
	};
	/** A Redis connection made in the connection editor (plain, with the password); saving opens its tab. */
	const makeConnection = async (name, { production = false, readOnly = false, encryption = 'Off' } = {}) => {
		const editor = await newConnection(page, 'Redis', name);
		await fillFields(editor, { Host: '127.0.0.1', Port: String(redis.port), Password: redis.password });
		const number = editor.getByLabel('Database number', { exact: true });
		assert((await number.getAttribute('placeholder')) === '0', 'the database number has no placeholder 0');
		await number.fill('0');
		if (encryption) await editor.getByLabel(/^Encryption/).selectOption({ label: encryption });
		if (production) await editor.getByRole('switch', { name: 'Production' }).click();
		if (readOnly) await editor.getByRole('switch', { name: 'Read-only' }).click();
		await saveConnection(page);
		await page.getByRole('tab', { name: new RegExp(name) }).waitFor({ timeout: SLOW_MS });
		await redisTab.waitFor({ timeout: SLOW_MS });
	};

	await check('the Databases switch in Settings → DevOps turns the page on', async () => {
		await switchDatabasesOn(page);
		await pickDatabasesPage(page);
		await sidebar.waitFor({ timeout: SLOW_MS });
	});

	await check('a production Redis connection made in the editor opens its Redis tab with the keys', async () => {
		await makeConnection(NAME, { production: true });
		for (const key of Object.keys(SEEDED)) await keyButton(key).waitFor({ timeout: SLOW_MS });
		const listed = await keyList
			.locator('button.key')
			.evaluateAll((buttons) =>
				Object.fromEntries(
					buttons.map((b) => [
						b.dataset.key,
						[b.querySelector('.type').textContent.trim(), b.querySelector('.type').style.background]
					])
				)
			);
		for (const [key, kind] of Object.entries(SEEDED))
			assert(listed[key]?.[0] === kind, `${key} is listed as ${JSON.stringify(listed[key])}, not ${kind}`);
		assert(listed['user:1'][1] === 'rgb(10, 132, 255)', `the hash colour is ${listed['user:1'][1]}`);
		const selector = redisTab.getByTestId('redis-db');
		const label = (await selector.locator('option:checked').textContent()).trim();
		assert(label === `db0 (${cli('DBSIZE')})`, `the database reads ${label}`);
		const saved = (await call('db.dbListConnections')).find((c) => c.name === NAME);
		assert(saved?.engine === 'redis' && saved.production === true, `saved ${JSON.stringify(saved)}`);
		return `${Object.keys(listed).length} keys; ${label}`;
	});

	await check('a hash gets a new field, asked first on production (picture of the key view)', async () => {
		await openKey('user:1');
		const members = keyView.getByTestId('redis-members');
		await members.getByText('alice').waitFor();
		const form = keyView.getByTestId('redis-add-member');
		await form.getByLabel('Field').fill('city');
		await form.getByLabel('Value').fill('Lyon');
		await form.getByRole('button', { name: 'Add' }).click();
		await agreeOnProduction();
		await members.getByText('Lyon').waitFor({ timeout: SLOW_MS });
		assert(cli('HGET', 'user:1', 'city') === 'Lyon', 'the field is not on the server');
		await shot(page, 'db-redis-key-view');
	});

	await check('a string is edited and saved keeping its TTL', async () => {
		cli('EXPIRE', 'greeting', '5000');
		await openKey('greeting');
		const text = keyView.getByTestId('redis-string').locator('textarea');
		assert((await text.inputValue()) === 'hello', `the value reads ${await text.inputValue()}`);
		await text.fill('hello world');
		await keyView.getByRole('button', { name: 'Save' }).click();
		await agreeOnProduction();
		await until(() => cli('GET', 'greeting') === 'hello world', SLOW_MS, 'the new value on the server');
		const ttl = Number(cli('TTL', 'greeting'));
		assert(ttl > 4000, `the TTL became ${ttl}`);
	});

	await check('a TTL is set on a key and shown in the list', async () => {
		await openKey('queue');
		await keyView.getByTestId('redis-ttl').fill('120');
		await keyView.getByRole('button', { name: 'Set TTL' }).click();
		await agreeOnProduction();
		await until(() => Number(cli('TTL', 'queue')) > 100, SLOW_MS, 'the TTL on the server');
		await keyButton('queue').locator('.ttl', { hasText: /^2m$/ }).waitFor({ timeout: SLOW_MS });
		const field = await keyView.getByTestId('redis-ttl').inputValue();
		assert(Number(field) > 100 && Number(field) <= 120, `the TTL field reads ${field}`);
		return `list 2m, field ${field}`;
	});

	await check('a key is deleted after its question and leaves the list', async () => {
		await openKey('doomed');
		await keyView.getByRole('button', { name: 'Delete' }).click();
		const question = page.getByRole('dialog', { name: 'Confirm' });
		await question.getByText('Delete the key doomed? This cannot be undone.').waitFor();
		await question.getByRole('button', { name: 'Delete' }).click();
		await agreeOnProduction();
		await keyButton('doomed').waitFor({ state: 'detached', timeout: SLOW_MS });
		assert(cli('EXISTS', 'doomed') === '0', 'the key is still on the server');
	});

	await check('a key that is not UTF-8 is listed with its bytes marked, opens and is deleted', async () => {
		const button = keyList.locator('button.key').filter({ hasText: 'bk:\\xff' });
		await button.waitFor({ timeout: SLOW_MS });
		const shown = (await button.locator('.name').textContent()) ?? '';
		assert(shown.startsWith('bk:\\xff') && shown.endsWith('\\xfe'), `the key reads ${JSON.stringify(shown)}`);
		await button.click();
		const text = keyView.getByTestId('redis-string').locator('textarea');
		await text.waitFor({ timeout: SLOW_MS });
		assert((await text.inputValue()) === 'binary value', `the value reads ${await text.inputValue()}`);
		await keyView.getByRole('button', { name: 'Delete' }).click();
		const question = page.getByRole('dialog', { name: 'Confirm' });
		await question.getByRole('button', { name: 'Delete' }).click();
		await agreeOnProduction();
		await button.waitFor({ state: 'detached', timeout: SLOW_MS });
		const left = cli('EVAL', `return redis.call('EXISTS', ${BINARY_KEY})`, '0');
		assert(left === '0', `the key is still on the server (${left})`);
		return JSON.stringify(shown);
	});

	await check('the tab says the connection is plain, and a value too long to read whole is shown cut', async () => {
		const badge = redisTab.getByTestId('redis-encryption');
		assert((await badge.getAttribute('data-encryption')) === 'plain', 'the tab does not say plain');
		assert((await badge.textContent()).trim() === 'Plain, not encrypted', `the tab says ${await badge.textContent()}`);
		await openKey('huge');
		const note = keyView.getByTestId('redis-truncated');
		await note.waitFor({ timeout: SLOW_MS });
		const said = (await note.textContent()).trim();
		assert(said.includes('2097152'), `the note reads ${said}`);
		const text = keyView.getByTestId('redis-string').locator('textarea');
		assert((await text.inputValue()).length === 1024 * 1024, `${(await text.inputValue()).length} characters shown`);
		assert(await text.evaluate((t) => t.readOnly), 'the cut value can be edited');
		assert((await keyView.getByRole('button', { name: 'Save' }).count()) === 0, 'Save shows for a cut value');
		return said;
	});

	await check('the console answers GET and a declined FLUSHALL is not run (picture taken)', async () => {
		await redisTab.getByRole('tab', { name: 'Console' }).click();
		const consoleView = redisTab.getByTestId('redis-console');
		const line = consoleView.getByTestId('redis-command');
		await line.fill('GET greeting');
		await line.press('Enter');
		await consoleView.locator('.entry pre', { hasText: 'hello world' }).waitFor({ timeout: SLOW_MS });
		const before = cli('DBSIZE');
		await line.fill('FLUSHALL');
		await line.press('Enter');
		await confirmDialog.waitFor({ timeout: SLOW_MS });
		const question = (await confirmDialog.locator('.confirm-message').textContent()) ?? '';
		assert(question.endsWith('.\n\nRun anyway?') && question.length > 20, `the question reads ${question}`);
		await confirmDialog.getByRole('button', { name: 'Cancel' }).click();
		const refused = consoleView.locator('.entry.failed', { hasText: 'FLUSHALL' });
		await refused.locator('pre', { hasText: '(not run)' }).waitFor({ timeout: SLOW_MS });
		assert(cli('DBSIZE') === before && Number(before) > 0, `the database went from ${before} to ${cli('DBSIZE')} keys`);
		// The last line comes back with the up arrow.
		await line.press('ArrowUp');
		assert((await line.inputValue()) === 'FLUSHALL', `up recalls ${await line.inputValue()}`);
		await line.press('ArrowUp');
		assert((await line.inputValue()) === 'GET greeting', `up again recalls ${await line.inputValue()}`);
		await line.fill('');
		await shot(page, 'db-redis-console');
		return question.split('\n')[0];
	});

	await check('the Info view shows the server’s sections', async () => {
		await redisTab.getByRole('tab', { name: 'Info' }).click();
		const info = redisTab.getByTestId('redis-info');
		await info.getByRole('heading', { name: 'Server' }).waitFor({ timeout: SLOW_MS });
		const version = await info
			.locator('tr', { has: page.locator('th', { hasText: /^redis_version$/ }) })
			.locator('td')
			.textContent();
		assert(/^7\./.test(version.trim()), `redis_version reads ${version}`);
		await shot(page, 'db-redis-info');
		return `redis ${version.trim()}`;
	});

	await check('a read-only connection shows so and offers no editing', async () => {
		// Left at the editor's "Prefer TLS": this server offers none, so it connects plain and says so.
		await makeConnection('Cache read-only', { readOnly: true, encryption: null });
		const badge = redisTab.getByTestId('redis-encryption');
		await badge.waitFor({ timeout: SLOW_MS });
		assert((await badge.getAttribute('data-encryption')) === 'plain', 'a preferred-TLS tab does not say plain');
		await redisTab.getByTestId('redis-read-only').getByText('Read-only').waitFor({ timeout: SLOW_MS });
		await openKey('user:1');
		assert((await keyView.getByTestId('redis-add-member').count()) === 0, 'the add form shows');
		assert((await keyView.getByRole('button', { name: 'Delete' }).count()) === 0, 'Delete shows');
		assert((await keyList.getByTitle('New key').count()) === 0, 'New key shows');
	});
});
