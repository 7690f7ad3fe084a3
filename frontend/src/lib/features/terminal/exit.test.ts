import { describe, expect, it } from 'vitest';
import { ExitOnce, exitCode, exitLine } from './exit';

describe('exit payloads', () => {
	it.each([
		[0, 0],
		[3, 3],
		[255, 255],
		[{ code: 7 }, 7],
		[{}, 0],
		[{ code: 'x' }, 0],
		[null, null],
		[undefined, null],
		['3', null],
		[Number.NaN, null]
	])('%j gives the status %j', (payload, code) => {
		expect(exitCode(payload)).toBe(code);
	});

	it('writes the grey line with the code, or without one when none was reported', () => {
		expect(exitLine(3)).toBe('\r\n\x1b[90m[Process exited with code 3]\x1b[0m\r\n');
		expect(exitLine(null)).toBe('\r\n\x1b[90m[Process exited]\x1b[0m\r\n');
	});

	it.each([
		[[0, null], '[Process exited with code 0]'],
		[[2, null], '[Process exited with code 2]'],
		[[null], '[Process exited]'],
		[[{}], '[Process exited with code 0]'],
		[[{ code: 1 }, { code: 1 }], '[Process exited with code 1]']
	])('the events %j print one line: %s', (events, text) => {
		const exit = new ExitOnce();
		const lines = events.map((e) => exit.take(e)).filter((l) => l !== null);
		expect(lines).toHaveLength(1);
		expect(lines[0]).toContain(text);
		expect(exit.done).toBe(true);
	});
});
