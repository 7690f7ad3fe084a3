// The Redis browser's rules: the database selector, the scan loop, type colours, times to live,
// the commands each edit sends, and the console's recall list.
import type { RedisKeyEntry, RedisKeyPage, RedisPreviewValue } from '$lib/api/db';

/** The types the browser shows and edits, in the order the new-key menu offers them. */
export const KEY_KINDS = ['string', 'hash', 'list', 'set', 'zset', 'stream'] as const;
export type KeyKind = (typeof KEY_KINDS)[number];

export const TYPE_COLORS: Record<KeyKind, string> = {
	string: '#30d158',
	hash: '#0a84ff',
	list: '#ff9f0a',
	set: '#bf5af2',
	zset: '#ff375f',
	stream: '#64d2ff'
};

/** A type's colour; other types (modules, a key gone) are grey. */
export function typeColor(kind: string): string {
	return (TYPE_COLORS as Record<string, string>)[kind] ?? '#8e8e93';
}

/** The connection's default database as a number: 0 when it is not a number. */
export function defaultDatabase(value: string | null | undefined): number {
	const text = (value ?? '').trim();
	return /^\d+$/.test(text) ? Number(text) : 0;
}

export const databaseLabel = (db: number, keys: number) => `db${db} (${keys})`;

/** The selector's databases: the server's list, or only the default one with 0 keys when it failed. */
export function databaseChoices(list: [number, number][] | null, fallback: number): [number, number][] {
	if (!list) return [[fallback, 0]];
	if (list.some(([db]) => db === fallback)) return list;
	return [...list, [fallback, 0] as [number, number]].sort((a, b) => a[0] - b[0]);
}

export const SCAN_COUNT = 500;
export const SCAN_MIN_KEYS = 200;
export const SCAN_MAX_CALLS = 20;

/** A blank pattern matches every key. */
export const scanPattern = (pattern: string) => (pattern.trim() === '' ? '*' : pattern);

export interface ScanBatch {
	keys: RedisKeyEntry[];
	/** Where the next batch starts; "0" when the scan is complete. */
	cursor: string;
	calls: number;
}

/**
 * One load of the key list: SCAN pages from `cursor` (COUNT 500), following the cursor until it is
 * "0", at least 200 keys were collected, or 20 calls were made.
 */
export async function scanBatch(page: (cursor: string) => Promise<RedisKeyPage>, cursor = '0'): Promise<ScanBatch> {
	const keys: RedisKeyEntry[] = [];
	let calls = 0;
	do {
		const answer = await page(cursor);
		calls++;
		keys.push(...answer.keys);
		cursor = answer.cursor;
	} while (cursor !== '0' && keys.length < SCAN_MIN_KEYS && calls < SCAN_MAX_CALLS);
	return { keys, cursor, calls };
}

/** Adds a batch to the list, a key seen twice (SCAN may repeat keys) kept once at its first place. */
export function mergeKeys(list: readonly RedisKeyEntry[], more: readonly RedisKeyEntry[]): RedisKeyEntry[] {
	const seen = new Set(list.map((entry) => entry.key));
	const out = [...list];
	for (const entry of more) {
		if (seen.has(entry.key)) continue;
		seen.add(entry.key);
		out.push(entry);
	}
	return out;
}

/** A time to live in whole seconds, rounded up; null when the key does not expire. */
export function ttlSeconds(ms: number | null): number | null {
	return ms === null ? null : Math.ceil(ms / 1000);
}

/** The key view's TTL field: whole seconds, empty when there is none. */
export function ttlField(ms: number | null): string {
	const s = ttlSeconds(ms);
	return s === null ? '' : String(s);
}

/** The key list's TTL: seconds below a minute, then whole minutes, hours and days. */
export function ttlShort(ms: number | null): string {
	const s = ttlSeconds(ms);
	if (s === null) return '';
	if (s < 60) return `${s}s`;
	if (s < 3600) return `${Math.floor(s / 60)}m`;
	if (s < 86400) return `${Math.floor(s / 3600)}h`;
	return `${Math.floor(s / 86400)}d`;
}

/** Setting the TTL: EXPIRE with a positive whole number of seconds, else PERSIST. */
export function ttlArgs(key: string, text: string): string[] {
	const value = text.trim();
	return /^\d+$/.test(value) && Number(value) > 0 ? ['EXPIRE', key, value] : ['PERSIST', key];
}

export const saveStringArgs = (key: string, value: string) => ['SET', key, value, 'KEEPTTL'];

/** What a new member of a collection (or a new key's first one) needs: a field or score, and a value. */
export interface Member {
	/** The hash field, the zset score, the stream field; unused for lists and sets. */
	field: string;
	value: string;
}

/** The command that adds a member to a key of that type (a string is set whole). */
export function addMemberArgs(kind: KeyKind, key: string, member: Member): string[] {
	switch (kind) {
		case 'string':
			return ['SET', key, member.value];
		case 'hash':
			return ['HSET', key, member.field, member.value];
		case 'list':
			return ['RPUSH', key, member.value];
		case 'set':
			return ['SADD', key, member.value];
		case 'zset':
			return ['ZADD', key, member.field.trim() === '' ? '0' : member.field.trim(), member.value];
		case 'stream':
			return ['XADD', key, '*', member.field.trim() === '' ? 'field' : member.field, member.value];
	}
}

/** The kind of a previewed value when the browser edits it; null for the rest. */
export function editableKind(value: RedisPreviewValue): KeyKind | null {
	return (KEY_KINDS as readonly string[]).includes(value.kind) ? (value.kind as KeyKind) : null;
}

/** A score as shown; one that is not finite comes as null and shows as "inf". */
export const scoreText = (score: number | null) => (score === null ? 'inf' : String(score));

/** The question of a "confirm" answer: the reason, a blank line, and the run-anyway question. */
export const confirmQuestion = (reason: string, runAnyway: string) => `${reason}.\n\n${runAnyway}?`;

export const CONSOLE_HISTORY = 100;

/** The console's recall list after running `line`: distinct lines, the newest last, at most 100. */
export function remember(history: readonly string[], line: string): string[] {
	const text = line.trim();
	if (text === '') return [...history];
	return [...history.filter((l) => l !== text), text].slice(-CONSOLE_HISTORY);
}

/**
 * Recall with the arrow keys: `at` is the position in the list (history.length: the fresh line);
 * up goes to older lines, down to newer ones and then back to the fresh line. Answers the new
 * position and the text to show (null: the fresh line, whatever was typed).
 */
export function recall(
	history: readonly string[],
	at: number,
	direction: 'up' | 'down'
): { at: number; text: string | null } {
	const next = direction === 'up' ? Math.max(0, at - 1) : Math.min(history.length, at + 1);
	if (history.length === 0) return { at: 0, text: null };
	return { at: next, text: next >= history.length ? null : history[next] };
}

/** The hex digits of a text's UTF-8 bytes. */
export function utf8Hex(text: string): string {
	return Array.from(new TextEncoder().encode(text), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/**
 * The arguments of a command as they go: as text, or, when one of them is a listed key that is not
 * UTF-8 (`keyBytes`: its hex digits by its shown text), all of them as hex digits with that key's bytes.
 */
export function commandArgs(args: string[], keyBytes: ReadonlyMap<string, string>): string[] | { argBytes: string[] } {
	if (!args.some((arg) => keyBytes.has(arg))) return args;
	return { argBytes: args.map((arg) => keyBytes.get(arg) ?? utf8Hex(arg)) };
}
