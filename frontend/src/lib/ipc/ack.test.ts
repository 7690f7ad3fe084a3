import { describe, expect, it } from 'vitest';
import { createHarness, flush } from '$lib/testing/fake-socket';
import { encodeBinaryFrame } from './protocol';
import { ackFrame, channelAckFrame, channelMessageBytes, ChannelAcks, utf8Length } from './ack';

describe('utf8Length', () => {
	it('counts the bytes the back end emitted, for every kind of character', () => {
		const cases: [string, number][] = [
			['', 0],
			['plain ascii\r\n', 13],
			['\u0000\u001b[31m\u007f', 7],
			['é', 2],
			['\u07ff', 2],
			['€', 3],
			['\uffff', 3],
			['\ufffd', 3],
			['😀', 4],
			['a😀b€é', 11],
			['中文字', 9],
			['\u{10ffff}', 4]
		];
		for (const [text, bytes] of cases) {
			expect(utf8Length(text), JSON.stringify(text)).toBe(bytes);
			expect(utf8Length(text), JSON.stringify(text)).toBe(new TextEncoder().encode(text).length);
		}
	});

	it('counts a lone surrogate as the replacement character TextEncoder writes', () => {
		for (const text of ['\ud83d', '\ude00', 'x\ud83dy', '\ude00\ud83d']) {
			expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length);
		}
	});

	it('matches the length of the UTF-8 text after the JSON round trip of an event frame', () => {
		const emitted = Buffer.from('prompt$ ls\r\n\u00e9t\u00e9 \u20ac 😀 \u001b[0m\t"quoted"\\', 'utf8');
		const frame = `{"t":"event","event":"ssh-data-1","payload":${JSON.stringify(emitted.toString('utf8'))}}`;
		const payload = JSON.parse(frame).payload as string;
		expect(utf8Length(payload)).toBe(emitted.length);
		expect(ackFrame('ssh-data-1', payload)).toEqual({ t: 'ack', event: 'ssh-data-1', bytes: emitted.length });
	});
});

describe('acknowledging output', () => {
	it('sends the ack frame only when the terminal has written the event', async () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		const written: (() => void)[] = [];
		// A terminal whose write callback runs later, once the text is on screen.
		const terminal = { write: (_text: string, done: () => void) => written.push(done) };
		await h.client.listen('pty-data-7', ({ event, payload }) => {
			terminal.write(payload, () => h.client.ack(event, payload));
		});
		h.socket().receive({ t: 'event', event: 'pty-data-7', payload: 'héllo' });
		h.socket().receive({ t: 'event', event: 'pty-data-7', payload: '€' });
		expect(h.socket().sent).toEqual([]);
		written[0]();
		expect(h.socket().sent).toEqual([{ t: 'ack', event: 'pty-data-7', bytes: 6 }]);
		written[1]();
		expect(h.socket().sent[1]).toEqual({ t: 'ack', event: 'pty-data-7', bytes: 3 });
	});

	it('sends nothing while the socket is down', () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		h.socket().drop();
		expect(() => h.client.ack('pty-data-7', 'x')).not.toThrow();
		expect(h.sockets.every((s) => s.sent.length === 0)).toBe(true);
	});
});

describe('acknowledging channel messages', () => {
	it('counts a text by its UTF-8 length and any other message by its JSON text', () => {
		const cases: [unknown, number][] = [
			['', 0],
			['line\r\n', 6],
			['\r\n\u0001The container is not running; nothing more will come.\r\n', 58],
			['é€😀', 9],
			[null, 4],
			[42, 2],
			[{ a: 'é' }, 10],
			[['x', 1], 7]
		];
		for (const [message, bytes] of cases) expect(channelMessageBytes(message), JSON.stringify(message)).toBe(bytes);
	});

	it('sends one frame per channel for the messages handled in one turn, after their handlers ran', async () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		const handled: string[] = [];
		const logs = h.client.createChannel<string>((m) => {
			handled.push(m);
		});
		const other = h.client.createChannel<string>(() => {});
		const frame = (channel: number, index: number, payload: unknown) => ({ t: 'channel', channel, index, payload });
		h.socket().receive(frame(logs.id, 0, 'héllo\n'));
		h.socket().receive(frame(logs.id, 1, 'x'));
		h.socket().receive(frame(other.id, 0, { n: 1 }));
		expect(handled).toEqual(['héllo\n', 'x']);
		expect(h.socket().sent).toEqual([]);
		await flush();
		expect(h.socket().sent).toEqual([
			{ t: 'ack', channel: logs.id, bytes: 8 },
			{ t: 'ack', channel: other.id, bytes: 7 }
		]);
	});

	it('waits for a handler that returns a promise, and never acknowledges bulk bytes', async () => {
		const h = createHarness();
		h.client.start();
		h.socket().open();
		let release: () => void = () => {};
		const channel = h.client.createChannel<unknown>((m) =>
			typeof m === 'string'
				? new Promise<void>((resolve) => {
						release = resolve;
					})
				: undefined
		);
		h.socket().receive(encodeBinaryFrame(channel.id, 0, new Uint8Array([1, 2, 3])));
		h.socket().receive({ t: 'channel', channel: channel.id, index: 1, payload: 'shown later' });
		await flush();
		expect(h.socket().sent).toEqual([]);
		release();
		await flush();
		await flush();
		expect(h.socket().sent).toEqual([{ t: 'ack', channel: channel.id, bytes: 11 }]);
	});

	it('sends at once when a channel has a window-sized part handled, and nothing while the socket is down', () => {
		const sent: unknown[] = [];
		const later: (() => void)[] = [];
		const acks = new ChannelAcks(
			(f) => sent.push(f),
			(run) => later.push(run),
			100
		);
		acks.add(3, 60);
		acks.add(3, 0);
		expect(sent).toEqual([]);
		acks.add(3, 50);
		expect(sent).toEqual([channelAckFrame(3, 110)]);
		acks.add(4, 5);
		acks.clear();
		for (const run of later) run();
		expect(sent).toEqual([channelAckFrame(3, 110)]);

		const h = createHarness();
		h.client.start();
		h.socket().open();
		const channel = h.client.createChannel(() => {});
		h.socket().receive({ t: 'channel', channel: channel.id, index: 0, payload: 'x'.repeat(70 * 1024) });
		expect(h.socket().sent).toEqual([{ t: 'ack', channel: channel.id, bytes: 70 * 1024 }]);
		h.socket().drop();
		expect(h.sockets.every((s) => s.sent.length <= 1)).toBe(true);
	});
});
