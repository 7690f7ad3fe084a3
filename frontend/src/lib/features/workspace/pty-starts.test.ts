import { beforeEach, describe, expect, it, vi } from 'vitest';

const sent: string[] = [];
vi.mock('$lib/api/pty', () => ({
	ptyClose: vi.fn(async (id: string) => {
		sent.push(`close ${id}`);
	})
}));

import { closeLocalTerminal, trackStart } from './pty-starts';

function deferred() {
	let resolve!: (value: unknown) => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise<unknown>((yes, no) => {
		resolve = yes;
		reject = no;
	});
	return { promise, resolve, reject };
}

describe('closing a local tab whose program is starting', () => {
	beforeEach(() => {
		sent.length = 0;
	});

	it('sends the close only after the start has answered', async () => {
		const start = deferred();
		trackStart('a', start.promise);
		const closed = closeLocalTerminal('a');
		await Promise.resolve();
		expect(sent).toEqual([]);
		start.resolve('a');
		await closed;
		expect(sent).toEqual(['close a']);
	});

	it('sends nothing when the start failed: there is no program to end', async () => {
		const start = deferred();
		trackStart('b', start.promise);
		const closed = closeLocalTerminal('b');
		start.reject(new Error('Failed to spawn'));
		await closed;
		expect(sent).toEqual([]);
	});

	it('closes at once a tab whose start answered long ago', async () => {
		const start = deferred();
		trackStart('c', start.promise);
		start.resolve('c');
		await start.promise;
		await Promise.resolve();
		await closeLocalTerminal('c');
		expect(sent).toEqual(['close c']);
	});
});
