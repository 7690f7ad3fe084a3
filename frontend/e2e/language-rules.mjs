// What the language checks know about the catalogues: the nine catalogues as the source holds them,
// the picker's languages, the texts each language keeps equal to English, the names no language
// translates, and the two judgements on a visible text (a raw key; English left over).
import { readFileSync } from 'node:fs';
import { readCatalogue } from '../src/lib/i18n/catalogue-files.js';
import { nameRules } from '../src/lib/i18n/name-rules.js';

const i18n = new URL('../src/lib/i18n/', import.meta.url);
const read = (path) => readFileSync(new URL(path, i18n), 'utf8');

/** The picker's languages in its order: { code, nativeName }. */
export const LANGUAGES = [...read('languages.ts').matchAll(/code: '(\w+)', nativeName: '([^']+)'/g)].map(
	([, code, nativeName]) => ({ code, nativeName })
);
export const CATALOGUES = Object.fromEntries(LANGUAGES.map(({ code }) => [code, readCatalogue(code)]));
const IDENTICAL = JSON.parse(read('IDENTICAL.json'));
const NAMES = JSON.parse(read('names.json'));

const en = CATALOGUES.en;
const namespaces = new Set(Object.keys(en).map((key) => key.split('.')[0]));
const { hasOwnWords } = nameRules(NAMES);

/** The keys of each text, per language. */
const keysByText = (catalogue) => {
	const map = new Map();
	for (const [key, text] of Object.entries(catalogue)) map.set(text, [...(map.get(text) ?? []), key]);
	return map;
};
const BY_TEXT = Object.fromEntries(Object.entries(CATALOGUES).map(([code, c]) => [code, keysByText(c)]));

/** Whether `text` is a catalogue key shown as it is (a gap in the catalogue). */
export function isRawKey(text) {
	return text in en || (/^[a-z][a-z0-9_]*\.[a-z0-9_]+$/.test(text) && namespaces.has(text.split('.')[0]));
}

/** The English keys whose text `text` is, when it shows in `code` without being that language's own
 * text: the language writes it for no key, or only for keys whose English is the same and that it
 * does not list as identical. An empty list when the text is fine. */
export function englishLeft(code, text) {
	if (code === 'en' || !hasOwnWords(text)) return [];
	const english = BY_TEXT.en.get(text) ?? [];
	if (english.length === 0) return [];
	const own = BY_TEXT[code].get(text) ?? [];
	const allowed = own.some((key) => en[key] !== text || key in (IDENTICAL[code] ?? {}));
	return allowed ? [] : english;
}
