// The remote file browser's commands: listing and file operations, text files, transfers and
// archives on the host of a live SSH connection, the drag-out of remote files, and the events of
// transfers and archive runs.
import * as commands from '$lib/api/generated/commands';
import { createChannel, invokeUntil, listen, type ArgsOf, type UnlistenFn } from '$lib/ipc';
import type { ArchiveFormat, ArchiveProgress, DragFile, ListingCount, TransferProgress } from './generated/contract';

// Given up once `signal` aborts: the listing then answers "Cancelled." and frees its place.
// `pathBytes` (a listed folder's exact path) is listed instead of the text when given.
export const listDir = (connectionId: string, path: string, signal?: AbortSignal, pathBytes?: number[]) => {
	const args = { connectionId, path, ...(pathBytes ? { pathBytes } : {}) };
	return signal ? invokeUntil(signal, 'sftp_list_dir', args) : commands.sftpListDir(args);
};

/**
 * Lists a folder of any size: `onPiece` is given its entries a piece at a time, in the host's
 * order (each piece the JSON text of a `FileEntry` array), and the answer is the count (`total` entries, of which `sent` were passed on). Given up
 * once `signal` aborts, as `listDir`.
 */
export function listDirInPieces(
	connectionId: string,
	path: string,
	onPiece: (piece: string) => void,
	signal?: AbortSignal,
	pathBytes?: number[]
): Promise<ListingCount> {
	const onEntries = createChannel<string>(onPiece);
	const args = { connectionId, path, onEntries, ...(pathBytes ? { pathBytes } : {}) };
	return signal ? invokeUntil(signal, 'sftp_list_dir_stream', args) : commands.sftpListDirStream(args);
}

/** The absolute path of the login's home folder on the connection's host. */
export const homeDir = (connectionId: string) => commands.sftpHomeDir({ connectionId });

// `pathBytes` (a listed entry's exact path) is acted on instead of the text when given.
export const readFile = (connectionId: string, path: string, pathBytes?: number[]) =>
	commands.sftpReadFile({ connectionId, path, ...(pathBytes ? { pathBytes } : {}) });

export const deletePath = (connectionId: string, path: string, pathBytes?: number[]) =>
	commands.sftpDelete({ connectionId, path, ...(pathBytes ? { pathBytes } : {}) });

export const mkdir = (connectionId: string, path: string, pathBytes?: number[]) =>
	commands.sftpMkdir({ connectionId, path, ...(pathBytes ? { pathBytes } : {}) });

export const touch = (connectionId: string, path: string, pathBytes?: number[]) =>
	commands.sftpTouch({ connectionId, path, ...(pathBytes ? { pathBytes } : {}) });

export const rename = (
	connectionId: string,
	oldPath: string,
	newPath: string,
	oldPathBytes?: number[],
	newPathBytes?: number[]
) =>
	commands.sftpRename({
		connectionId,
		oldPath,
		newPath,
		...(oldPathBytes ? { oldPathBytes } : {}),
		...(newPathBytes ? { newPathBytes } : {})
	});

/**
 * What a transfer or archive run does with a target whose name is taken: 'ask' writes nothing and
 * rejects with a `CommandError` whose `takenName` is set (the caller asks the user), 'replace'
 * writes over it, 'keepBoth' writes beside it under a free name (name-1.ext, name-2.ext, ...).
 */
export type OnExists = 'ask' | 'replace' | 'keepBoth';

/** Starts a download; answers the transfer id that names its events. */
export const download = (
	connectionId: string,
	remotePath: string,
	localPath: string,
	remotePathBytes?: number[],
	onExists: OnExists = 'ask'
) =>
	commands.sftpDownload({
		connectionId,
		remotePath,
		localPath,
		onExists,
		...(remotePathBytes ? { remotePathBytes } : {})
	});

/** Starts an upload of a file or a folder tree; answers the transfer id. */
export const upload = (
	connectionId: string,
	localPath: string,
	remotePath: string,
	remotePathBytes?: number[],
	onExists: OnExists = 'ask'
) =>
	commands.sftpUpload({
		connectionId,
		localPath,
		remotePath,
		onExists,
		...(remotePathBytes ? { remotePathBytes } : {})
	});

export const archiveTools = (connectionId: string) => commands.sftpArchiveTools({ connectionId });

/**
 * The exact bytes of an archive command's folder and names (a listed entry's), acted on instead of
 * the text when given: a name need not be UTF-8. `entriesBytes`: one per entry, in the order of the
 * entries (create only).
 */
export type ArchiveBytes = Partial<
	Pick<ArgsOf<'sftp_archive_create'>, 'directoryBytes' | 'entriesBytes' | 'archiveNameBytes'>
>;

export const archiveCreate = (
	connectionId: string,
	directory: string,
	entries: string[],
	archiveName: string,
	format: ArchiveFormat,
	operationId: string,
	bytes: ArchiveBytes = {},
	onExists: OnExists = 'ask'
) =>
	commands.sftpArchiveCreate({
		connectionId,
		directory,
		entries,
		archiveName,
		format,
		operationId,
		onExists,
		...(bytes.directoryBytes ? { directoryBytes: bytes.directoryBytes } : {}),
		...(bytes.entriesBytes ? { entriesBytes: bytes.entriesBytes } : {}),
		...(bytes.archiveNameBytes ? { archiveNameBytes: bytes.archiveNameBytes } : {})
	});

export const archiveExtract = (
	connectionId: string,
	directory: string,
	archiveName: string,
	operationId: string,
	bytes: ArchiveBytes = {},
	onExists: OnExists = 'ask'
) =>
	commands.sftpArchiveExtract({
		connectionId,
		directory,
		archiveName,
		operationId,
		onExists,
		...(bytes.directoryBytes ? { directoryBytes: bytes.directoryBytes } : {}),
		...(bytes.archiveNameBytes ? { archiveNameBytes: bytes.archiveNameBytes } : {})
	});

/** Stops run `operationId` and removes what it wrote: `produced` (its exact bytes when given). */
export const archiveCancel = (
	connectionId: string,
	operationId: string,
	directory: string,
	produced: string,
	isDirectory: boolean,
	directoryBytes?: number[],
	producedBytes?: number[]
) =>
	commands.sftpArchiveCancel({
		connectionId,
		operationId,
		directory,
		produced,
		isDirectory,
		...(directoryBytes ? { directoryBytes } : {}),
		...(producedBytes ? { producedBytes } : {})
	});

/** Writes an edited text file back: the host swaps in a verified copy, or leaves the file as it was. */
export const writeFile = (connectionId: string, path: string, content: string, pathBytes?: number[] | null) =>
	commands.sftpWriteFile({ connectionId, path, content, ...(pathBytes ? { pathBytes } : {}) });

/** Opens a remote text file in the editor window (saved back to `pathBytes` when given). */
export const openInEditor = (
	connectionId: string,
	path: string,
	filename: string,
	content: string,
	pathBytes?: number[]
) => commands.editorOpenFile({ file: { connectionId, path, filename, content, ...(pathBytes ? { pathBytes } : {}) } });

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
