import { describe, expect, it } from 'vitest';
import { countLines, pasteDecision, pasteThreshold } from './paste-guard';

describe('paste guard', () => {
	it.each([
		['', 0],
		['ls', 1],
		['ls\n', 2],
		['a\r\nb', 2],
		['a\rb\nc', 3],
		['a\r\n\r\nb', 3],
		['\n', 2]
	])('counts %j as %i lines', (text, lines) => {
		expect(countLines(text)).toBe(lines);
	});

	it.each([
		[1, 2],
		[2, 2],
		[3.7, 3],
		[10, 10],
		[Number.NaN, 2],
		[Infinity, 2],
		['5', 2],
		[undefined, 2],
		[-4, 2]
	])('threshold setting %j asks from %i lines', (setting, threshold) => {
		expect(pasteThreshold(setting)).toBe(threshold);
	});

	it.each([
		['', true, 2, 'ignore'],
		['echo one', true, 2, 'paste'],
		['echo one\necho two', true, 2, 'ask'],
		['echo one\n', true, 2, 'ask'],
		['echo one\necho two', false, 2, 'paste'],
		['a\nb', true, 3.7, 'paste'],
		['a\nb\nc', true, 3.7, 'ask'],
		['a\nb', true, 1, 'ask'],
		['a\nb', true, 'x', 'ask']
	])('a paste of %j (warn %s, threshold %j) is %s', (text, warn, threshold, decision) => {
		expect(pasteDecision(text, warn, threshold)).toBe(decision);
	});
});
