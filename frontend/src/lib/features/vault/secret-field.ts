// Which field a secret value is edited in. Keys, certificates and notes span lines, and so does any
// value holding a line break: those get a multi-line field that keeps the text as it was pasted (a
// single-line field would drop or join its lines).
import { categoryOfStored } from '$lib/stores/vault.svelte';
import { SESSION_CATEGORIES } from './session-record';

const MULTI_LINE_CATEGORIES = ['ssh_key', 'certificate', 'note'];

export const hasLineBreak = (text: string) => /[\r\n]/.test(text);

/** Whether a value of `category` (a form category or a stored category text) is edited over several lines. */
export function usesMultiline(category: string, value: string): boolean {
	return (
		MULTI_LINE_CATEGORIES.includes(categoryOfStored(category)) ||
		SESSION_CATEGORIES.includes(category) ||
		hasLineBreak(value)
	);
}

/** The value after `pasted` replaces the selection `start`..`end` of `value`, byte for byte. */
export function pasteInto(value: string, start: number | null, end: number | null, pasted: string): string {
	const from = Math.max(0, Math.min(start ?? value.length, value.length));
	const to = Math.max(from, Math.min(end ?? from, value.length));
	return value.slice(0, from) + pasted + value.slice(to);
}
