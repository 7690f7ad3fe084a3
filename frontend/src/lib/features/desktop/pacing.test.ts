import { describe, expect, it } from 'vitest';
import { ManualTimers as ManualClock } from '$lib/testing/manual-timers';
import { MoveCoalescer, ResizeScheduler, type Timers } from './pacing';

/** The hand-moved clock and timers, with animation frames the test runs by hand. */
class ManualTimers extends ManualClock implements Timers {
	private frames: (() => void)[] = [];
	setTimeout = (fn: () => void, ms: number) => this.set(fn, ms);
	clearTimeout = (handle: unknown) => this.clear(handle);
	requestFrame = (fn: () => void) => void this.frames.push(fn);
	frame() {
		const run = this.frames;
		this.frames = [];
		for (const fn of run) fn();
	}
}

describe('pointer moves', () => {
	it('sends only the latest position, once per animation frame', () => {
		const timers = new ManualTimers();
		const sent: string[] = [];
		const moves = new MoveCoalescer((x, y) => sent.push(`${x},${y}`), timers);
		moves.move(1, 1);
		moves.move(2, 2);
		moves.move(3, 4);
		timers.frame();
		timers.frame();
		moves.move(5, 5);
		moves.drop();
		timers.frame();
		moves.move(6, 7);
		timers.frame();
		expect(sent).toEqual(['3,4', '6,7']);
	});
});

describe('the RDP resize', () => {
	function setup() {
		const timers = new ManualTimers();
		const state = {
			connected: true,
			wanted: { width: 1000, height: 750 } as { width: number; height: number } | null,
			current: { width: 1024, height: 768 }
		};
		const sent: string[] = [];
		const scheduler = new ResizeScheduler(
			{
				connected: () => state.connected,
				wanted: () => state.wanted,
				current: () => state.current,
				send: (w, h) => sent.push(`${w}x${h}`)
			},
			timers
		);
		return { timers, state, sent, scheduler };
	}

	it('waits for 300 ms of quiet and sends the size once', () => {
		const { timers, state, sent, scheduler } = setup();
		scheduler.observed();
		timers.advance(200);
		state.wanted = { width: 1200, height: 800 };
		scheduler.observed();
		timers.advance(299);
		expect(sent).toEqual([]);
		timers.advance(1);
		expect(sent).toEqual(['1200x800']);
		timers.advance(5000);
		expect(sent).toEqual(['1200x800']);
	});

	it('holds resizes of the first 1.5 s after the session came up and sends one afterwards', () => {
		const { timers, sent, scheduler } = setup();
		scheduler.connected();
		scheduler.observed();
		timers.advance(400);
		scheduler.observed();
		timers.advance(400);
		expect(sent).toEqual([]);
		timers.advance(699);
		expect(sent).toEqual([]);
		timers.advance(1);
		expect(sent).toEqual(['1000x750']);
		timers.advance(10_000);
		expect(sent).toEqual(['1000x750']);
	});

	it('asks for a size once until the desktop answers, again after a failure or a new session', () => {
		const { timers, state, sent, scheduler } = setup();
		scheduler.observed();
		timers.advance(300);
		// The box is observed again at the same size before the desktop has its new size.
		scheduler.observed();
		timers.advance(300);
		expect(sent).toEqual(['1000x750']);
		scheduler.failed();
		scheduler.observed();
		timers.advance(300);
		expect(sent).toEqual(['1000x750', '1000x750']);
		// The desktop answers; later the box goes back to the old size and then to the new one.
		state.current = { width: 1000, height: 750 };
		state.wanted = { width: 1024, height: 768 };
		scheduler.observed();
		timers.advance(300);
		state.current = { width: 1024, height: 768 };
		state.wanted = { width: 1000, height: 750 };
		scheduler.observed();
		timers.advance(300);
		expect(sent).toEqual(['1000x750', '1000x750', '1024x768', '1000x750']);
		scheduler.connected();
		scheduler.observed();
		timers.advance(1500);
		expect(sent).toEqual(['1000x750', '1000x750', '1024x768', '1000x750', '1000x750']);
	});

	it('sends nothing when the size is the desktop size, or the session is not up', () => {
		const { timers, state, sent, scheduler } = setup();
		state.wanted = { ...state.current };
		scheduler.observed();
		timers.advance(1000);
		// A hidden tab has no box: its desktop keeps its size.
		state.wanted = null;
		scheduler.observed();
		timers.advance(1000);
		state.wanted = { width: 1400, height: 900 };
		state.connected = false;
		scheduler.observed();
		timers.advance(1000);
		scheduler.observed();
		scheduler.stop();
		state.connected = true;
		timers.advance(1000);
		expect(sent).toEqual([]);
	});
});
