import { describe, expect, it } from 'vitest';
import { ackFrame } from '$lib/ipc/ack';
import { OutputPump, type Writable } from './output';
import { BACKGROUND_PIECES, OutputLane, PIECE, pieces } from './output-lane';

/** A widget whose writes finish when the test says so, in order; `log` is shared between widgets. */
class Widget {
	written: Writable[] = [];
	private pending: (() => void)[] = [];
	constructor(
		private readonly name: string,
		private readonly log: string[] = []
	) {}
	write(data: Writable, done: () => void) {
		this.written.push(data);
		this.log.push(this.name);
		this.pending.push(done);
	}
	get inFlight() {
		return this.pending.length;
	}
	finish(count = Infinity) {
		while (count-- > 0 && this.pending.length) this.pending.shift()?.();
	}
	text() {
		return this.written.join('');
	}
}

const flood = (n: number) => 'y\n'.repeat(n);

describe('terminal output lanes', () => {
	it.each([
		['short text stays whole', 'abc', 4, ['abc']],
		['text is cut at the size', 'abcdefg', 3, ['abc', 'def', 'g']],
		['a surrogate pair is never cut', 'ab😀cd', 3, ['ab', '😀c', 'd']],
		['bytes are cut at the size', new Uint8Array([1, 2, 3, 4, 5]), 2, [[1, 2], [3, 4], [5]]]
	])('pieces: %s', (_name, data, size, expected) => {
		const got = pieces(data as Writable, size as number).map((p) => (typeof p === 'string' ? p : Array.from(p)));
		expect(got).toEqual(expected);
	});

	it('a terminal without the focus gets a flood in small pieces, a few at a time, every byte in order, each event acknowledged once after its last piece', () => {
		const widget = new Widget('bg');
		const lane = new OutputLane(widget);
		const acks: unknown[] = [];
		const pump = new OutputPump(lane, (event, payload) => acks.push(ackFrame(event, payload)));
		const events = [flood(40_000), flood(3), flood(20_000)];
		for (const e of events) pump.deliver('pty-data-bg', e);
		let most = 0;
		while (widget.inFlight) {
			most = Math.max(most, widget.inFlight);
			widget.finish(1);
		}
		expect(most).toBe(BACKGROUND_PIECES);
		expect(widget.written.every((p) => p.length <= PIECE)).toBe(true);
		expect(widget.text()).toBe(events.join(''));
		expect(acks).toEqual(events.map((e) => ({ t: 'ack', event: 'pty-data-bg', bytes: e.length })));
		expect(lane.waiting).toBe(0);
	});

	it('acknowledges an event only once its last piece is written', () => {
		const widget = new Widget('bg');
		const acks: string[] = [];
		const pump = new OutputPump(new OutputLane(widget), (_e, payload) => acks.push(payload));
		pump.deliver('pty-data-bg', flood(3 * PIECE));
		widget.finish(5);
		expect(acks).toEqual([]);
		widget.finish();
		expect(acks).toHaveLength(1);
	});

	it("the focused terminal's output goes to its widget at once, ahead of another terminal's backlog", () => {
		const log: string[] = [];
		const bg = new Widget('bg', log);
		const echo = new Widget('echo', log);
		const background = new OutputLane(bg);
		const focused = new OutputLane(echo);
		focused.focused = true;
		background.write(flood(50_000), () => {});
		expect(background.waiting).toBeGreaterThan(0);
		bg.finish(1);
		focused.write('a', () => {});
		expect(echo.written).toEqual(['a']);
		// The echo went in before the background's next pieces.
		expect(log.slice(0, BACKGROUND_PIECES + 2)).toEqual([...Array(BACKGROUND_PIECES + 1).fill('bg'), 'echo']);
		// A large focused write is not held back either: all its pieces are in the widget.
		focused.write(flood(4 * PIECE), () => {});
		expect(focused.waiting).toBe(0);
	});

	it('a terminal that takes the focus hands its backlog to the widget at once; one that loses it waits again', () => {
		const widget = new Widget('w');
		const lane = new OutputLane(widget);
		lane.write(flood(5 * PIECE), () => {});
		expect(widget.inFlight).toBe(BACKGROUND_PIECES);
		lane.focused = true;
		expect(lane.waiting).toBe(0);
		widget.finish();
		lane.focused = false;
		lane.write(flood(5 * PIECE), () => {});
		expect(widget.inFlight).toBe(BACKGROUND_PIECES);
	});

	it('a write callback that fires twice counts once; after stop nothing more goes to the widget', () => {
		let calls = 0;
		const acks: number[] = [];
		const lane = new OutputLane({
			write: (_data, done) => {
				calls += 1;
				done();
				done();
			}
		});
		lane.write('x', () => acks.push(1));
		expect(acks).toEqual([1]);
		const slow = new Widget('s');
		const stopped = new OutputLane(slow);
		stopped.write(flood(5 * PIECE), () => {});
		stopped.stop();
		slow.finish();
		expect(slow.written).toHaveLength(BACKGROUND_PIECES);
		expect(calls).toBe(1);
	});
});
