import { describe, expect, it } from 'vitest';
import { createHarness, flush } from '$lib/testing/fake-socket';
import { CONNECTION_LOST, CommandError } from './errors';
import { channelUrl, encodeBinaryFrame, windowLabel } from './protocol';
import { frameBytes } from './channel';

describe('command calls', () => {
	it('sends an invoke frame once the socket opens and resolves with the value', async () => {
		const h = createHarness();
		const result = h.client.invoke('get_close_to_tray');
		expect(h.socket().sent).toEqual([]);
		h.socket().open();
		const frame = h.socket().lastInvoke();
		expect(frame).toEqual({ t: 'invoke', id: frame.id, cmd: 'get_close_to_tray', args: {} });
		expect(h.socket().binaryType).toBe('arraybuffer');
		h.socket().receive({ t: 'resolve', id: frame.id, value: true });
		await expect(result).resolves.toBe(true);
	});

	it('matches answers to calls by id when they settle out of order', async () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		const first = h.client.invoke('a');
		const second = h.client.invoke('b');
		const [f1, f2] = h.socket().sent as { id: number }[];
		h.socket().receive({ t: 'resolve', id: f2.id, value: 'B' });
		h.socket().receive({ t: 'resolve', id: f1.id, value: 'A' });
		await expect(Promise.all([first, second])).resolves.toEqual(['A', 'B']);
	});

	it('rejects with the back end sentence, from a string or an error record', async () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		const cases: [unknown, string][] = [
			['`session_list` is not available in this build yet.', '`session_list` is not available in this build yet.'],
			[{ message: 'The vault is locked.' }, 'The vault is locked.']
		];
		for (const [error, text] of cases) {
			const call = h.client.invoke('session_list');
			h.socket().receive({ t: 'reject', id: h.socket().lastInvoke().id, error });
			await expect(call).rejects.toThrow(text);
		}
	});

	it('tells the back end when the page gives up on a call, and answers at once one never sent', async () => {
		const h = createHarness();
		const early = new AbortController();
		const unsent = h.client.invoke('sftp_list_dir', { connectionId: 'c', path: '/a' }, early.signal);
		early.abort();
		await expect(unsent).rejects.toThrow('Cancelled.');
		h.socket().open();
		expect(h.socket().sent).toEqual([]);

		const later = new AbortController();
		const sent = h.client.invoke('sftp_list_dir', { connectionId: 'c', path: '/b' }, later.signal);
		const { id } = h.socket().lastInvoke();
		later.abort();
		expect(h.socket().sent.at(-1)).toEqual({ t: 'cancel', id });
		h.socket().receive({ t: 'reject', id, error: 'Cancelled.' });
		await expect(sent).rejects.toThrow('Cancelled.');

		// Once answered, an abort sends nothing.
		const done = new AbortController();
		const answered = h.client.invoke('sftp_list_dir', { connectionId: 'c', path: '/c' }, done.signal);
		h.socket().receive({ t: 'resolve', id: h.socket().lastInvoke().id, value: [] });
		await expect(answered).resolves.toEqual([]);
		const count = h.socket().sent.length;
		done.abort();
		expect(h.socket().sent).toHaveLength(count);
	});

	it('ignores frames that are not JSON or not known', () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		expect(() => {
			h.socket().receive('not json');
			h.socket().receive({ t: 'resolve', id: 'x' });
			h.socket().receive({ t: 'other' });
		}).not.toThrow();
	});
});

describe('a dropped socket', () => {
	it('rejects calls in flight with a clear sentence and sends waiting calls after the reconnect', async () => {
		const h = createHarness();
		const inFlight = h.client.invoke('ssh_send', { data: 'x' });
		h.socket().open();
		h.socket().drop();
		const error = await inFlight.then(
			() => null,
			(e: unknown) => e
		);
		expect(error).toBeInstanceOf(CommandError);
		expect((error as CommandError).message).toBe(CONNECTION_LOST);
		expect((error as CommandError).connectionLost).toBe(true);
		expect(h.client.state).toBe('closed');

		const waiting = h.client.invoke('get_close_to_tray');
		expect(h.sockets).toHaveLength(1);
		h.fireTimer();
		expect(h.sockets).toHaveLength(2);
		h.socket().open();
		expect(h.client.state).toBe('open');
		const frame = h.socket().lastInvoke();
		expect(frame.cmd).toBe('get_close_to_tray');
		h.socket().receive({ t: 'resolve', id: frame.id, value: false });
		await expect(waiting).resolves.toBe(false);
	});

	it('backs off between failed attempts and starts again quickly after a success', () => {
		const h = createHarness();
		h.client.start();
		const delays: number[] = [];
		for (let i = 0; i < 7; i += 1) {
			h.socket().drop();
			delays.push(h.timers[0].ms);
			h.fireTimer();
		}
		expect(delays).toEqual([250, 500, 1000, 2000, 4000, 5000, 5000]);
		h.socket().open();
		h.socket().drop();
		expect(h.timers[0].ms).toBe(250);
	});

	it('keeps event listeners across the reconnect', async () => {
		const h = createHarness();
		const seen: unknown[] = [];
		await h.client.listen('vault-synced', (e) => seen.push(e.payload));
		h.socket().open();
		h.socket().drop();
		h.fireTimer();
		h.socket().open();
		h.socket().receive({ t: 'event', event: 'vault-synced', payload: 1 });
		expect(seen).toEqual([1]);
	});
});

describe('events', () => {
	it('delivers to every listener of the name, in order, with name, id and payload', async () => {
		const h = createHarness();
		const seen: string[] = [];
		await h.client.listen('ssh-data-7', (e) => seen.push(`a:${e.event}:${String(e.payload)}`));
		await h.client.listen('ssh-data-7', (e) => seen.push(`b:${String(e.payload)}`));
		await h.client.listen('ssh-data-8', () => seen.push('wrong'));
		h.socket().open();
		h.socket().receive({ t: 'event', event: 'ssh-data-7', payload: 'x' });
		h.socket().receive({ t: 'event', event: 'ssh-data-7', payload: 'y' });
		expect(seen).toEqual(['a:ssh-data-7:x', 'b:x', 'a:ssh-data-7:y', 'b:y']);
	});

	it('stops delivering after unlisten, and once hears only the first event', async () => {
		const h = createHarness();
		const seen: unknown[] = [];
		const stop = await h.client.listen('x', (e) => seen.push(`l${e.payload}`));
		await h.client.once('x', (e) => seen.push(`o${e.payload}`));
		h.socket().open();
		h.socket().receive({ t: 'event', event: 'x', payload: 1 });
		stop();
		h.socket().receive({ t: 'event', event: 'x', payload: 2 });
		expect(seen).toEqual(['l1', 'o1']);
	});

	it('delivers every event whose name starts with a prefix, until removed', async () => {
		const h = createHarness();
		const seen: string[] = [];
		const stop = h.client.listenPrefix('tofu-output-', (e) => seen.push(`${e.event}:${String(e.payload)}`));
		await h.client.listen('tofu-output-1', (e) => seen.push(`exact:${String(e.payload)}`));
		h.socket().open();
		h.socket().receive({ t: 'event', event: 'tofu-output-1', payload: 'a' });
		h.socket().receive({ t: 'event', event: 'tofu-output-2', payload: 'b' });
		h.socket().receive({ t: 'event', event: 'tofu-outputs', payload: 'no' });
		stop();
		h.socket().receive({ t: 'event', event: 'tofu-output-1', payload: 'c' });
		expect(seen).toEqual(['exact:a', 'tofu-output-1:a', 'tofu-output-2:b', 'exact:c']);
	});

	it('reports a throwing handler without stopping the others', async () => {
		const h = createHarness();
		const seen: unknown[] = [];
		await h.client.listen('x', () => {
			throw new Error('boom');
		});
		await h.client.listen('x', (e) => seen.push(e.payload));
		h.socket().open();
		h.socket().receive({ t: 'event', event: 'x', payload: 1 });
		expect(seen).toEqual([1]);
		expect(h.errors).toHaveLength(1);
	});
});

describe('stream channels', () => {
	it('is sent as {"__channel": id} and delivers JSON messages in index order', async () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		const got: unknown[] = [];
		const channel = h.client.createChannel((m) => got.push(m));
		void h.client.invoke('ctr_logs', { onData: channel });
		expect(h.socket().lastInvoke().args).toEqual({ onData: { __channel: channel.id } });
		const frame = (index: number, payload: unknown) => ({ t: 'channel', channel: channel.id, index, payload });
		h.socket().receive(frame(0, 'a'));
		h.socket().receive(frame(2, 'c'));
		expect(got).toEqual(['a']);
		h.socket().receive(frame(1, 'b'));
		expect(got).toEqual(['a', 'b', 'c']);
	});

	it('closes on the end notice only after every earlier message arrived', () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		const got: unknown[] = [];
		const channel = h.client.createChannel((m) => got.push(m));
		h.socket().receive({ t: 'channel', channel: channel.id, index: 2, end: true });
		h.socket().receive({ t: 'channel', channel: channel.id, index: 1, payload: 'b' });
		expect(channel.closed).toBe(false);
		h.socket().receive({ t: 'channel', channel: channel.id, index: 0, payload: 'a' });
		expect(got).toEqual(['a', 'b']);
		expect(channel.closed).toBe(true);
		h.socket().receive({ t: 'channel', channel: channel.id, index: 2, payload: 'late' });
		expect(got).toEqual(['a', 'b']);
	});

	it('takes binary frames (u32 channel, u32 index, little endian, bytes) in order', () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		const got: number[][] = [];
		const channel = h.client.createChannel<Uint8Array>((m) => got.push([...m]));
		const other = h.client.createChannel(() => got.push([-1]));
		h.socket().receive(encodeBinaryFrame(channel.id, 1, new Uint8Array([3, 4])));
		h.socket().receive(encodeBinaryFrame(channel.id, 0, new Uint8Array([1, 2])));
		h.socket().receive(new Uint8Array([1, 0, 0]).buffer);
		expect(got).toEqual([
			[1, 2],
			[3, 4]
		]);
		expect(other.closed).toBe(false);
	});

	it("hands a binary frame's bytes to its channel where the socket left them, without a copy", () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		const got: Uint8Array[] = [];
		const channel = h.client.createChannel<Uint8Array>((m) => got.push(m));
		const data = encodeBinaryFrame(channel.id, 0, new Uint8Array([9, 8, 7, 6]));
		h.socket().receive(data);
		expect(got).toHaveLength(1);
		expect(got[0].buffer).toBe(data);
		expect(got[0].byteOffset).toBe(8);
		expect([...got[0]]).toEqual([9, 8, 7, 6]);
		// The view reads the message in place too.
		expect(frameBytes(got[0])).toBe(got[0]);
		expect(frameBytes(data).buffer).toBe(data);
	});

	it('keeps delivering after a callback throws', () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		const got: unknown[] = [];
		const channel = h.client.createChannel((m) => {
			if (m === 'bad') throw new Error('bad message');
			got.push(m);
		});
		h.socket().receive({ t: 'channel', channel: channel.id, index: 0, payload: 'bad' });
		h.socket().receive({ t: 'channel', channel: channel.id, index: 1, payload: 'ok' });
		expect(got).toEqual(['ok']);
		expect(h.errors).toHaveLength(1);
	});
});

describe('addressing', () => {
	it.each([
		['', null, 'main'],
		['?editor=true', null, 'editor-window'],
		['?window=editor-2&editor=true', null, 'editor-2'],
		['', 'editor-window', 'editor-window']
	])('search %j with meta %j is window %j', (search, meta, label) => {
		expect(windowLabel(search, meta)).toBe(label);
	});

	it('uses ws or wss after the page scheme', () => {
		expect(channelUrl('http:', '127.0.0.1:4100', 'main')).toBe('ws://127.0.0.1:4100/ipc?window=main');
		expect(channelUrl('https:', 'localhost:9', 'editor-window')).toBe('wss://localhost:9/ipc?window=editor-window');
	});
});

describe('waiting for the first answer', () => {
	it('settles nothing before the back end answers', async () => {
		const h = createHarness();
		let settled = false;
		h.client.invoke('x').finally(() => (settled = true));
		h.socket().open();
		await flush();
		expect(settled).toBe(false);
	});
});

describe('a window open in another page', () => {
	const TEXT = 'Quorv is open in another tab or window.';

	it('rejects every call with the back end sentence, stays put, and comes back only when taking over', async () => {
		const h = createHarness();
		const states: string[] = [];
		h.client.watchState((s) => states.push(s));
		h.client.start();
		h.socket().open();
		const sent = h.client.invoke('session_list');
		h.socket().drop(4001, TEXT);
		await expect(sent).rejects.toThrow(TEXT);
		expect(h.client.state).toBe('elsewhere');
		expect(h.timers).toEqual([]);
		// Nothing reconnects on its own: not a call, not a listener, not a start.
		await expect(h.client.invoke('vault_is_locked')).rejects.toThrow(TEXT);
		await h.client.listen('x', () => {});
		h.client.start();
		expect(h.sockets).toHaveLength(1);

		h.client.takeOver();
		expect(h.sockets).toHaveLength(2);
		expect(h.socket().url).toBe('ws://127.0.0.1:9/ipc?window=main&takeover=1');
		h.socket().open();
		const call = h.client.invoke('vault_is_locked');
		h.socket().receive({ t: 'resolve', id: h.socket().lastInvoke().id, value: false });
		await expect(call).resolves.toBe(false);
		// A later drop reconnects as usual, without taking over again.
		h.socket().drop();
		h.fireTimer();
		expect(h.socket().url).toBe('ws://127.0.0.1:9/ipc?window=main');
		expect(states).toEqual(['connecting', 'open', 'elsewhere', 'connecting', 'open', 'closed', 'connecting']);
	});

	it('rejects calls that were waiting for a socket that never opened', async () => {
		const h = createHarness();
		const waiting = h.client.invoke('session_list');
		h.socket().drop(4001, TEXT);
		await expect(waiting).rejects.toThrow(TEXT);
		expect(h.timers).toEqual([]);
	});
});

describe('stream channels are released', () => {
	it('when the back end ends them and when the socket drops', () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		const got: unknown[] = [];
		const a = h.client.createChannel((m) => got.push(m));
		h.client.createChannel(() => {});
		expect(h.client.openChannels).toBe(2);
		h.socket().receive({ t: 'channel', channel: a.id, index: 0, payload: 'x' });
		h.socket().receive({ t: 'channel', channel: a.id, index: 1, end: true });
		expect(got).toEqual(['x']);
		expect(a.closed).toBe(true);
		expect(h.client.openChannels).toBe(1);
		h.socket().drop();
		expect(h.client.openChannels).toBe(0);
	});
});
