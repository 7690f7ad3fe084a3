import { describe, expect, it } from 'vitest';
import { currentLocale, format, setLocale, translate } from './catalogue.svelte';
import de from './catalogues/de';
import en from './catalogues/en';
import { LANGUAGES, languageMatches, languageOf } from './languages';

describe('translate', () => {
	it('gives the key itself when the catalogue has no text for it', () => {
		expect(translate('settings.no_such_key')).toBe('settings.no_such_key');
	});

	it.each([
		[{ title: 'db' }, 'Close tab db'],
		[undefined, 'Close tab {{title}}'],
		[{ other: 1 }, 'Close tab {{title}}']
	])('fills common.close_tab with %j', (values, text) => {
		expect(translate('common.close_tab', values)).toBe(text);
	});

	it.each([
		['en', 'recipes.risk_count', 1, '1 line worth checking'],
		['en', 'recipes.risk_count', 0, '0 lines worth checking'],
		['en', 'recipes.risk_count', 2, '2 lines worth checking'],
		['en', 'db.redis_key_count', 1, '1 key'],
		['fr', 'recipes.risk_count', 0, '0 ligne à vérifier'],
		['ru', 'monitoring.n_users', 1, '1 пользователь'],
		['ru', 'monitoring.n_users', 3, '3 пользователя'],
		['ru', 'monitoring.n_users', 5, '5 пользователей'],
		['ru', 'monitoring.n_users', 12, '12 пользователей'],
		['ru', 'monitoring.n_users', 21, '21 пользователь']
	])('gives the form of %s %s for %d', async (code, key, count, text) => {
		await setLocale(code);
		expect(translate(key, { count, n: count })).toBe(text);
		await setLocale('en');
	});

	it('takes the plain text for a count that is not a number', () => {
		expect(translate('recipes.risk_count', { count: '1' })).toBe('1 lines worth checking');
	});

	it('replaces a placeholder at every place it occurs', () => {
		expect(format('{{n}} of {{n}}', { n: 3 })).toBe('3 of 3');
	});
});

describe('setLocale', () => {
	it('installs a language as its catalogue holds it, and the built-in English again', async () => {
		await setLocale('de');
		expect(currentLocale()).toBe('de');
		expect(translate('common.cancel')).toBe(de['common.cancel']);
		expect(translate('common.cancel')).not.toBe('Cancel');
		expect(translate('settings.no_such_key')).toBe('settings.no_such_key');
		await setLocale('en');
		expect(currentLocale()).toBe('en');
		expect(translate('common.cancel')).toBe('Cancel');
	});

	it('rejects a language without a catalogue and keeps the current one', async () => {
		await setLocale('fr');
		await expect(setLocale('xx')).rejects.toThrow('xx');
		expect(currentLocale()).toBe('fr');
		await setLocale('en');
	});
});

describe('catalogues', () => {
	it('every language of the picker has a catalogue module', () => {
		const modules = import.meta.glob('./catalogues/*.ts');
		for (const { code } of LANGUAGES) expect(modules, code).toHaveProperty([`./catalogues/${code}.ts`]);
	});

	it('names keys as a namespace, a dot and a snake-case name', () => {
		for (const key of Object.keys(en)) expect(key).toMatch(/^[a-z_0-9]+\.[a-z0-9_]+(#(zero|one|two|few|many))?$/);
	});
});

describe('language picker', () => {
	it('looks up unknown codes as English', () => {
		expect(languageOf('xx').code).toBe('en');
		expect(languageOf('bg').nativeName).toBe('Български');
	});

	it.each([
		['', 'es', true],
		['espanol', 'es', true],
		['SPAN', 'es', true],
		['gree ελλ', 'el', true],
		['zh', 'zh', true],
		['german x', 'de', false]
	])('query %j on %s matches: %s', (query, code, expected) => {
		expect(languageMatches(languageOf(code), query)).toBe(expected);
	});
});
