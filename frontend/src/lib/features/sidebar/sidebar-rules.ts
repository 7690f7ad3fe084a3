// Rules of the sidebar that do not depend on the page: the panel width and its keys, where a folder
// may move to, the recent-session list, and the target of a drop.
import type { SavedSession, SessionFolder } from '$lib/api/sessions';

export const WIDTH_KEY = 'quorv-sidebar-width';
export const RECENT_KEY = 'quorv-recent-sessions';
export const MIN_WIDTH = 160;
export const MAX_WIDTH = 600;
export const DEFAULT_WIDTH = 240;
export const WIDTH_STEP = 16;
export const RECENT_LIMIT = 8;

export const clampWidth = (width: number) => Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, Math.round(width)));

/** The stored width: accepted only as a number within 160..600, else the default. */
export function readWidth(text: string | null): number {
	if (text === null || text.trim() === '') return DEFAULT_WIDTH;
	const value = Number(text);
	return Number.isFinite(value) && value >= MIN_WIDTH && value <= MAX_WIDTH ? value : DEFAULT_WIDTH;
}

/** The width after a key on the resize handle, or null for a key it does not use. */
export function widthAfterKey(width: number, key: string): number | null {
	switch (key) {
		case 'ArrowLeft':
			return clampWidth(width - WIDTH_STEP);
		case 'ArrowRight':
			return clampWidth(width + WIDTH_STEP);
		case 'Home':
			return MIN_WIDTH;
		case 'End':
			return MAX_WIDTH;
		default:
			return null;
	}
}

/** The ids of a folder's descendants (loops in the parent chain end the walk). */
export function descendantsOf(folderId: string, folders: readonly SessionFolder[]): Set<string> {
	const found = new Set<string>();
	const queue = [folderId];
	while (queue.length > 0) {
		const parent = queue.shift()!;
		for (const f of folders) {
			if (f.parent_id === parent && f.id !== folderId && !found.has(f.id)) {
				found.add(f.id);
				queue.push(f.id);
			}
		}
	}
	return found;
}

/** The folders a folder may move into: not itself, the same vault, none of its descendants. */
export function folderMoveTargets(folder: SessionFolder, folders: readonly SessionFolder[]): SessionFolder[] {
	const below = descendantsOf(folder.id, folders);
	return folders.filter(
		(f) => f.id !== folder.id && (f.vault_id ?? null) === (folder.vault_id ?? null) && !below.has(f.id)
	);
}

/** The recent list with `id` first, without duplicates, at most eight long. */
export function withRecent(list: readonly string[], id: string): string[] {
	return [id, ...list.filter((x) => x !== id)].slice(0, RECENT_LIMIT);
}

/** The sessions a drop moves: the whole selection when the dragged one is part of it. */
export function draggedSessions(draggedId: string, selected: readonly string[]): string[] {
	return selected.includes(draggedId) ? [...selected] : [draggedId];
}

/** Whether dropping onto `target` (a folder id or null for no folder) changes anything. */
export function dropChanges(ids: readonly string[], target: string | null, sessions: readonly SavedSession[]): boolean {
	return ids.some((id) => (sessions.find((s) => s.id === id)?.folder_id ?? null) !== target);
}
