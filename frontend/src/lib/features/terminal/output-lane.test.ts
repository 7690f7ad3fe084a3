import { describe, expect, it } from 'vitest';
import { ackFrame } from '$lib/ipc/ack';
import { OutputPump, type Writable } from './output';
import { ManualTimers } from '$lib/testing/manual-timers';
import { BACKGROUND_PIECES, MessageTurns, OutputLane, PIECE, pieces, type Turns } from './output-lane';
import { HOLD_MS, TypingHold } from './typing-hold';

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

/** Later turns that run when the test says so. */
class StepTurns implements Turns {
	private runs: (() => void)[] = [];
	later(run: () => void) {
		this.runs.push(run);
	}
	get pending() {
		return this.runs.length;
	}
	/** Runs what was asked for before this turn; what they ask for waits for the next. */
	turn() {
		for (const run of this.runs.splice(0)) run();
	}
}

/** Lets `widget` write everything `lane` has, turn after turn; the most pieces it held at once. */
function drain(widget: Widget, turns: StepTurns): number {
	let most = 0;
	while (widget.inFlight || turns.pending) {
		most = Math.max(most, widget.inFlight);
		widget.finish();
		turns.turn();
	}
	return most;
}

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

	it('a terminal without the focus gets a flood one piece at a time, the next on a later turn, every byte in order, each event acknowledged once after its last piece', () => {
		const widget = new Widget('bg');
		const turns = new StepTurns();
		const lane = new OutputLane(widget, turns);
		const acks: unknown[] = [];
		const pump = new OutputPump(lane, (event, payload) => acks.push(ackFrame(event, payload)));
		const events = [flood(40_000), flood(3), flood(20_000)];
		for (const e of events) pump.deliver('pty-data-bg', e);
		expect(widget.inFlight).toBe(BACKGROUND_PIECES);
		// Written: nothing more goes in within the same turn.
		widget.finish(1);
		expect(widget.written).toHaveLength(1);
		expect(turns.pending).toBe(1);
		turns.turn();
		expect(widget.written).toHaveLength(2);
		expect(drain(widget, turns)).toBe(BACKGROUND_PIECES);
		expect(widget.written.every((p) => p.length <= PIECE)).toBe(true);
		expect(widget.text()).toBe(events.join(''));
		expect(acks).toEqual(events.map((e) => ({ t: 'ack', event: 'pty-data-bg', bytes: e.length })));
		expect(lane.waiting).toBe(0);
	});

	it('acknowledges an event only once its last piece is written', () => {
		const widget = new Widget('bg');
		const turns = new StepTurns();
		const acks: string[] = [];
		const pump = new OutputPump(new OutputLane(widget, turns), (_e, payload) => acks.push(payload));
		pump.deliver('pty-data-bg', flood(3 * PIECE));
		for (let i = 0; i < 5; i++) {
			widget.finish(1);
			turns.turn();
		}
		expect(acks).toEqual([]);
		drain(widget, turns);
		expect(acks).toHaveLength(1);
	});

	it("the focused terminal's output goes to its widget at once, ahead of another terminal's backlog", () => {
		const log: string[] = [];
		const bg = new Widget('bg', log);
		const echo = new Widget('echo', log);
		const turns = new StepTurns();
		const background = new OutputLane(bg, turns);
		const focused = new OutputLane(echo, turns);
		focused.focused = true;
		background.write(flood(50_000), () => {});
		expect(background.waiting).toBeGreaterThan(0);
		bg.finish(1);
		focused.write('a', () => {});
		expect(echo.written).toEqual(['a']);
		// The echo went in before the background's next piece, which waits for a later turn.
		expect(log).toEqual(['bg', 'echo']);
		turns.turn();
		expect(log).toEqual(['bg', 'echo', 'bg']);
		// A large focused write is not held back either: all its pieces are in the widget, no turn asked.
		focused.write(flood(4 * PIECE), () => {});
		expect(focused.waiting).toBe(0);
		expect(echo.inFlight).toBe(1 + 4 * 2);
	});

	it.each([
		['takes the focus with a backlog', true],
		['keeps the focus', false]
	])('a terminal that %s writes on without waiting for turns; one without it waits again', (_name, later) => {
		const widget = new Widget('w');
		const turns = new StepTurns();
		const lane = new OutputLane(widget, turns);
		if (!later) lane.focused = true;
		lane.write(flood(5 * PIECE), () => {});
		if (later) {
			expect(widget.inFlight).toBe(BACKGROUND_PIECES);
			lane.focused = true;
		}
		expect(lane.waiting).toBe(0);
		widget.finish();
		expect(turns.pending).toBe(0);
		lane.focused = false;
		lane.write(flood(5 * PIECE), () => {});
		expect(widget.inFlight).toBe(BACKGROUND_PIECES);
		widget.finish();
		expect(widget.inFlight).toBe(0);
		expect(turns.pending).toBe(1);
	});

	it.each([
		['its echo is written and painted', (hold: TypingHold) => (hold.wrote(), hold.painted()), 1],
		['the limit passes without an echo', () => {}, HOLD_MS]
	])('while a typed key waits, a terminal without the focus gets no new piece, until %s', (_name, answer, wait) => {
		const log: string[] = [];
		const bg = new Widget('bg', log);
		const echo = new Widget('echo', log);
		const turns = new StepTurns();
		const timers = new ManualTimers();
		const hold = new TypingHold(timers);
		const background = new OutputLane(bg, turns, BACKGROUND_PIECES, PIECE, hold);
		const focused = new OutputLane(echo, turns, BACKGROUND_PIECES, PIECE, hold);
		focused.focused = true;
		background.write(flood(5 * PIECE), () => {});
		hold.typed();
		bg.finish();
		turns.turn();
		// A new event while nothing is in the widget waits too.
		background.write('more', () => {});
		expect(bg.inFlight).toBe(0);
		focused.write('a', () => {});
		echo.finish();
		timers.advance(wait - 1);
		turns.turn();
		expect(bg.inFlight).toBe(0);
		answer(hold);
		timers.advance(1);
		turns.turn();
		expect(log).toEqual(['bg', 'echo', 'bg']);
		drain(bg, turns);
		expect(bg.text()).toBe(flood(5 * PIECE) + 'more');
	});

	it('a write callback that fires twice counts once; after stop nothing more goes to the widget, not even on a turn asked before', () => {
		let calls = 0;
		const acks: number[] = [];
		const lane = new OutputLane(
			{
				write: (_data, done) => {
					calls += 1;
					done();
					done();
				}
			},
			new StepTurns()
		);
		lane.write('x', () => acks.push(1));
		expect(acks).toEqual([1]);
		expect(calls).toBe(1);
		const slow = new Widget('s');
		const turns = new StepTurns();
		const stopped = new OutputLane(slow, turns);
		stopped.write(flood(5 * PIECE), () => {});
		slow.finish();
		stopped.stop();
		turns.turn();
		slow.finish();
		expect(slow.written).toHaveLength(BACKGROUND_PIECES);
	});
});

describe('later turns through a message channel', () => {
	it('runs nothing at once, then everything asked for in order in one turn; what a turn asks for runs on the next', async () => {
		const turns = new MessageTurns();
		const order: string[] = [];
		turns.later(() => order.push('a'));
		turns.later(() => {
			order.push('b');
			turns.later(() => order.push('c'));
		});
		expect(order).toEqual([]);
		await new Promise<void>((resolve) => turns.later(resolve));
		expect(order).toEqual(['a', 'b']);
		await new Promise<void>((resolve) => turns.later(resolve));
		expect(order).toEqual(['a', 'b', 'c']);
	});
});
