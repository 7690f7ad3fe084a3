import { describe, expect, it } from 'vitest';
import { nextTabIndex, topmostIndex } from './focus-trap';

describe('focus trap', () => {
	it.each([
		// count, current, backwards, expected
		[3, 0, false, 1],
		[3, 2, false, 0], // Tab on the last control wraps to the first, never to the page behind
		[3, 0, true, 2], // Shift+Tab on the first wraps to the last
		[3, 1, true, 0],
		[3, -1, false, 0], // focus outside the overlay comes back to its first control
		[3, -1, true, 2],
		[1, 0, false, 0],
		[0, -1, false, -1]
	])('with %i controls, Tab from %i (backwards %s) goes to %i', (count, current, backwards, expected) => {
		expect(nextTabIndex(count, current, backwards)).toBe(expected);
	});

	it.each([
		[['10', '20'], 1],
		[['20', '10'], 0],
		[['5', '5'], 1], // opened together: the later in the page holds the keyboard
		[[undefined, '3'], 1],
		[[], -1]
	])('the overlay opened last of %j holds the keyboard', (stamps, expected) => {
		expect(topmostIndex(stamps as (string | undefined)[])).toBe(expected);
	});
});
