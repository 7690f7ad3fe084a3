// The theme marketplace's list: registry entries, the accent-blind search and the pages of 40.

export interface ThemeEntry {
	id: string;
	name: string;
	author: string;
	version: string;
	appearance: string;
	description: string;
	url: string;
	sha256: string;
}

export const MARKET_PAGE = 40;

function fold(text: string): string {
	return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/** True when every word of the query occurs in the name, description, author or appearance. */
export function entryMatches(entry: ThemeEntry, query: string): boolean {
	const words = fold(query).split(/\s+/).filter(Boolean);
	const fields = [entry.name, entry.description, entry.author, entry.appearance].map((f) => fold(f ?? ''));
	return words.every((word) => fields.some((field) => field.includes(word)));
}

/** The search shows only when more than one page of themes exists. */
export const searchShown = (total: number) => total > MARKET_PAGE;

/** The matching entries and the part of them on screen. */
export function marketView(entries: readonly ThemeEntry[], query: string, shown: number) {
	const matching = searchShown(entries.length) ? entries.filter((e) => entryMatches(e, query)) : [...entries];
	return { matching, visible: matching.slice(0, shown), more: matching.length > shown };
}

/** Registry entries kept as the eight texts; anything else is dropped. */
export function readEntries(value: unknown): ThemeEntry[] {
	if (!Array.isArray(value)) return [];
	const keys = ['id', 'name', 'author', 'version', 'appearance', 'description', 'url', 'sha256'] as const;
	return value.flatMap((item): ThemeEntry[] => {
		if (typeof item !== 'object' || item === null) return [];
		const record = item as Record<string, unknown>;
		if (typeof record.id !== 'string' || typeof record.name !== 'string') return [];
		const entry = {} as ThemeEntry;
		for (const key of keys) entry[key] = typeof record[key] === 'string' ? (record[key] as string) : '';
		return [entry];
	});
}
