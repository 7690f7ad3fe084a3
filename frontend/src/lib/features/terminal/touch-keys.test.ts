import { describe, expect, it } from 'vitest';
import { applySticky, keySequence, type BarKey } from './touch-keys';

const none = { ctrl: false, alt: false };
const ctrl = { ctrl: true, alt: false };
const alt = { ctrl: false, alt: true };
const both = { ctrl: true, alt: true };

describe('touch key bar', () => {
	it.each([
		['c', ctrl, '\x03'],
		['a', ctrl, '\x01'],
		['Z', ctrl, '\x1a'],
		[' ', ctrl, '\x00'],
		['@', ctrl, '\x00'],
		['[', ctrl, '\x1b'],
		['\\', ctrl, '\x1c'],
		[']', ctrl, '\x1d'],
		['^', ctrl, '\x1e'],
		['_', ctrl, '\x1f'],
		['?', ctrl, '\x7f'],
		['1', ctrl, '1'],
		['ab', ctrl, 'ab'],
		['x', alt, '\x1bx'],
		['c', both, '\x1b\x03'],
		['|', none, '|']
	])('%j with %j sends %j', (text, sticky, sent) => {
		expect(applySticky(text, sticky)).toBe(sent);
	});

	it.each<[BarKey, typeof none, boolean, string]>([
		['esc', none, false, '\x1b'],
		['tab', none, false, '\t'],
		['tab', alt, false, '\x1b\t'],
		['up', none, false, '\x1b[A'],
		['down', none, false, '\x1b[B'],
		['right', none, false, '\x1b[C'],
		['left', none, false, '\x1b[D'],
		['home', none, false, '\x1b[H'],
		['end', none, false, '\x1b[F'],
		['up', none, true, '\x1bOA'],
		['end', none, true, '\x1bOF'],
		['left', alt, false, '\x1b[1;3D'],
		['left', ctrl, true, '\x1b[1;5D'],
		['right', both, false, '\x1b[1;7C'],
		['pgup', none, false, '\x1b[5~'],
		['pgdn', none, true, '\x1b[6~'],
		['pgup', ctrl, false, '\x1b[5;5~'],
		['pgdn', alt, false, '\x1b[6;3~']
	])('%s with %j (application cursor %s) sends %j', (key, sticky, app, sent) => {
		expect(keySequence(key, sticky, app)).toBe(sent);
	});
});
