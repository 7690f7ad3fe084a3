import { describe, expect, it } from 'vitest';
import { holdsControl, needsScan } from './typing';

describe('what typing a snippet can run', () => {
	it.each([
		['ls -la', true, true],
		['ls -la', false, false],
		['rm -r -f ~/work', false, false],
		['df -h\nfree -m', false, true],
		['ls\r', false, true],
		['ls\x0f', false, true],
		['ls\t-la', false, true],
		['ls\x7f', false, true],
		['ls ü €', false, false]
	])('%j run=%s is read first: %s', (command, run, expected) => {
		expect(needsScan(command, run)).toBe(expected);
	});

	it('counts the C0 controls and DEL, nothing else', () => {
		expect(holdsControl('\x00')).toBe(true);
		expect(holdsControl('\x1f')).toBe(true);
		expect(holdsControl(' ~')).toBe(false);
	});
});
