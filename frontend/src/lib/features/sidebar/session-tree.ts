// The saved-session list as the Sessions section shows it: vault filter, search (text or /regex/),
// the quick-connect address in the search field, and the folder tree with its counts.
import type { SavedSession, SessionFolder } from '$lib/api/sessions';

/** "all", null (sessions without a vault, this device only) or a vault id. */
export type VaultFilter = 'all' | null | string;

const DEFAULT_PORTS: Record<string, number> = { ssh: 22, rdp: 3389, vnc: 5900 };

/** "user@host", with ":port" when the port is not the kind's default; "host" alone without a user. */
export function sessionAddress(session: Pick<SavedSession, 'host' | 'port' | 'username' | 'kind'>): string {
	const kind = session.kind ?? 'ssh';
	const port = DEFAULT_PORTS[kind] !== undefined && session.port !== DEFAULT_PORTS[kind] ? `:${session.port}` : '';
	return session.username ? `${session.username}@${session.host}${port}` : `${session.host}${port}`;
}

export function matchesVaultFilter(item: { vault_id: string | null }, filter: VaultFilter): boolean {
	if (filter === 'all') return true;
	if (filter === null) return !item.vault_id;
	return item.vault_id === filter;
}

/** A search: a predicate over sessions, or the error text of an invalid pattern. */
export type Search = { active: boolean; test: (session: SavedSession) => boolean; error: string | null };

export function parseSearch(text: string): Search {
	const query = text.trim();
	if (query === '') return { active: false, test: () => true, error: null };
	const regex = /^\/(.+)\/([a-z]*)$/.exec(query);
	if (regex) {
		let pattern: RegExp;
		try {
			const flags = (regex[2] || 'i').replace(/[gy]/g, '');
			pattern = new RegExp(regex[1], flags);
		} catch (error) {
			return { active: true, test: () => false, error: error instanceof Error ? error.message : String(error) };
		}
		return {
			active: true,
			error: null,
			test: (s) =>
				[s.name, s.host, s.username, `${s.username}@${s.host}:${s.port}`, ...(s.tags ?? [])].some((field) =>
					pattern.test(field ?? '')
				)
		};
	}
	const needle = query.toLowerCase();
	return {
		active: true,
		error: null,
		test: (s) =>
			[s.name, s.host, s.username, ...(s.tags ?? [])].some((field) => (field ?? '').toLowerCase().includes(needle))
	};
}

export interface QuickTarget {
	host: string;
	username: string | null;
	port: number | null;
}

/** The search text read as an address to connect to, or null when it does not look like one. */
export function quickConnectTarget(text: string): QuickTarget | null {
	const value = text.trim();
	if (value === '' || /\s/.test(value)) return null;
	let rest = value;
	let username: string | null = null;
	const at = rest.lastIndexOf('@');
	if (at > 0) {
		username = rest.slice(0, at);
		rest = rest.slice(at + 1);
	} else if (at === 0) return null;
	let port: number | null = null;
	const portMatch = /:(\d{1,5})$/.exec(rest);
	if (portMatch) {
		port = Number(portMatch[1]);
		rest = rest.slice(0, -portMatch[0].length);
	}
	if (!/^[A-Za-z0-9][A-Za-z0-9.-]*$/.test(rest)) return null;
	const dottedQuad = /^\d{1,3}(\.\d{1,3}){3}$/.test(rest);
	const domain = /\.[A-Za-z]{2,}$/.test(rest);
	if (username === null && port === null && !dottedQuad && !domain) return null;
	return { host: rest, username, port };
}

export type TreeRow =
	| { type: 'folder'; folder: SessionFolder; depth: number; count: number; path: string; folded: boolean }
	| { type: 'session'; session: SavedSession; depth: number };

export interface TreeOptions {
	filter: VaultFilter;
	search: Search;
	folded: ReadonlySet<string>;
}

export interface SessionTree {
	rows: TreeRow[];
	ungrouped: SavedSession[];
	/** Sessions in display order, skipping folded folders unless searching. */
	visible: SavedSession[];
	matches: number;
}

/** Parent of each folder, with loops and missing parents put at the root. */
export function folderParents(folders: readonly SessionFolder[]): Map<string, string | null> {
	const byId = new Map(folders.map((f) => [f.id, f]));
	const parents = new Map<string, string | null>();
	for (const folder of folders) {
		let parent = folder.parent_id && byId.has(folder.parent_id) ? folder.parent_id : null;
		const seen = new Set([folder.id]);
		let walk = parent;
		while (walk) {
			if (seen.has(walk)) {
				parent = null;
				break;
			}
			seen.add(walk);
			const next = byId.get(walk)?.parent_id ?? null;
			walk = next && byId.has(next) ? next : null;
		}
		parents.set(folder.id, parent);
	}
	return parents;
}

/** The names from the root down to `id`, joined with " / ". */
export function folderPath(id: string, folders: readonly SessionFolder[], parents = folderParents(folders)): string {
	const byId = new Map(folders.map((f) => [f.id, f]));
	const names: string[] = [];
	for (let at: string | null = id; at; at = parents.get(at) ?? null) names.unshift(byId.get(at)?.name ?? '');
	return names.join(' / ');
}

const byName = <T extends { name: string }>(a: T, b: T) =>
	a.name.localeCompare(b.name, undefined, { sensitivity: 'base' });

export function buildTree(
	sessions: readonly SavedSession[],
	folders: readonly SessionFolder[],
	options: TreeOptions
): SessionTree {
	const parents = folderParents(folders);
	const folderIds = new Set(folders.map((f) => f.id));
	const shown = sessions.filter((s) => matchesVaultFilter(s, options.filter) && options.search.test(s));
	const children = new Map<string | null, SessionFolder[]>();
	for (const folder of folders) {
		const parent = parents.get(folder.id) ?? null;
		children.set(parent, [...(children.get(parent) ?? []), folder]);
	}
	const inFolder = new Map<string, SavedSession[]>();
	const ungrouped: SavedSession[] = [];
	for (const session of shown) {
		if (session.folder_id && folderIds.has(session.folder_id)) {
			inFolder.set(session.folder_id, [...(inFolder.get(session.folder_id) ?? []), session]);
		} else ungrouped.push(session);
	}
	const totals = new Map<string, number>();
	const total = (id: string): number => {
		if (!totals.has(id)) {
			totals.set(id, 0);
			const sum =
				(inFolder.get(id)?.length ?? 0) + (children.get(id) ?? []).reduce((n, child) => n + total(child.id), 0);
			totals.set(id, sum);
		}
		return totals.get(id)!;
	};
	// Without a search every folder of the filter shows, empty ones too (a folder just made holds nothing).
	const showEmpty = !options.search.active;
	const rows: TreeRow[] = [];
	const visible: SavedSession[] = [];
	const walk = (parent: string | null, depth: number, hidden: boolean) => {
		for (const folder of [...(children.get(parent) ?? [])].sort(byName)) {
			const count = total(folder.id);
			if (count === 0 && !(showEmpty && matchesVaultFilter(folder, options.filter))) continue;
			const folded = options.folded.has(folder.id) && !options.search.active;
			if (!hidden)
				rows.push({ type: 'folder', folder, depth, count, path: folderPath(folder.id, folders, parents), folded });
			walk(folder.id, depth + 1, hidden || folded);
			for (const session of [...(inFolder.get(folder.id) ?? [])].sort(byName)) {
				if (hidden || folded) continue;
				rows.push({ type: 'session', session, depth: depth + 1 });
				visible.push(session);
			}
		}
	};
	walk(null, 0, false);
	ungrouped.sort(byName);
	visible.push(...ungrouped);
	return { rows, ungrouped, visible, matches: shown.length };
}

/** Folder header indentation in px. */
export const folderIndent = (depth: number) => 6 + Math.min(depth, 8) * 14;
/** Session row indentation in px. */
export const sessionIndent = (depth: number) => Math.min(depth, 8) * 14;

/** The sessions between the anchor and `id` in display order (both included). */
export function rangeBetween(visible: readonly SavedSession[], anchor: string | null, id: string): string[] {
	const to = visible.findIndex((s) => s.id === id);
	const from = anchor ? visible.findIndex((s) => s.id === anchor) : -1;
	if (to < 0) return [];
	if (from < 0) return [id];
	const [lo, hi] = from < to ? [from, to] : [to, from];
	return visible.slice(lo, hi + 1).map((s) => s.id);
}

/** A width stored as text: accepted only within 160..600, else 240. */
export function storedSidebarWidth(text: string | null): number {
	const value = Number(text);
	return text !== null && Number.isFinite(value) && value >= 160 && value <= 600 ? value : 240;
}
