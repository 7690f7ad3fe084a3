import { describe, expect, it } from 'vitest';
import {
	dropZone,
	ratioAfterKey,
	ratioAt,
	shortcutTarget,
	splitLayout,
	splitShown,
	titleFromShell
} from './split-geometry';

const split = { first: 'a', second: 'b', direction: 'right' as const, ratio: 0.5 };

describe('split geometry', () => {
	it('places the panes and the 6 px divider at the ratio, with three decimals', () => {
		expect(splitLayout('right', 1 / 3)).toEqual({
			first: 'left: 0; top: 0; bottom: 0; width: calc(33.333% - 3px);',
			second: 'left: calc(33.333% + 3px); top: 0; bottom: 0; right: 0;',
			divider: 'left: calc(33.333% - 3px); top: 0; bottom: 0; width: 6px;'
		});
		expect(splitLayout('down', 0.5).second).toBe('top: calc(50.000% + 3px); left: 0; right: 0; bottom: 0;');
		expect(splitLayout('down', 0.95).divider).toBe('top: calc(80.000% - 3px); left: 0; right: 0; height: 6px;');
		expect(splitLayout('right', Number.NaN).first).toContain('50.000%');
	});

	it.each([
		[1200, ['a', 'b'], true],
		[900, ['a', 'b'], true],
		[899, ['a', 'b'], false],
		[1200, ['a'], false]
	])('at %i px with tabs %j the split shows: %s', (width, ids, shown) => {
		expect(splitShown(split, width, ids)).toBe(shown);
	});

	it('a narrow window hides a stored split, widening shows it again', () => {
		expect(splitShown(split, 700, ['a', 'b'])).toBe(false);
		expect(splitShown(split, 1000, ['a', 'b'])).toBe(true);
		expect(splitShown(null, 1000, ['a', 'b'])).toBe(false);
	});

	it.each([
		[100, 0, 1000, 0.2],
		[500, 0, 1000, 0.5],
		[950, 0, 1000, 0.8],
		[-50, 0, 1000, 0.2],
		[400, 100, 600, 0.5],
		[10, 0, 0, 0.5]
	])('a pointer at %i over an area from %i of %i px gives %f', (pos, start, size, ratio) => {
		expect(ratioAt(pos, start, size)).toBeCloseTo(ratio, 6);
	});

	it.each([
		[0.5, 'right', 'ArrowRight', false, 0.52],
		[0.5, 'right', 'ArrowLeft', true, 0.4],
		[0.5, 'right', 'ArrowDown', false, null],
		[0.5, 'down', 'ArrowDown', false, 0.52],
		[0.5, 'down', 'ArrowUp', true, 0.4],
		[0.21, 'right', 'ArrowLeft', false, 0.2],
		[0.79, 'right', 'ArrowRight', true, 0.8],
		[0.5, 'right', 'Home', false, 0.2],
		[0.5, 'down', 'End', false, 0.8],
		[0.5, 'right', 'a', false, null]
	] as const)('from %f (%s) the key %s (shift %s) gives %j', (ratio, direction, key, shift, next) => {
		const got = ratioAfterKey(ratio, direction, key, shift);
		if (next === null) expect(got).toBeNull();
		else expect(got).toBeCloseTo(next, 6);
	});

	it.each([
		[0.7, 0.9, 1200, 'down'],
		[0.8, 0.7, 1200, 'right'],
		[0.5, 0.5, 1200, null],
		[0.9, 0.2, 1200, 'right'],
		[0.2, 0.9, 1200, 'down'],
		[0.8, 0.8, 1200, 'right'],
		[0.75, 0.95, 1200, 'down'],
		[1.2, 0.5, 1200, null],
		[0.9, 0.2, 800, null]
	])('a dragged tab at %f/%f (window %i px) drops to %j', (fx, fy, width, zone) => {
		expect(dropZone(fx, fy, width)).toBe(zone);
	});

	it.each([
		[['a', 'b', 'c'], 'a', 'b'],
		[['a', 'b', 'c'], 'c', 'b'],
		[['a'], 'a', 'a'],
		[['a', 'b'], undefined, 'a']
	])('the split shortcut with tabs %j and %j active acts on %s', (ids, active, target) => {
		expect(shortcutTarget(ids, active)).toBe(target);
	});

	it.each([
		['alice@db01', 'root@anything: ~', 'root@db01'],
		['alice@db01', ' bob @x', 'bob@db01'],
		['alice@db01', '@host', null],
		['alice@db01', 'vim', null],
		['Local', 'root@x', null],
		['alice@db01', 'alice@db01', null],
		['alice@db01', '  @x', null]
	])('tab %j with the shell title %j becomes %j', (tab, shellTitle, next) => {
		expect(titleFromShell(tab, shellTitle)).toBe(next);
	});
});
