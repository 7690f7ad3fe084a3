import { describe, expect, it } from 'vitest';
import { loadCode } from './load-code';

/** A load that fails `failures` times, then gives `value`; counts its calls and the waits asked for. */
function flaky(failures: number, value = 'module') {
	const seen = { calls: 0, waits: [] as number[] };
	const load = async () => {
		seen.calls++;
		if (seen.calls <= failures) throw new Error(`fetch ${seen.calls} failed`);
		return value;
	};
	const wait = async (ms: number) => void seen.waits.push(ms);
	return { load, wait, seen };
}

describe('loading a page’s code', () => {
	it.each([
		{ failures: 0, waits: [] },
		{ failures: 1, waits: [10] },
		{ failures: 3, waits: [10, 20, 40] }
	])('gives the module after $failures failed fetches, waiting between tries', async ({ failures, waits }) => {
		const { load, wait, seen } = flaky(failures);
		await expect(loadCode(load, [10, 20, 40], wait)).resolves.toBe('module');
		expect(seen.calls).toBe(failures + 1);
		expect(seen.waits).toEqual(waits);
	});

	it('gives the last failure once every try failed, and tries no more', async () => {
		const { load, wait, seen } = flaky(10);
		await expect(loadCode(load, [10, 20], wait)).rejects.toThrow('fetch 3 failed');
		expect(seen.calls).toBe(3);
	});
});
