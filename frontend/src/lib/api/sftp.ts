// The remote file browser's commands: listing and file operations, text files, transfers and
// archives on the host of a live SSH connection, the drag-out of remote files, and the events of
// transfers and archive runs.
import * as commands from '$lib/api/generated/commands';
import { invokeUntil, listen, type UnlistenFn } from '$lib/ipc';
import type { ArchiveFormat, ArchiveProgress, DragFile, TransferProgress } from './generated/contract';

// Given up once `signal` aborts: the listing then answers "Cancelled." and frees its place.
export const listDir = (connectionId: string, path: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'sftp_list_dir', { connectionId, path }) : commands.sftpListDir({ connectionId, path });

/** The absolute path of the login's home folder on the connection's host. */
export const homeDir = (connectionId: string) => commands.sftpHomeDir({ connectionId });

// `pathBytes` (a listed entry's exact path) is acted on instead of the text when given.
export const readFile = (connectionId: string, path: string, pathBytes?: number[]) =>
	commands.sftpReadFile({ connectionId, path, ...(pathBytes ? { pathBytes } : {}) });

export const deletePath = (connectionId: string, path: string, pathBytes?: number[]) =>
	commands.sftpDelete({ connectionId, path, ...(pathBytes ? { pathBytes } : {}) });

export const mkdir = (connectionId: string, path: string) => commands.sftpMkdir({ connectionId, path });

export const touch = (connectionId: string, path: string) => commands.sftpTouch({ connectionId, path });

export const rename = (connectionId: string, oldPath: string, newPath: string, oldPathBytes?: number[]) =>
	commands.sftpRename({ connectionId, oldPath, newPath, ...(oldPathBytes ? { oldPathBytes } : {}) });

/** Starts a download; answers the transfer id that names its events. */
export const download = (connectionId: string, remotePath: string, localPath: string) =>
	commands.sftpDownload({ connectionId, remotePath, localPath });

/** Starts an upload of a file or a folder tree; answers the transfer id. */
export const upload = (connectionId: string, localPath: string, remotePath: string) =>
	commands.sftpUpload({ connectionId, localPath, remotePath });

export const archiveTools = (connectionId: string) => commands.sftpArchiveTools({ connectionId });

export const archiveCreate = (
	connectionId: string,
	directory: string,
	entries: string[],
	archiveName: string,
	format: ArchiveFormat,
	operationId: string
) => commands.sftpArchiveCreate({ connectionId, directory, entries, archiveName, format, operationId });

export const archiveExtract = (connectionId: string, directory: string, archiveName: string, operationId: string) =>
	commands.sftpArchiveExtract({ connectionId, directory, archiveName, operationId });

export const archiveCancel = (
	connectionId: string,
	operationId: string,
	directory: string,
	produced: string,
	isDirectory: boolean
) => commands.sftpArchiveCancel({ connectionId, operationId, directory, produced, isDirectory });

/** Writes an edited text file back: the host swaps in a verified copy, or leaves the file as it was. */
export const writeFile = (connectionId: string, path: string, content: string) =>
	commands.sftpWriteFile({ connectionId, path, content });

/** Opens a remote text file in the editor window. */
export const openInEditor = (connectionId: string, path: string, filename: string, content: string) =>
	commands.editorOpenFile({ file: { connectionId, path, filename, content } });

/** The icon shown under the pointer while a file is dragged out (a local image path). */
export const dragPreviewIcon = () => commands.dragPreviewIcon();

/** Hands remote files to the back end, which fetches them and starts the drag itself. */
export const dragoutStart = (connectionId: string, files: DragFile[]) => commands.dragoutStart({ connectionId, files });

export interface TransferHandlers {
	progress: (progress: TransferProgress) => void;
	complete: () => void;
	error: (message: string | null) => void;
}

/** Follows the three events of transfer `id`; answers the function that stops following. */
export function followTransfer(id: string, handlers: TransferHandlers): UnlistenFn {
	// Registered without awaiting so that no event sent right after the command's answer is missed.
	const stops = [
		listen(`transfer-progress-${id}`, (e) => handlers.progress(e.payload)),
		listen(`transfer-complete-${id}`, () => handlers.complete()),
		listen(`transfer-error-${id}`, (e) =>
			handlers.error(typeof e.payload === 'string' && e.payload !== '' ? e.payload : null)
		)
	];
	return () => {
		for (const stop of stops) void stop.then((fn) => fn());
	};
}

export interface ArchiveHandlers {
	total: (total: ArchiveProgress) => void;
	output: (data: string) => void;
}

/** Follows the events of archive run `operationId`; answers the function that stops following. */
export function followArchive(operationId: string, handlers: ArchiveHandlers): UnlistenFn {
	const stops = [
		listen(`archive-total-${operationId}`, (e) => handlers.total(e.payload)),
		listen(`archive-output-${operationId}`, (e) => handlers.output(e.payload?.data ?? ''))
	];
	return () => {
		for (const stop of stops) void stop.then((fn) => fn());
	};
}
