import { describe, expect, it } from 'vitest';
import { PartialWriteError, writeInOrder, writeInPieces } from './ordered-writes';

/** A back end whose answers come back in whatever order the test settles them. */
function backEnd() {
	const calls: { bytes: number[]; settle: (error?: Error) => void }[] = [];
	const send = (bytes: number[]) =>
		new Promise<void>((resolve, reject) => {
			calls.push({ bytes, settle: (error) => (error ? reject(error) : resolve()) });
		});
	return { calls, send };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const text = (bytes: number[]) => String.fromCharCode(...bytes);
const bytesOf = (s: string) => Array.from(s, (c) => c.charCodeAt(0));

describe('writeInOrder', () => {
	it('keeps one call in flight per stream and joins what was typed meanwhile, in order', async () => {
		const { calls, send } = backEnd();
		const done = 'echo'.split('').map((c) => writeInOrder('t1', bytesOf(c), send));
		await flush();
		expect(calls.map((c) => text(c.bytes))).toEqual(['e']);
		calls[0].settle();
		await flush();
		expect(calls.map((c) => text(c.bytes))).toEqual(['e', 'cho']);
		calls[1].settle();
		await Promise.all(done);
	});

	it('lets other streams go at the same time', async () => {
		const { calls, send } = backEnd();
		void writeInOrder('a', bytesOf('1'), send);
		void writeInOrder('b', bytesOf('2'), send);
		await flush();
		expect(calls.map((c) => text(c.bytes))).toEqual(['1', '2']);
		calls.forEach((c) => c.settle());
	});

	it('rejects the failed batch only and goes on with the next', async () => {
		const { calls, send } = backEnd();
		const first = writeInOrder('t2', bytesOf('a'), send);
		const second = writeInOrder('t2', bytesOf('b'), send);
		await flush();
		calls[0].settle(new Error('gone'));
		await expect(first).rejects.toThrow('gone');
		await flush();
		expect(text(calls[1].bytes)).toBe('b');
		calls[1].settle();
		await expect(second).resolves.toBeUndefined();
	});

	it('never joins past the limit and never splits a large piece', async () => {
		const { calls, send } = backEnd();
		const big = new Array(64 * 1024).fill(65);
		void writeInOrder('t3', bytesOf('x'), send);
		void writeInOrder('t3', big, send);
		void writeInOrder('t3', bytesOf('y'), send);
		await flush();
		calls[0].settle();
		await flush();
		expect(calls[1].bytes.length).toBe(big.length);
		calls[1].settle();
		await flush();
		expect(text(calls[2].bytes)).toBe('y');
		calls[2].settle();
	});
});

describe('writeInPieces', () => {
	it("sends a large write as small calls that let another stream's writes go between them", async () => {
		const { calls, send } = backEnd();
		const paste = new Array(10).fill(65);
		const done = writeInPieces('p1', paste, send, 4);
		const other = writeInPieces('p2', bytesOf('ok'), send, 4);
		await flush();
		expect(calls.map((c) => c.bytes.length)).toEqual([4, 2]);
		calls[1].settle();
		await expect(other).resolves.toBeUndefined();
		calls[0].settle();
		await flush();
		calls[2].settle();
		await flush();
		expect(calls.map((c) => c.bytes.length)).toEqual([4, 2, 4, 2]);
		calls[3].settle();
		await expect(done).resolves.toBeUndefined();
	});

	it('stops at a failed call, drops the rest and says how much was written; later writes go on', async () => {
		const { calls, send } = backEnd();
		const paste = new Array(12).fill(66);
		const done = writeInPieces('p3', paste, send, 4);
		const typed = writeInPieces('p3', bytesOf('x'), send, 4);
		await flush();
		calls[0].settle();
		await flush();
		calls[1].settle(new Error('Write error: the terminal takes no input (1 of 4 bytes written)'));
		const error = await done.catch((e) => e);
		expect(error).toBeInstanceOf(PartialWriteError);
		expect(error.written).toBe(5);
		expect(error.total).toBe(12);
		expect(error.message).toBe(
			'5 of 12 bytes written: Write error: the terminal takes no input (1 of 4 bytes written)'
		);
		await flush();
		// The third piece of the paste is never sent; the text typed after it is.
		expect(calls.map((c) => text(c.bytes))).toEqual(['BBBB', 'BBBB', 'x']);
		calls[2].settle();
		await expect(typed).resolves.toBeUndefined();
	});
});

describe('callInOrder', () => {
	it('starts each call after the one before it has settled, failed ones included', async () => {
		const started: string[] = [];
		const pending: Record<string, (fail?: boolean) => void> = {};
		const start = (name: string) => () =>
			new Promise<string>((resolve, reject) => {
				started.push(name);
				pending[name] = (fail) => (fail ? reject(new Error(name)) : resolve(name));
			});
		const { callInOrder } = await import('./ordered-writes');
		const press = callInOrder('vnc:d1', start('press v'));
		const release = callInOrder('vnc:d1', start('release v'));
		const other = callInOrder('vnc:d2', start('other desktop'));
		await flush();
		expect(started).toEqual(['press v', 'other desktop']);
		pending['press v'](true);
		await expect(press).rejects.toThrow('press v');
		await flush();
		expect(started).toEqual(['press v', 'other desktop', 'release v']);
		pending['release v']();
		pending['other desktop']();
		await expect(release).resolves.toBe('release v');
		await expect(other).resolves.toBe('other desktop');
	});
});
