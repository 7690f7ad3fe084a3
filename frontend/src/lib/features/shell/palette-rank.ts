// Ranking of the command palette's items against the typed query.

export interface PaletteItem {
	id: string;
	group: string;
	label: string;
	detail?: string;
	keywords?: string;
	hint?: string;
	run: () => void;
}

const WORD_BOUNDARY = /[\s\-_.@/]/;
const MAX_RESULTS = 50;

function isSubsequence(query: string, text: string): boolean {
	let at = 0;
	for (const ch of text) if (ch === query[at]) at += 1;
	return at === query.length;
}

/** The score of one text for a trimmed, lower-cased query; -1 when it does not match. */
export function scoreText(query: string, text: string | undefined): number {
	if (text === undefined) return -1;
	const lower = text.toLowerCase();
	const p = lower.indexOf(query);
	if (p === 0) return 300;
	if (p > 0) return WORD_BOUNDARY.test(lower[p - 1]) ? 250 : 200 - Math.min(p, 100);
	return isSubsequence(query, lower) ? 50 : -1;
}

export function scoreItem(query: string, item: PaletteItem): number {
	const label = scoreText(query, item.label);
	const detail = item.detail === undefined ? -1 : scoreText(query, item.detail) - 20;
	const keywords = item.keywords === undefined ? -1 : scoreText(query, item.keywords) - 30;
	return Math.max(label, detail, keywords);
}

/** The rows shown for `query`: matching items by score (stable), at most 50. */
export function rankItems(query: string, items: readonly PaletteItem[]): PaletteItem[] {
	const q = query.trim().toLowerCase();
	if (q === '') return [...items];
	return items
		.map((item, order) => ({ item, order, score: scoreItem(q, item) }))
		.filter((entry) => entry.score >= 0)
		.sort((a, b) => b.score - a.score || a.order - b.order)
		.slice(0, MAX_RESULTS)
		.map((entry) => entry.item);
}
