import { describe, expect, it } from 'vitest';
import type { RedisKeyPage } from '$lib/api/db';
import {
	addMemberArgs,
	commandArgs,
	confirmQuestion,
	CONSOLE_HISTORY,
	databaseChoices,
	databaseLabel,
	defaultDatabase,
	mergeKeys,
	recall,
	remember,
	scanBatch,
	scanPattern,
	ttlArgs,
	ttlField,
	ttlShort,
	utf8Hex
} from './redis-rules';

const entry = (key: string) => ({ key, kind: 'string', ttlMs: null, keyBytes: null });

/** A scan answering `pages` in turn, recording the cursors it was asked for. */
function scanner(pages: RedisKeyPage[]) {
	const asked: string[] = [];
	let at = 0;
	const page = async (cursor: string) => {
		asked.push(cursor);
		return pages[Math.min(at++, pages.length - 1)];
	};
	return { page, asked };
}

describe('the scan loop', () => {
	it('stops after 20 calls when the cursor never comes back to 0', async () => {
		const { page, asked } = scanner([{ cursor: '17', keys: [entry('a')] }]);
		const batch = await scanBatch(page);
		expect(batch.calls).toBe(20);
		expect(asked).toEqual(['0', ...Array(19).fill('17')]);
		expect(batch.cursor).toBe('17');
	});

	it.each<[string, RedisKeyPage[], number, string]>([
		[
			'the cursor comes back to 0',
			[
				{ cursor: '5', keys: [entry('a')] },
				{ cursor: '0', keys: [entry('b')] }
			],
			2,
			'0'
		],
		['200 keys were collected', [{ cursor: '9', keys: Array.from({ length: 200 }, (_, i) => entry(`k${i}`)) }], 1, '9']
	])('stops when %s', async (_, pages, calls, cursor) => {
		const batch = await scanBatch(scanner(pages).page);
		expect([batch.calls, batch.cursor]).toEqual([calls, cursor]);
	});

	it('loads more from the last cursor', async () => {
		const { page, asked } = scanner([{ cursor: '0', keys: [entry('z')] }]);
		await scanBatch(page, '42');
		expect(asked).toEqual(['42']);
	});

	it('keeps a key SCAN repeats once', () => {
		expect(mergeKeys([entry('a'), entry('b')], [entry('b'), entry('c')]).map((e) => e.key)).toEqual(['a', 'b', 'c']);
	});

	it.each([
		['', '*'],
		['  ', '*'],
		['user:*', 'user:*']
	])('pattern %j scans %j', (pattern, sent) => {
		expect(scanPattern(pattern)).toBe(sent);
	});
});

describe('times to live', () => {
	it.each<[number | null, string, string]>([
		[null, '', ''],
		[1500, '2', '2s'],
		[1000, '1', '1s'],
		[1, '1', '1s'],
		[59_000, '59', '59s'],
		[60_000, '60', '1m'],
		[3_599_000, '3599', '59m'],
		[3_600_000, '3600', '1h'],
		[86_399_000, '86399', '23h'],
		[86_400_000, '86400', '1d'],
		[10 * 86_400_000, '864000', '10d']
	])('%j ms shows %j in the key and %j in the list', (ms, field, short) => {
		expect([ttlField(ms), ttlShort(ms)]).toEqual([field, short]);
	});

	it.each<[string, string[]]>([
		['30', ['EXPIRE', 'k', '30']],
		[' 30 ', ['EXPIRE', 'k', '30']],
		['0', ['PERSIST', 'k']],
		['', ['PERSIST', 'k']],
		['-5', ['PERSIST', 'k']],
		['1.5', ['PERSIST', 'k']]
	])('a TTL of %j sends %j', (text, args) => {
		expect(ttlArgs('k', text)).toEqual(args);
	});
});

describe('the database selector', () => {
	it.each<[string | null, number]>([
		['3', 3],
		[' 12 ', 12],
		['0', 0],
		[null, 0],
		['', 0],
		['app', 0],
		['-1', 0]
	])('default database %j is %j', (value, n) => {
		expect(defaultDatabase(value)).toBe(n);
	});

	it('labels each database with its key count', () => {
		expect(databaseLabel(2, 15)).toBe('db2 (15)');
	});

	it('falls back to the default database with 0 keys when the list failed', () => {
		expect(databaseChoices(null, 4)).toEqual([[4, 0]]);
		expect(databaseChoices([[0, 3]], 0)).toEqual([[0, 3]]);
		expect(
			databaseChoices(
				[
					[0, 3],
					[5, 1]
				],
				2
			)
		).toEqual([
			[0, 3],
			[2, 0],
			[5, 1]
		]);
	});
});

describe('edits', () => {
	it.each<[Parameters<typeof addMemberArgs>[0], string, string, string[]]>([
		['string', '', 'v', ['SET', 'k', 'v']],
		['hash', 'f', 'v', ['HSET', 'k', 'f', 'v']],
		['list', '', 'v', ['RPUSH', 'k', 'v']],
		['set', '', 'v', ['SADD', 'k', 'v']],
		['zset', '', 'm', ['ZADD', 'k', '0', 'm']],
		['zset', '2.5', 'm', ['ZADD', 'k', '2.5', 'm']],
		['stream', '', 'v', ['XADD', 'k', '*', 'field', 'v']],
		['stream', 'name', 'v', ['XADD', 'k', '*', 'name', 'v']]
	])('adding to a %s (%j, %j) sends %j', (kind, field, value, args) => {
		expect(addMemberArgs(kind, 'k', { field, value })).toEqual(args);
	});

	it('asks the reason, a blank line and whether to run anyway', () => {
		expect(confirmQuestion('This is a production connection', 'Run anyway')).toBe(
			'This is a production connection.\n\nRun anyway?'
		);
	});
});

describe('the console history', () => {
	it('keeps the last 100 distinct lines, a repeated one moving to the end', () => {
		let history: string[] = [];
		for (let i = 0; i < 120; i++) history = remember(history, `GET k${i}`);
		expect(history).toHaveLength(CONSOLE_HISTORY);
		expect(history[0]).toBe('GET k20');
		history = remember(history, 'GET k50');
		expect(history.at(-1)).toBe('GET k50');
		expect(history.filter((l) => l === 'GET k50')).toHaveLength(1);
		expect(remember(history, '   ')).toEqual(history);
	});

	it('recalls older lines with up and comes back to the fresh line with down', () => {
		const history = ['PING', 'GET a', 'DBSIZE'];
		const steps: [number, 'up' | 'down', number, string | null][] = [
			[3, 'up', 2, 'DBSIZE'],
			[2, 'up', 1, 'GET a'],
			[1, 'up', 0, 'PING'],
			[0, 'up', 0, 'PING'],
			[0, 'down', 1, 'GET a'],
			[2, 'down', 3, null],
			[3, 'down', 3, null]
		];
		for (const [at, direction, next, text] of steps) expect(recall(history, at, direction)).toEqual({ at: next, text });
		expect(recall([], 0, 'up')).toEqual({ at: 0, text: null });
	});

	it('sends a command on a key that is not UTF-8 with that key as its bytes', () => {
		const keyBytes = new Map([['bk:\\xff\\xfe', '626b3afffe']]);
		expect(commandArgs(['DEL', 'plain'], keyBytes)).toEqual(['DEL', 'plain']);
		expect(commandArgs(['RENAME', 'bk:\\xff\\xfe', 'n\u00e9'], keyBytes)).toEqual({
			argBytes: ['52454e414d45', '626b3afffe', '6ec3a9']
		});
		expect(utf8Hex('')).toBe('');
	});
});
