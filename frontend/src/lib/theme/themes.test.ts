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
