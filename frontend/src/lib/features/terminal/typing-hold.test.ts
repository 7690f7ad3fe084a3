import { describe, expect, it } from 'vitest';
import { ManualTimers } from '$lib/testing/manual-timers';
import { HOLD_MS, TypingHold } from './typing-hold';

type Step = 'key' | 'echo' | 'shown' | 'release' | number;

describe('typing hold', () => {
	// Each script runs on one hold; a number moves the clock by that many milliseconds. The answer
	// is whether the hold is held at the end and when the work asked for after the first key ran.
	it.each([
		['nothing typed: work runs at once', [], false, [0]],
		['a key holds until its echo is written and painted', ['key', 5, 'echo', 3, 'shown'], false, [8]],
		['a paint before the echo does not end it', ['key', 5, 'shown', 5, 'echo'], true, []],
		['a paint after the echo ends it', ['key', 5, 'shown', 5, 'echo', 2, 'shown'], false, [12]],
		['a key without an echo holds for the limit', ['key', HOLD_MS - 1], true, []],
		['... and no longer', ['key', HOLD_MS], false, [HOLD_MS]],
		['a second key waits for its own echo', ['key', 5, 'echo', 'key', 'shown'], true, []],
		['keys in a row never hold past the limit of the first', ['key', 60, 'key', 39, 'key', 1], false, [HOLD_MS]],
		['the focus going releases it', ['key', 7, 'release'], false, [7]]
	] as [string, Step[], boolean, number[]][])('%s', (_name, script, heldAtEnd, ranAt) => {
		const timers = new ManualTimers();
		const hold = new TypingHold(timers);
		const ran: number[] = [];
		let asked = false;
		const ask = () => {
			if (asked) return;
			asked = true;
			hold.whenFree(() => ran.push(timers.now()));
		};
		if (!script.length) ask();
		for (const step of script) {
			if (typeof step === 'number') timers.advance(step);
			else if (step === 'key') hold.typed();
			else if (step === 'echo') hold.wrote();
			else if (step === 'shown') hold.painted();
			else hold.release();
			if (step === 'key') ask();
		}
		expect(hold.held).toBe(heldAtEnd);
		expect(ran).toEqual(ranAt);
	});

	it('what waited runs at the release in the order asked, and a new key holds again', () => {
		const timers = new ManualTimers();
		const hold = new TypingHold(timers);
		const order: string[] = [];
		hold.typed();
		hold.whenFree(() => order.push('a'));
		hold.whenFree(() => {
			order.push('b');
			hold.whenFree(() => order.push('c'));
		});
		hold.wrote();
		hold.painted();
		expect(order).toEqual(['a', 'b', 'c']);
		hold.typed();
		expect(hold.held).toBe(true);
	});

	it('a page that goes hidden releases it, one shown again does not', () => {
		const timers = new ManualTimers();
		const page = Object.assign(new EventTarget(), { hidden: false });
		const hold = new TypingHold(timers, HOLD_MS, page);
		const ran: number[] = [];
		hold.typed();
		hold.whenFree(() => ran.push(timers.now()));
		page.dispatchEvent(new Event('visibilitychange'));
		expect(hold.held).toBe(true);
		timers.advance(3);
		page.hidden = true;
		page.dispatchEvent(new Event('visibilitychange'));
		expect(hold.held).toBe(false);
		expect(ran).toEqual([3]);
	});
});
