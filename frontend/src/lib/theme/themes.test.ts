import { describe, expect, it } from 'vitest';
import { QUORV_DARK, QUORV_LIGHT, chooseTheme, validateTheme } from './themes';

const custom = { ...QUORV_DARK, id: 'nord', name: 'Nord' };

describe('theme records', () => {
	it('accepts the built-in themes and extra fields', () => {
		expect(validateTheme(QUORV_LIGHT).ok).toBe(true);
		expect(validateTheme({ ...custom, author: 'me' }).ok).toBe(true);
	});

	const { danger: _d, ...noDanger } = QUORV_DARK.colors;
	const { brightWhite: _w, ...noWhite } = QUORV_DARK.terminal;
	it.each([
		[null, 'Theme must be an object'],
		[{ ...custom, id: '' }, 'Missing id'],
		[{ ...custom, name: undefined }, 'Missing name'],
		[{ ...custom, appearance: 'dim' }, 'Theme appearance must be "dark" or "light"'],
		[{ ...custom, colors: undefined }, 'Missing colors'],
		[{ ...custom, terminal: 3 }, 'Missing terminal palette'],
		[{ ...custom, colors: noDanger }, 'Missing colors.danger'],
		[{ ...custom, terminal: noWhite }, 'Missing terminal.brightWhite']
	])('refuses %j with %j', (value, error) => {
		expect(validateTheme(value)).toEqual({ ok: false, error });
	});
});

describe('choosing the theme', () => {
	const all = [QUORV_DARK, QUORV_LIGHT, custom];
	it.each([
		[{ theme: 'dark', themeId: 'nord' }, true, 'nord'],
		[{ theme: 'light', themeId: 'gone' }, true, 'quorv-light'],
		[{ theme: 'system' }, true, 'quorv-dark'],
		[{ theme: 'system' }, false, 'quorv-light'],
		[{ theme: 'anything' }, false, 'quorv-dark']
	])('%j with a dark system %s gives %s', (setting, dark, id) => {
		expect(chooseTheme(all, setting, () => dark).id).toBe(id);
	});
});

describe('the light terminal colours', () => {
	/** WCAG contrast of two #rrggbb colours. */
	const contrast = (a: string, b: string) => {
		const lum = (hex: string) => {
			const [r, g, b2] = [1, 3, 5].map((i) => {
				const c = parseInt(hex.slice(i, i + 2), 16) / 255;
				return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
			});
			return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
		};
		const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
		return (hi + 0.05) / (lo + 0.05);
	};
	const COLOURS = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
	const names = [...COLOURS, ...COLOURS.map((c) => `bright${c[0].toUpperCase()}${c.slice(1)}`), 'foreground'];

	it.each(names)('%s stands at least 3:1 against the white background', (name) => {
		const terminal = QUORV_LIGHT.terminal as unknown as Record<string, string>;
		expect(terminal.background).toBe('#ffffff');
		expect(contrast(terminal[name], terminal.background)).toBeGreaterThanOrEqual(3);
	});
});
