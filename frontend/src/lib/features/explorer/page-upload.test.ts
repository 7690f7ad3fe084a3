// The copies of page files handed to the shell, against a played back end: the pieces, their
// order and bytes, and the copy discarded when a piece fails.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setIpcClient } from '$lib/ipc';
import { createHarness, flush, type Harness } from '$lib/testing/fake-socket';
import { base64, copyToShell, PIECE_BYTES } from './page-upload';

let harness: Harness;

beforeEach(() => {
	harness = createHarness();
	setIpcClient(harness.client);
	harness.client.start();
	harness.socket().open();
});
afterEach(() => setIpcClient(null));

type Invoke = { id: number; cmd: string; args: Record<string, unknown> };
const invokes = () => harness.socket().sent.filter((f) => f.t === 'invoke') as Invoke[];

/** Answers every call as it comes (appends with `answer(call)`, discards with null) until `until`
 * settles; answers what it settled with. */
async function play<T>(until: Promise<T>, answer: (call: Invoke) => { value?: unknown; error?: string }) {
	let settled = false;
	const outcome = until.then(
		(value): { value?: T; error?: unknown } => ({ value }),
		(error: unknown): { value?: T; error?: unknown } => ({ error })
	);
	void outcome.then(() => (settled = true));
	let answered = 0;
	while (!settled) {
		await flush();
		const calls = invokes();
		for (; answered < calls.length; answered++) {
			const call = calls[answered];
			const reply = call.cmd === 'plugin:upload|discard' ? { value: null } : answer(call);
			if (reply.error !== undefined) harness.socket().receive({ t: 'reject', id: call.id, error: reply.error });
			else harness.socket().receive({ t: 'resolve', id: call.id, value: reply.value });
		}
	}
	return outcome;
}

const decode = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

describe('copies of page files', () => {
	it('sends the bytes in pieces, the first one starting the copy, and answers its path', async () => {
		const bytes = new Uint8Array(2 * PIECE_BYTES + 5).map((_, i) => (i * 7) & 0xff);
		const file = new File([bytes], 'a b.bin');
		const { value: copy } = await play(copyToShell(file), () => ({ value: '/run/quorv-drag/x/a_b.bin' }));
		expect(copy?.path).toBe('/run/quorv-drag/x/a_b.bin');
		const appends = invokes().filter((c) => c.cmd === 'plugin:upload|append');
		expect(appends.map((c) => c.args.first)).toEqual([true, false, false]);
		expect(new Set(appends.map((c) => c.args.id)).size).toBe(1);
		expect(appends.every((c) => c.args.name === 'a b.bin')).toBe(true);
		const pieces = appends.map((c) => decode(c.args.data as string));
		expect(pieces.map((p) => p.length)).toEqual([PIECE_BYTES, PIECE_BYTES, 5]);
		const sent = new Uint8Array(bytes.length);
		pieces.forEach((p, i) => sent.set(p, i * PIECE_BYTES));
		expect(sent.every((b, i) => b === bytes[i])).toBe(true);
		expect(invokes().some((c) => c.cmd === 'plugin:upload|discard')).toBe(false);
	});

	it('sends one empty piece for an empty file', async () => {
		await play(copyToShell(new File([], 'empty')), () => ({ value: '/run/quorv-drag/x/empty' }));
		const appends = invokes().filter((c) => c.cmd === 'plugin:upload|append');
		expect(appends.map((c) => [c.args.first, c.args.data])).toEqual([[true, '']]);
	});

	it('discards a copy cut short and rejects with the shell sentence', async () => {
		const file = new File([new Uint8Array(PIECE_BYTES + 1)], 'big');
		const { error } = await play(copyToShell(file), (call) =>
			call.args.first ? { value: '/p' } : { error: 'The upload copy could not be written: No space left on device' }
		);
		expect(String(error)).toContain('No space left on device');
		const discards = invokes().filter((c) => c.cmd === 'plugin:upload|discard');
		expect(discards.length).toBe(1);
		expect(discards[0].args.id).toBe(invokes()[0].args.id);
	});

	it('writes Base64 of every byte value', () => {
		const all = Uint8Array.from({ length: 256 }, (_, i) => i);
		expect(decode(base64(all))).toEqual(all);
		expect(base64(new TextEncoder().encode('Man'))).toBe('TWFu');
	});
});
