import { describe, expect, it } from 'vitest';
import { cutAtMessageSize } from './result-cut';

const rows = (n: number) => Array.from({ length: n }, () => ['x']);

describe('cutAtMessageSize', () => {
	const cases: [string, number, boolean, number, boolean][] = [
		['a whole result', 10, false, 1000, false],
		['a result cut at its row cap', 1000, true, 1000, false],
		['a result cut before its row cap', 983, true, 1000, true],
		['a later result of the script left with no rows', 0, true, 1000, true],
		['a whole result of exactly the cap', 1000, false, 1000, false]
	];
	for (const [what, n, truncated, cap, cut] of cases)
		it(what, () => expect(cutAtMessageSize({ rows: rows(n), truncated }, cap)).toBe(cut));
});
