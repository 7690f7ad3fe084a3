import { describe, expect, it } from 'vitest';
import { dropdownPosition } from './placement';

const view = { width: 1000, height: 600 };
const popup = { width: 260, height: 310 };
const anchor = (top: number, right = 700) => ({ left: right - 200, right, top, bottom: top + 32 });

describe('drop-down placement', () => {
	it.each([
		// anchor top, expected top, expected max height
		[100, 136, 310], // room below: opens below
		[400, 86, 310], // no room below, room above: opens above, ending 4 px over the anchor
		[250, 286, 310], // exactly fits below (286 + 310 = 596)
		[260, 296, 300] // fits on neither side: below has more room, cut to it
	])('anchored at %i it opens at %i with at most %i px', (top, expectTop, expectHeight) => {
		const place = dropdownPosition(anchor(top), popup, view);
		expect([place.top, place.maxHeight]).toEqual([expectTop, expectHeight]);
		expect(place.top).toBeGreaterThanOrEqual(4);
		expect(place.top + place.maxHeight).toBeLessThanOrEqual(view.height - 4);
	});

	it.each([
		[700, 440], // right edges aligned
		[100, 4], // would leave the window on the left
		[1200, 736] // would leave it on the right
	])('an anchor ending at x=%i puts the left edge at %i', (right, left) => {
		expect(dropdownPosition(anchor(100, right), popup, view).left).toBe(left);
	});
});
