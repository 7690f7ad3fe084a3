import { describe, expect, it } from 'vitest';
import { createHarness, flush } from '$lib/testing/fake-socket';
import { Assembly, PIECE_WEIGHT, piecesOf, weightOf, type PieceMessage } from './frame-pieces';
import { LARGE_FRAME_CHARS } from './frame-reader';

/** Puts a value together from the worker's messages, as the page's reader does. */
function reassemble(messages: PieceMessage[]): unknown {
	const assembly = new Assembly();
	for (const message of messages) {
		if ('skeleton' in message) expect(assembly.begin(message.skeleton, message.paths)).toBe(true);
		if ('piece' in message) expect(assembly.add(message.piece, message.items)).toBe(true);
	}
	return assembly.result;
}

const rows = (n: number) => Array.from({ length: n }, (_, i) => [String(i), i % 3 ? null : `r${i}`]);

describe('a value cut into pieces', () => {
	// The rows that fill a piece.
	const perPiece = Math.floor(PIECE_WEIGHT / weightOf(rows(1)[0]));
	const wide = (n: number) => Array.from({ length: n }, () => Array.from({ length: 400 }, () => 'x'.repeat(30)));
	const cases: [string, () => unknown, number][] = [
		['a reply without heavy arrays', () => ({ status: 'done', results: [{ rows: rows(10) }], error: null }), 0],
		[
			'a reply whose two results hold long row lists',
			() => ({ status: 'done', results: [{ rows: rows(2 * perPiece + 7) }, { rows: rows(perPiece + 1) }] }),
			3 + 2
		],
		['a few wide rows', () => ({ results: [{ rows: wide(300) }] }), 3],
		['a heavy array at the top', () => rows(perPiece * 3), 3],
		['a heavy array inside an array', () => [1, [rows(perPiece + 1)]], 2],
		['a number', () => 7, 0]
	];
	for (const [what, make, pieces] of cases) {
		it(`comes back whole: ${what}`, () => {
			const messages = [...piecesOf(4, make())];
			expect(messages.filter((m) => 'piece' in m)).toHaveLength(pieces);
			for (const m of messages) if ('items' in m) expect(weightOf(m.items)).toBeLessThanOrEqual(PIECE_WEIGHT + 1);
			expect(messages.at(-1)).toEqual({ id: 4, done: true });
			expect(reassemble(messages)).toEqual(make());
		});
	}

	it('refuses a piece for an array that is not there', () => {
		const assembly = new Assembly();
		expect(assembly.begin({ rows: 1 }, [['rows']])).toBe(false);
		expect(new Assembly().add(0, [1])).toBe(false);
	});
});

/** A reader the test finishes by hand. */
function manualReader() {
	const pending: { text: string; resolve: (v: unknown) => void; reject: (e: Error) => void }[] = [];
	return {
		pending,
		read: (text: string) => new Promise<unknown>((resolve, reject) => pending.push({ text, resolve, reject }))
	};
}

const bigResolve = (id: number) =>
	JSON.stringify({ t: 'resolve', id, value: { rows: ['x'.repeat(LARGE_FRAME_CHARS)] } });

describe('large frames', () => {
	it('are read off the page thread while the frames after them wait, in order', async () => {
		const reader = manualReader();
		const h = createHarness({ readLargeFrame: reader.read });
		const seen: string[] = [];
		await h.client.listen('after', (e) => seen.push(`event ${String(e.payload)}`));
		h.socket().open();
		const big = h.client.invoke('db_execute').then(() => seen.push('big answer'));
		const id = h.socket().lastInvoke().id;
		const small = h.client.invoke('other').then(() => seen.push('small answer'));
		const smallId = h.socket().lastInvoke().id;
		h.socket().receive(bigResolve(id));
		h.socket().receive({ t: 'event', event: 'after', payload: 1 });
		h.socket().receive({ t: 'resolve', id: smallId, value: 2 });
		await flush();
		expect(reader.pending).toHaveLength(1);
		expect(seen).toEqual([]);
		reader.pending[0].resolve(JSON.parse(reader.pending[0].text));
		await Promise.all([big, small]);
		expect(seen).toEqual(['event 1', 'big answer', 'small answer']);
	});

	it('small frames do not go to the reader', async () => {
		const reader = manualReader();
		const h = createHarness({ readLargeFrame: reader.read });
		h.client.start();
		h.socket().open();
		const call = h.client.invoke('a');
		h.socket().receive({ t: 'resolve', id: h.socket().lastInvoke().id, value: 'A' });
		await expect(call).resolves.toBe('A');
		expect(reader.pending).toHaveLength(0);
	});

	it('are parsed where they arrived when the reader fails', async () => {
		const reader = manualReader();
		const h = createHarness({ readLargeFrame: reader.read });
		h.client.start();
		h.socket().open();
		const call = h.client.invoke('db_execute');
		h.socket().receive(bigResolve(h.socket().lastInvoke().id));
		reader.pending[0].reject(new Error('no worker'));
		await expect(call).resolves.toEqual({ rows: ['x'.repeat(LARGE_FRAME_CHARS)] });
	});

	it('read for a socket that dropped are not delivered to the next one', async () => {
		const reader = manualReader();
		const h = createHarness({ readLargeFrame: reader.read });
		h.client.start();
		h.socket().open();
		const call = h.client.invoke('db_execute');
		const id = h.socket().lastInvoke().id;
		h.socket().receive(bigResolve(id));
		h.socket().drop();
		await expect(call).rejects.toThrow();
		h.fireTimer();
		h.socket().open();
		const next = h.client.invoke('a');
		h.socket().receive({ t: 'resolve', id: h.socket().lastInvoke().id, value: 'A' });
		await expect(next).resolves.toBe('A');
		reader.pending[0].resolve({ t: 'resolve', id, value: 'late' });
		await flush();
		expect(h.errors).toEqual([]);
	});
});
