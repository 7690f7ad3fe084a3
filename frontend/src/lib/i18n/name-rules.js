// How the catalogue checks read a text: without its `{{name}}` placeholders and without the
// product, protocol, tool and key names no language translates. Plain JavaScript, so that the
// catalogue tests and the browser checks (which Node runs as they are) share one reading.

/** A placeholder, its name captured. */
export const PLACEHOLDER = /\{\{\s*(\w+)\s*\}\}/g;

/** @param {string} s */
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * The readings of texts against the untranslated `names`.
 * @param {readonly string[]} names
 * @returns {{ withoutNames: (text: string) => string, hasOwnWords: (text: string) => boolean }}
 */
export function nameRules(names) {
	// Longest first, so that "SQL Server" goes before a shorter name inside it.
	const pattern = new RegExp(
		`(?<![\\p{L}\\p{N}_])(?:${[...names]
			.sort((a, b) => b.length - a.length)
			.map(escape)
			.join('|')})(?![\\p{L}\\p{N}_])`,
		'gu'
	);
	/** @param {string} text */
	const withoutNames = (text) => text.replace(PLACEHOLDER, ' ').replace(pattern, ' ');
	return { withoutNames, hasOwnWords: (text) => /\p{L}/u.test(withoutNames(text)) };
}
