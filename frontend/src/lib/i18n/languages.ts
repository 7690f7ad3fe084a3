// The languages the picker offers, in its order, and its search rule.

export interface Language {
	code: string;
	nativeName: string;
	englishName: string;
}

export const LANGUAGES: readonly Language[] = [
	{ code: 'en', nativeName: 'English', englishName: 'English' },
	{ code: 'de', nativeName: 'Deutsch', englishName: 'German' },
	{ code: 'es', nativeName: 'Español', englishName: 'Spanish' },
	{ code: 'fr', nativeName: 'Français', englishName: 'French' },
	{ code: 'el', nativeName: 'Ελληνικά', englishName: 'Greek' },
	{ code: 'it', nativeName: 'Italiano', englishName: 'Italian' },
	{ code: 'bg', nativeName: 'Български', englishName: 'Bulgarian' },
	{ code: 'ru', nativeName: 'Русский', englishName: 'Russian' },
	{ code: 'zh', nativeName: '中文', englishName: 'Chinese' }
];

/** The language of `code`; unknown codes give the first row (English). */
export function languageOf(code: string): Language {
	return LANGUAGES.find((l) => l.code === code) ?? LANGUAGES[0];
}

function normalise(text: string): string {
	return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/** True when every word of `query` is contained in the native name, English name or code. */
export function languageMatches(language: Language, query: string): boolean {
	const words = normalise(query).split(/\s+/).filter(Boolean);
	const fields = [language.nativeName, language.englishName, language.code].map(normalise);
	return words.every((word) => fields.some((field) => field.includes(word)));
}
