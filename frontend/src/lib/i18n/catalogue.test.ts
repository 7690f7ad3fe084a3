import { describe, expect, it } from 'vitest';
import { currentLocale, format, setLocale, translate } from './catalogue.svelte';
import en from './locales/en.json';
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

	it('replaces a placeholder at every place it occurs', () => {
		expect(format('{{n}} of {{n}}', { n: 3 })).toBe('3 of 3');
	});
});

describe('setLocale', () => {
	it('falls back to English for keys a language does not hold yet, and back to the built-in English', async () => {
		await setLocale('de');
		expect(currentLocale()).toBe('de');
		expect(translate('common.cancel')).toBe('Cancel');
		await setLocale('en');
		expect(currentLocale()).toBe('en');
		expect(translate('app.name')).toBe('Quorv');
	});

	it('rejects a language without a catalogue and keeps the current one', async () => {
		await setLocale('fr');
		await expect(setLocale('xx')).rejects.toThrow('xx');
		expect(currentLocale()).toBe('fr');
		await setLocale('en');
	});
});

describe('catalogues', () => {
	it('every language has a catalogue module whose keys are a subset of English', async () => {
		const modules = import.meta.glob<Record<string, string>>('./locales/*.json', { eager: true, import: 'default' });
		for (const { code } of LANGUAGES) {
			const catalogue = modules[`./locales/${code}.json`];
			expect(catalogue, code).toBeDefined();
			for (const key of Object.keys(catalogue)) expect(en, `${code}: ${key}`).toHaveProperty([key]);
		}
	});

	it('names keys as a namespace, a dot and a snake-case name', () => {
		for (const key of Object.keys(en)) expect(key).toMatch(/^[a-z_0-9]+\.[a-z0-9_]+$/);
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
