import { describe, expect, it } from 'vitest';
import { ackFrame } from '$lib/ipc/ack';
import { OutputPump, outputData, type Writable } from './output';

/** A terminal whose writes complete when the test says so, in order. */
class SlowTerminal {
	written: Writable[] = [];
	private pending: (() => void)[] = [];
	write(data: Writable, done: () => void) {
		this.written.push(data);
		this.pending.push(done);
	}
	finish(count = Infinity) {
		while (count-- > 0 && this.pending.length) this.pending.shift()?.();
	}
}

describe('output events', () => {
	it('accepts text, bytes and byte lists, and nothing else', () => {
		expect(outputData('ls\r\n')).toBe('ls\r\n');
		expect(outputData([104, 105])).toEqual(new Uint8Array([104, 105]));
		expect(outputData(new Uint8Array([1]))).toEqual(new Uint8Array([1]));
		expect(outputData(new Uint8Array([7, 8]).buffer)).toEqual(new Uint8Array([7, 8]));
		for (const bad of [null, 3, { a: 1 }, [256], [1.5], ['a']]) expect(outputData(bad)).toBeNull();
	});

	it('acknowledges each text piece once, only after the terminal wrote it, with its UTF-8 size', () => {
		const term = new SlowTerminal();
		const acks: unknown[] = [];
		const pump = new OutputPump(term, (event, payload) => acks.push(ackFrame(event, payload)));
		pump.deliver('ssh-data-c1', 'prompt$ ');
		pump.deliver('ssh-data-c1', 'été 😀\r\n');
		pump.deliver('ssh-data-c1', { junk: true });
		expect(term.written).toEqual(['prompt$ ', 'été 😀\r\n']);
		expect(acks).toEqual([]);
		term.finish(1);
		expect(acks).toEqual([{ t: 'ack', event: 'ssh-data-c1', bytes: 8 }]);
		term.finish();
		expect(acks).toEqual([
			{ t: 'ack', event: 'ssh-data-c1', bytes: 8 },
			{ t: 'ack', event: 'ssh-data-c1', bytes: 12 }
		]);
	});

	it('a write callback that fires twice still acknowledges once', () => {
		const acks: string[] = [];
		const pump = new OutputPump(
			{
				write: (_data, done) => {
					done();
					done();
				}
			},
			(_event, payload) => acks.push(payload)
		);
		pump.deliver('ssh-data-x', 'a');
		expect(acks).toEqual(['a']);
	});

	it('byte pieces are written but not counted; after stop nothing is written', () => {
		const term = new SlowTerminal();
		const acks: string[] = [];
		const pump = new OutputPump(term, (_e, p) => acks.push(p));
		pump.deliver('pty-data-1', [65, 66]);
		term.finish();
		expect(acks).toEqual([]);
		pump.stop();
		pump.deliver('pty-data-1', 'late');
		expect(term.written).toHaveLength(1);
	});

	it('hands every piece to a tap, and holds the acknowledgement until the tap lets go', async () => {
		const term = new SlowTerminal();
		const acks: number[] = [];
		const tapped: Writable[] = [];
		let release = () => {};
		const gate = new Promise<void>((resolve) => (release = resolve));
		const pump = new OutputPump(
			term,
			(_event, payload) => acks.push(payload.length),
			(data) => {
				tapped.push(data);
				return tapped.length === 2 ? gate : null;
			}
		);
		pump.deliver('pty-data-t', 'a');
		pump.deliver('pty-data-t', 'bb');
		pump.deliver('pty-data-t', 'ccc');
		expect(tapped).toEqual(['a', 'bb', 'ccc']);
		term.finish();
		await Promise.resolve();
		expect(acks).toEqual([1, 3]);
		release();
		await gate;
		await Promise.resolve();
		expect(acks).toEqual([1, 3, 2]);
	});
});
