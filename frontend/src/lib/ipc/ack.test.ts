import { describe, expect, it } from 'vitest';
import { createHarness } from '$lib/testing/fake-socket';
import { ackFrame, utf8Length } from './ack';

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
