// The query history of one connection, kept in local storage: newest first, one entry per SQL
// text, at most 200 entries.

export interface HistoryEntry {
	sql: string;
	at: number;
	ms: number;
	ok: boolean;
	database: string;
}

export const HISTORY_LIMIT = 200;
const PREFIX = 'quorv-db-history-';

export function historyKey(connectionId: string): string {
	return PREFIX + connectionId;
}

/** The list with `entry` on top: an older entry of the same SQL goes, and the oldest past the limit. */
export function addEntry(list: readonly HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
	return [entry, ...list.filter((old) => old.sql !== entry.sql)].slice(0, HISTORY_LIMIT);
}

function isEntry(value: unknown): value is HistoryEntry {
	const v = value as HistoryEntry;
	return typeof v === 'object' && v !== null && typeof v.sql === 'string' && typeof v.at === 'number';
}

export function loadHistory(storage: Pick<Storage, 'getItem'>, connectionId: string): HistoryEntry[] {
	try {
		const parsed: unknown = JSON.parse(storage.getItem(historyKey(connectionId)) ?? '[]');
		return Array.isArray(parsed) ? parsed.filter(isEntry).slice(0, HISTORY_LIMIT) : [];
	} catch {
		return [];
	}
}

export function saveHistory(storage: Pick<Storage, 'setItem'>, connectionId: string, list: readonly HistoryEntry[]) {
	try {
		storage.setItem(historyKey(connectionId), JSON.stringify(list));
	} catch {
		// A full storage keeps the list of this run only.
	}
}

export type Age = { key: 'db.just_now' } | { key: 'db.min_ago' | 'db.h_ago'; n: number } | { date: number };

/** How long ago `at` was, as the history list says it. */
export function ageOf(at: number, now: number): Age {
	const seconds = (now - at) / 1000;
	if (seconds < 60) return { key: 'db.just_now' };
	if (seconds < 3600) return { key: 'db.min_ago', n: Math.floor(seconds / 60) };
	if (seconds < 86_400) return { key: 'db.h_ago', n: Math.floor(seconds / 3600) };
	return { date: at };
}
