// The rules a catalogue's texts are held to, shared by the catalogue tests: placeholders, the names
// no language translates, the script each language writes in, and the keys as the raw file spells them.
import names from './names.json';
import { nameRules, PLACEHOLDER } from './name-rules.js';

/** The placeholder names of `text`, sorted, once per occurrence. */
export function placeholders(text: string): string[] {
	return [...text.matchAll(PLACEHOLDER)].map((m) => m[1]).sort();
}

/** A "{{" or "}}" that is not part of a well-formed placeholder. */
export function hasBrokenPlaceholder(text: string): boolean {
	return /\{\{|\}\}/.test(text.replace(PLACEHOLDER, ''));
}

/** `text` without its placeholders and the names of names.json; and whether a letter is left then. */
export const { withoutNames, hasOwnWords } = nameRules(names);

/** The script each language other than the Latin ones writes in. */
export const SCRIPTS: Record<string, { name: string; letter: RegExp }> = {
	el: { name: 'Greek', letter: /\p{Script=Greek}/u },
	bg: { name: 'Cyrillic', letter: /\p{Script=Cyrillic}/u },
	ru: { name: 'Cyrillic', letter: /\p{Script=Cyrillic}/u },
	zh: { name: 'Han', letter: /\p{Script=Han}/u }
};

/** The keys of a flat JSON object in the order its raw text writes them, repeats included (a
 * parser keeps only the last of a repeated key). */
export function rawKeys(text: string): string[] {
	const tokens = text.match(/"(?:[^"\\]|\\.)*"|[{}[\],:]|[^\s{}[\],:"]+/g) ?? [];
	const keys: string[] = [];
	let depth = 0;
	tokens.forEach((token, i) => {
		if (token === '{' || token === '[') depth += 1;
		else if (token === '}' || token === ']') depth -= 1;
		else if (depth === 1 && token.startsWith('"') && tokens[i + 1] === ':') keys.push(JSON.parse(token));
	});
	return keys;
}
