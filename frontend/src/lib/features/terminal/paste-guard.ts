// The guard of multi-line pastes: which pasted texts wait for the user's confirmation.

/** Lines of a pasted text: split on CR LF, CR or LF; an empty text has none. */
export function countLines(text: string): number {
	return text === '' ? 0 : text.split(/\r\n|\r|\n/).length;
}

/** The line count from which the guard asks: the setting rounded down, at least 2 (2 when unusable). */
export function pasteThreshold(setting: unknown): number {
	if (typeof setting !== 'number' || !Number.isFinite(setting)) return 2;
	return Math.max(2, Math.floor(setting));
}

export type PasteDecision = 'ignore' | 'paste' | 'ask';

/** What a paste of `text` does under the settings `warn` and `threshold`. */
export function pasteDecision(text: string, warn: boolean, threshold: unknown): PasteDecision {
	if (text === '') return 'ignore';
	return warn && countLines(text) >= pasteThreshold(threshold) ? 'ask' : 'paste';
}
