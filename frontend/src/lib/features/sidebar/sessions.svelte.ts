// The saved sessions and folders the sidebar shows, the vault filter and the folded folders; both
// choices are kept in the browser's storage.
import * as api from '$lib/api/sessions';
import type { SavedSession, SessionFolder, StoredSession } from '$lib/api/sessions';
import type { VaultFilter } from './session-tree';
import { RECENT_KEY, withRecent } from './sidebar-rules';
import { askForMasterPasswordOnce } from '$lib/features/vault/nudges.svelte';
import { vault } from '$lib/stores/vault.svelte';
import { handOff, offerAction, sayUnavailable } from '$lib/features/workspace/unavailable';

export const FILTER_KEY = 'quorv-vault-filter';
export const FOLDED_KEY = 'collapsedFolders';
export const SESSIONS_CHANGED = 'quorv:sessions-changed';
/** Window events that hand a saved session to the connect flow and the session editor. */
export const CONNECT_SESSION = 'quorv:connect-session';
export const EDIT_SESSION = 'quorv:edit-session';
/** Window event that opens quick connect, with the address parts it starts with (detail). */
export const QUICK_CONNECT = 'quorv:quick-connect';

function readJson<T>(key: string, fallback: T): T {
	try {
		const text = localStorage.getItem(key);
		return text === null ? fallback : (JSON.parse(text) as T);
	} catch {
		return fallback;
	}
}

function writeJson(key: string, value: unknown): void {
	try {
		localStorage.setItem(key, JSON.stringify(value));
	} catch {
		// Storage may be full or switched off; the choice then lasts for this page only.
	}
}

/** A stored filter: "all", null or a vault id; anything else reads as "all". */
export function readFilter(): VaultFilter {
	const value = readJson<unknown>(FILTER_KEY, 'all');
	return value === null || typeof value === 'string' ? value : 'all';
}

class SessionListStore {
	sessions = $state<SavedSession[]>([]);
	folders = $state<SessionFolder[]>([]);
	loaded = $state(false);
	filter = $state<VaultFilter>('all');
	folded = $state<string[]>([]);
	recent = $state<string[]>([]);
}

export const sessionList = new SessionListStore();

export function loadSidebarChoices(): void {
	sessionList.filter = readFilter();
	const folded = readJson<unknown>(FOLDED_KEY, []);
	sessionList.folded = Array.isArray(folded) ? folded.filter((id): id is string => typeof id === 'string') : [];
	const recent = readJson<unknown>(RECENT_KEY, []);
	sessionList.recent = Array.isArray(recent)
		? recent.filter((id): id is string => typeof id === 'string').slice(0, 8)
		: [];
}

/** Puts a session first in the recent list (kept at once; storage failures are ignored). */
export function noteRecent(sessionId: string): void {
	sessionList.recent = withRecent(sessionList.recent, sessionId);
	writeJson(RECENT_KEY, sessionList.recent);
}

export function forgetRecent(sessionId: string): void {
	if (!sessionList.recent.includes(sessionId)) return;
	sessionList.recent = sessionList.recent.filter((id) => id !== sessionId);
	writeJson(RECENT_KEY, sessionList.recent);
}

/** Hands a session to the connect flow and records it as recent; says so when there is no such flow yet. */
export function connectSession(sessionId: string): void {
	noteRecent(sessionId);
	if (!handOff(window, CONNECT_SESSION, { sessionId })) sayUnavailable('connect_session');
}

/** Opens quick connect with the parts of a typed address; says so when there is none yet. */
export function quickConnectTo(target: { host: string; username: string | null; port: number | null } | null): void {
	if (!target || !handOff(window, QUICK_CONNECT, target)) offerAction('quickConnect');
}

/** Hands a session to the session editor; says so when there is none yet. */
export function editSession(sessionId: string): void {
	if (!handOff(window, EDIT_SESSION, { sessionId })) sayUnavailable('edit_session');
}

export function setFilter(filter: VaultFilter): void {
	sessionList.filter = filter;
	writeJson(FILTER_KEY, filter);
}

/** Falls back to "all" when the filtered vault is no longer known. */
export function pruneFilter(knownVaultIds: readonly string[]): void {
	const filter = sessionList.filter;
	if (filter !== 'all' && filter !== null && !knownVaultIds.includes(filter)) setFilter('all');
}

export function toggleFolded(folderId: string): void {
	const next = sessionList.folded.includes(folderId)
		? sessionList.folded.filter((id) => id !== folderId)
		: [...sessionList.folded, folderId];
	sessionList.folded = next;
	writeJson(FOLDED_KEY, next);
}

export function unfold(folderId: string): void {
	if (sessionList.folded.includes(folderId)) toggleFolded(folderId);
}

// The back end leaves out empty optional fields; the list treats a missing one as null.
export const normaliseSession = (s: StoredSession | SavedSession): SavedSession => ({
	...s,
	folder_id: s.folder_id ?? null,
	vault_id: s.vault_id ?? null,
	tags: s.tags ?? []
});
export const normaliseFolder = (f: Omit<SessionFolder, 'vault_id'> & { vault_id?: string | null }): SessionFolder => ({
	...f,
	parent_id: f.parent_id ?? null,
	vault_id: f.vault_id ?? null
});

/** Tells the Sessions section that sessions or folders changed somewhere else (another screen, a vault). */
export function sessionsChanged(): void {
	window.dispatchEvent(new CustomEvent(SESSIONS_CHANGED));
}

/**
 * Runs `load` one call at a time. A request while a load runs asks for one more load after it
 * (requests meanwhile share it), so what the last change wrote is always read, and an earlier,
 * slower answer never replaces a later one.
 */
export function serialReloader(load: () => Promise<unknown>): () => Promise<void> {
	let running: Promise<void> | null = null;
	let again = false;
	const run = async () => {
		try {
			do {
				again = false;
				await load();
			} while (again);
		} finally {
			running = null;
		}
	};
	return () => {
		if (running) {
			again = true;
			return running;
		}
		running = run();
		return running;
	};
}

/** Reads sessions and folders again (see serialReloader); on failure the list keeps what it had. */
export const loadSessions = serialReloader(readSessions);

async function readSessions(): Promise<boolean> {
	try {
		const [sessions, folders] = await Promise.all([api.sessionList(), api.sessionListFolders()]);
		sessionList.sessions = sessions.map(normaliseSession);
		sessionList.folders = folders.map(normaliseFolder);
		sessionList.loaded = true;
		// Only an open identity can say whether it has a master password.
		if (vault.hasIdentity && !vault.locked) void askForMasterPasswordOnce();
		return true;
	} catch (error) {
		console.warn('Failed to load sessions:', error);
		return false;
	}
}

/** Deletes a folder, keeping what it held: sub-folders and sessions move to its parent first. */
export async function deleteFolderKeepingContent(folder: SessionFolder): Promise<void> {
	const parent = folder.parent_id;
	const childFolders = sessionList.folders.filter((f) => f.parent_id === folder.id);
	const sessionIds = sessionList.sessions.filter((s) => s.folder_id === folder.id).map((s) => s.id);
	const moved: SessionFolder[] = [];
	let sessionsMoved = false;
	try {
		for (const child of childFolders) {
			await api.sessionUpdateFolderParent(child.id, parent);
			moved.push(child);
		}
		if (sessionIds.length > 0) {
			await api.sessionMoveToFolder(sessionIds, parent);
			sessionsMoved = true;
		}
		await api.sessionDeleteFolder(folder.id);
	} catch (error) {
		if (sessionsMoved) await api.sessionMoveToFolder(sessionIds, folder.id).catch(() => {});
		for (const child of moved.reverse()) await api.sessionUpdateFolderParent(child.id, folder.id).catch(() => {});
		throw error;
	} finally {
		await loadSessions();
	}
}
