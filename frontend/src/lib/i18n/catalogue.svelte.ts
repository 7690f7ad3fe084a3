// The active message catalogue and the two operations on it: translate a key, switch the language
// (telling the screens that keep texts of their own, such as default tab titles, what the previous
// language said).
// English is built in and active from the first render; the other languages load on demand, each a
// chunk of its own, assembled from the shared texts and each area's (`catalogues/`). Every
// catalogue holds the English key set; a key one lacks shows as the key.
// A text that counts something may have forms for the plural categories of its language beside it,
// keyed "<key>#<category>" (`pluralKey`); the plain key holds the form for every other number.
import en from './catalogues/en';

export type Catalogue = Record<string, string>;
type CatalogueModule = { default?: Catalogue } & Catalogue;

const english: Catalogue = en;
const loaders = import.meta.glob<CatalogueModule>([
	'./catalogues/*.ts',
	'!./catalogues/en.ts',
	'!./catalogues/assemble.ts'
]);

let active = $state.raw<Catalogue>(english);
let activeCode = $state('en');

/** Fills `{{name}}` placeholders; placeholders without a value stay, unused values are ignored. */
export function format(text: string, values?: Record<string, unknown>): string {
	if (!values) return text;
	let out = text;
	for (const [name, value] of Object.entries(values)) {
		out = out.split(`{{${name}}}`).join(String(value));
	}
	return out;
}

const pluralRules = new Map<string, Intl.PluralRules>();

/** The plural category of `count` in the language `code` ("one", "few", "many", "other", ...). */
export function pluralCategory(code: string, count: number): Intl.LDMLPluralRule {
	let rules = pluralRules.get(code);
	if (!rules) {
		rules = new Intl.PluralRules(code);
		pluralRules.set(code, rules);
	}
	return rules.select(count);
}

/** The key of the form of `key` for the plural category `category`. */
export function pluralKey(key: string, category: string): string {
	return `${key}#${category}`;
}

/** The number a text counts: its `count` value, else its `n` value. */
function countOf(values?: Record<string, unknown>): number | undefined {
	const value = values?.count ?? values?.n;
	return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** The text of `key` in the active catalogue, in the form for the number it counts where the
 * catalogue has one, or the key itself when it has none. */
export function translate(key: string, values?: Record<string, unknown>): string {
	const count = countOf(values);
	const form = count === undefined ? undefined : active[pluralKey(key, pluralCategory(activeCode, count))];
	const text = form ?? active[key];
	return text === undefined ? key : format(text, values);
}

export const t = translate;

/** The code of the language whose catalogue is installed. */
export function currentLocale(): string {
	return activeCode;
}

/** Told after each switch, with how the previous language translated a key. */
export type LocaleSwitchListener = (previous: (key: string) => string) => void;
const switchListeners = new Set<LocaleSwitchListener>();

/** Calls `listener` after every language switch; returns the function that stops it. */
export function onLocaleSwitch(listener: LocaleSwitchListener): () => void {
	switchListeners.add(listener);
	return () => switchListeners.delete(listener);
}

function install(catalogue: Catalogue, code: string): void {
	const before = active;
	active = catalogue;
	activeCode = code;
	if (before === catalogue) return;
	const previous = (key: string) => before[key] ?? key;
	for (const listener of switchListeners) listener(previous);
}

/** Installs the catalogue of `code`; rejects (keeping the current one) when there is none. */
export async function setLocale(code: string): Promise<void> {
	if (code === 'en') {
		install(english, 'en');
		return;
	}
	const load = loaders[`./catalogues/${code}.ts`];
	if (!load) throw new Error(`There is no catalogue for the language "${code}".`);
	const module = await load();
	install((module.default ?? module) as Catalogue, code);
}
