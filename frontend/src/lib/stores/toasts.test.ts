import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setIpcClient } from '$lib/ipc';
import { listenForNotices } from '$lib/features/shell/notices';
import { createHarness } from '$lib/testing/fake-socket';
import { answer, ask, choose, confirmation, dismiss } from './confirm.svelte';
import { dismissToast, removeToast, toast, toasts } from './toasts.svelte';

// The store is shared with the other test files of this worker: a toast one of them raised after
// its last test (a late refusal) must not count here.
const clearToasts = () => {
	for (const t of [...toasts]) removeToast(t.id);
};
beforeEach(() => {
	clearToasts();
	vi.useFakeTimers();
});
afterEach(() => {
	vi.useRealTimers();
	clearToasts();
});

describe('toasts', () => {
	it('adds the newest last and dismisses it after its duration, with a leaving step', () => {
		const first = toast('one');
		toast('two', 'error', 5000);
		expect(toasts.map((t) => [t.message, t.type])).toEqual([
			['one', 'info'],
			['two', 'error']
		]);
		vi.advanceTimersByTime(3000);
		expect(toasts.find((t) => t.id === first)?.dismissing).toBe(true);
		vi.advanceTimersByTime(250);
		expect(toasts.map((t) => t.message)).toEqual(['two']);
	});

	it('keeps a toast of duration 0 until it is dismissed', () => {
		const id = toast('stays', 'warning', 0);
		vi.advanceTimersByTime(60_000);
		expect(toasts).toHaveLength(1);
		dismissToast(id);
		dismissToast(id);
		vi.advanceTimersByTime(250);
		expect(toasts).toHaveLength(0);
	});
});

describe('confirmation questions', () => {
	it('resolves with the answer and clears the question', async () => {
		const result = ask('Delete it?');
		expect(confirmation.current?.message).toBe('Delete it?');
		answer(true);
		await expect(result).resolves.toBe(true);
		expect(confirmation.current).toBeNull();
	});

	it('answers a pending question with false when a new one comes', async () => {
		const first = ask('first');
		const second = ask('second');
		await expect(first).resolves.toBe(false);
		expect(confirmation.current?.message).toBe('second');
		answer(false);
		await expect(second).resolves.toBe(false);
	});

	it.each([
		['the confirm button', () => answer(true), 'confirm'],
		['the cancel button', () => answer(false), 'cancel'],
		['closing', () => dismiss(), 'dismiss'],
		['a newer question', () => void choose('newer'), 'dismiss']
	])('tells %s apart from the other ways of leaving a question', async (_, leave, expected) => {
		const result = choose('Load it?');
		leave();
		await expect(result).resolves.toBe(expected);
		dismiss();
	});
});

describe('back-end notices', () => {
	it.each([
		[
			'ssh-weak-kex',
			{ host: 'h', port: 22, kex: 'curve25519-sha256' },
			'warning',
			12_000,
			'h:22 is not using a post-quantum key exchange (curve25519-sha256)'
		],
		[
			'ssh-weak-kex',
			{ host: 'h', port: 22, kex: 'curve25519-sha256', missing: ['mlkem768x25519-sha256'] },
			'warning',
			12_000,
			"h:22 is not using a post-quantum key exchange (curve25519-sha256): the session could be recorded now and decrypted later. This build's SSH library lacks mlkem768x25519-sha256, so"
		],
		[
			'ssh-hostkey-refused',
			{ host: 'h', port: 2222, reason: 'changed' },
			'error',
			20_000,
			'Refused the host key of h:2222: changed'
		],
		[
			'ssh-key-refused-notice',
			{ host: 'h', fingerprint: 'SHA256:x', via: 'agent' },
			'warning',
			20_000,
			'Logged in to h with a key from your SSH agent'
		],
		[
			'ssh-log-error',
			{ host: 'h', message: 'denied' },
			'error',
			20_000,
			'The session log for h could not be opened (denied).'
		]
	])('%s reaches the toast store', async (event, payload, type, duration, start) => {
		const h = createHarness();
		setIpcClient(h.client);
		const stop = await listenForNotices();
		h.socket().open();
		h.socket().receive({ t: 'event', event, payload });
		expect(toasts).toHaveLength(1);
		expect(toasts[0]).toMatchObject({ type, duration });
		expect(toasts[0].message.startsWith(start)).toBe(true);
		stop();
		setIpcClient(null);
	});
});
