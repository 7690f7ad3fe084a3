import { describe, expect, it } from 'vitest';
import { canConfirm, contextMenuPosition, textToType } from '$lib/components/placement';
import { shortcutText } from '$lib/stores/platform';
import { rankItems, scoreText, type PaletteItem } from './palette-rank';
import { typeAheadTarget, type MenuRow } from './select-menu';
import { findShortcut, type Shortcut } from './shortcuts';

const item = (label: string, extra: Partial<PaletteItem> = {}): PaletteItem => ({
	id: label,
	group: 'g',
	label,
	run: () => {},
	...extra
});

describe('palette ranking', () => {
	it('ranks prefix above word start above inner matches', () => {
		expect([scoreText('db', 'db-main'), scoreText('db', 'prod-db'), scoreText('db', 'adb')]).toEqual([300, 250, 199]);
		expect(rankItems('db', [item('adb'), item('prod-db'), item('db-main')]).map((i) => i.label)).toEqual([
			'db-main',
			'prod-db',
			'adb'
		]);
	});

	it('matches a subsequence at 50 and drops items that do not match', () => {
		expect(scoreText('pm', 'prod-main')).toBe(50);
		expect(rankItems('pm', [item('prod-main'), item('xyz')]).map((i) => i.label)).toEqual(['prod-main']);
	});

	it('counts detail and keywords lower, keeps equal scores in order and cuts at 50', () => {
		const ranked = rankItems('web', [item('a', { keywords: 'web' }), item('b', { detail: 'web' }), item('web')]);
		expect(ranked.map((i) => i.label)).toEqual(['web', 'b', 'a']);
		const many = Array.from({ length: 60 }, (_, n) => item(`host${n}`));
		expect(rankItems('host', many)).toHaveLength(50);
		expect(rankItems('  ', many)).toHaveLength(60);
	});
});

describe('keyboard shortcuts', () => {
	const ran: string[] = [];
	const table: Shortcut[] = [
		{ key: 't', mod: true, run: () => ran.push('new tab') },
		{ key: 'w', mod: true, shift: true, run: () => ran.push('close') },
		{ key: 'p', mod: true, shift: true, run: () => ran.push('palette') }
	];
	const key = (
		k: string,
		mods: Partial<{ ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean }>
	) => ({
		key: k,
		ctrlKey: false,
		metaKey: false,
		shiftKey: false,
		altKey: false,
		...mods
	});

	it.each([
		[key('t', { ctrlKey: true }), false, 'new tab'],
		[key('T', { ctrlKey: true, shiftKey: true }), false, undefined],
		[key('t', { ctrlKey: true, altKey: true }), false, 'new tab'],
		[key('е', { ctrlKey: true }), false, 'new tab'],
		[key('Ц', { ctrlKey: true, shiftKey: true }), false, 'close'],
		[key('P', { ctrlKey: true, shiftKey: true }), false, 'palette'],
		[key('p', { metaKey: true, shiftKey: true }), true, 'palette'],
		[key('p', { ctrlKey: true, shiftKey: true }), true, undefined],
		[key('t', { ctrlKey: true, metaKey: true }), false, 'new tab']
	])('%j on a Mac=%s runs %s', (event, mac, expected) => {
		ran.length = 0;
		findShortcut(table, event, mac)?.run();
		expect(ran[0]).toBe(expected);
	});

	it('shows hints as Ctrl+Shift+P elsewhere and ⇧⌘P on a Mac', () => {
		expect(shortcutText({ key: 'p', mod: true, shift: true }, false)).toBe('Ctrl+Shift+P');
		expect(shortcutText({ key: 'e', mod: true, shift: true, alt: true }, true)).toBe('⌥⇧⌘E');
		expect(shortcutText({ key: 'Tab', mod: true }, false)).toBe('Ctrl+Tab');
	});
});

describe('select menu type-ahead', () => {
	const rows: MenuRow[] = ['alpha', 'beta', 'bravo', 'charlie'].map((label) => ({
		label,
		disabled: false,
		heading: false
	}));
	it('cycles through options starting with a repeated character', () => {
		expect(typeAheadTarget(rows, 0, 'b')).toBe(1);
		expect(typeAheadTarget(rows, 1, 'bb')).toBe(2);
		expect(typeAheadTarget(rows, 2, 'bbb')).toBe(1);
	});
	it('searches a longer buffer from the highlight and skips disabled rows', () => {
		expect(typeAheadTarget(rows, 2, 'br')).toBe(2);
		const withDisabled = rows.map((r) => (r.label === 'beta' ? { ...r, disabled: true } : r));
		expect(typeAheadTarget(withDisabled, 0, 'b')).toBe(2);
		expect(typeAheadTarget(rows, 0, 'zz')).toBe(-1);
	});
});

describe('shared dialogs and menus', () => {
	it('keeps a menu opened at the bottom-right corner 4 px inside the safe area', () => {
		const safe = { top: 0, right: 10, bottom: 20, left: 0 };
		expect(contextMenuPosition(1000, 800, { width: 200, height: 100 }, { width: 1000, height: 800 }, safe)).toEqual({
			left: 786,
			top: 676
		});
		expect(
			contextMenuPosition(0, 0, null, { width: 1000, height: 800 }, { top: 30, right: 0, bottom: 0, left: 5 })
		).toEqual({ left: 9, top: 34 });
	});

	it.each([
		[undefined, 'production', ['orders'], 'db1', 'orders'],
		[undefined, 'production', ['a', 'b'], 'db1', 'db1'],
		[undefined, 'staging', ['orders'], 'db1', ''],
		['DROP', 'none', [], 'db1', 'DROP']
	])('text to type for given %j, %s, %j, %s is %j', (given, env, items, where, expected) => {
		expect(textToType(given, env, items, where)).toBe(expected);
	});

	it.each([
		['orders', 'orders', true],
		['orders', ' orders ', true],
		['orders', 'Orders', false],
		['orders', 'order', false],
		['', '', true]
	])('required %j typed %j confirms: %s', (required, typed, ok) => {
		expect(canConfirm(required, typed)).toBe(ok);
	});
});
