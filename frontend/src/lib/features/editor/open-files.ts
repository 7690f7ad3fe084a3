// The open files of the editor window: keyed by connection and path, each with its text as
// loaded and as edited, and the mode chosen from its name (the user may change it).
import type { FileToOpen as HandedFile } from '$lib/api/generated/contract';
import { modeForFile, type EditorMode } from './languages';

/** A file to open, as the back end hands it over or the page opens it (`pathBytes` left out). */
export type FileToOpen = Omit<HandedFile, 'pathBytes'> & { pathBytes?: number[] | null };

export interface OpenFile {
	key: string;
	connectionId: string;
	path: string;
	/** The exact path when `path` is not (a name that is not UTF-8): saved to these bytes. */
	pathBytes?: number[] | null;
	filename: string;
	content: string;
	loaded: string;
	mode: EditorMode;
}

/** Two names that read alike (bytes that are not UTF-8 shown as U+FFFD) are two files. */
export function fileKey(file: { connectionId: string; path: string; pathBytes?: number[] | null }): string {
	return file.pathBytes
		? `${file.connectionId}:bytes:${file.pathBytes.join(',')}`
		: `${file.connectionId}:${file.path}`;
}

/** The file as the back end hands it over (null: none), named after its path when it has no name. */
export function readFileToOpen(file: FileToOpen | null): FileToOpen | null {
	if (!file) return null;
	return { ...file, filename: file.filename || (file.path.split('/').pop() ?? file.path) };
}

/** Opens `file` (or only selects it when it is open already); returns the list and the key to select. */
export function openFile(files: readonly OpenFile[], file: FileToOpen): { files: OpenFile[]; selected: string } {
	const key = fileKey(file);
	if (files.some((f) => f.key === key)) return { files: [...files], selected: key };
	const added: OpenFile = { key, ...file, loaded: file.content, mode: modeForFile(file.filename) };
	return { files: [...files, added], selected: key };
}

/** Closes `key`; the file now at the same position is selected (or the last one); null when none is left. */
export function closeFile(files: readonly OpenFile[], key: string): { files: OpenFile[]; selected: string | null } {
	const at = files.findIndex((f) => f.key === key);
	if (at < 0) return { files: [...files], selected: files[0]?.key ?? null };
	const rest = files.filter((f) => f.key !== key);
	const next = rest[Math.min(at, rest.length - 1)];
	return { files: rest, selected: next ? next.key : null };
}

export function isChanged(file: OpenFile): boolean {
	return file.content !== file.loaded;
}
