// The explorer's own rules: paths and breadcrumbs, the order and sizes of the listing, the quoting
// of a folder typed into a shell, and the local names of files fetched ahead for a drag.

/** One remote entry as `sftp_list_dir` answers it. */
export interface RemoteEntry {
	name: string;
	path: string;
	isDirectory: boolean;
	/** Bytes; below 0 when not known. */
	size: number;
	/** Seconds since the epoch; 0 when not known. */
	modified: number;
	/** The mode text in the style of ls; a first letter "l" marks a link. */
	permissions: string;
	/** The exact bytes of the name and the path (the texts above may hold replacement characters). */
	nameBytes?: number[];
	pathBytes?: number[];
}

export interface Crumb {
	label: string;
	path: string;
}

/** "/" and one crumb per segment, each with the path up to it. */
export function breadcrumbs(path: string): Crumb[] {
	const crumbs: Crumb[] = [{ label: '/', path: '/' }];
	let prefix = '';
	for (const segment of path.split('/').filter((s) => s !== '')) {
		prefix += `/${segment}`;
		crumbs.push({ label: segment, path: prefix });
	}
	return crumbs;
}

/** The path without its last segment, or "/". */
export function parentPath(path: string): string {
	const segments = path.split('/').filter((s) => s !== '');
	segments.pop();
	return segments.length === 0 ? '/' : `/${segments.join('/')}`;
}

/** `name` inside folder `dir`, with one slash between them. */
export function joinRemote(dir: string, name: string): string {
	return dir.endsWith('/') ? `${dir}${name}` : `${dir}/${name}`;
}

/** A path typed into the path field: trimmed, with "/" in front when missing; null when blank. */
export function typedPath(text: string): string | null {
	const trimmed = text.trim();
	if (trimmed === '') return null;
	return trimmed.startsWith('/') ? trimmed : `/${trimmed}`;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'variant' });

/** Folders first, then files, each by name in locale order. */
export function sortEntries(entries: readonly RemoteEntry[]): RemoteEntry[] {
	return [...entries].sort((a, b) => {
		if (a.isDirectory !== b.isDirectory) return a.isDirectory ? -1 : 1;
		return collator.compare(a.name, b.name);
	});
}

/** The entries whose name contains `filter`, ignoring case. */
export function filterEntries(entries: readonly RemoteEntry[], filter: string): RemoteEntry[] {
	const needle = filter.toLowerCase();
	return needle === '' ? [...entries] : entries.filter((e) => e.name.toLowerCase().includes(needle));
}

export const isLink = (entry: RemoteEntry) => entry.permissions.startsWith('l');

const KIB = 1024;
const MIB = 1024 * KIB;
const GIB = 1024 * MIB;

/** The size column: B, KB, MB or GB with one decimal above bytes. */
export function formatSize(bytes: number): string {
	if (bytes < KIB) return `${bytes} B`;
	if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`;
	if (bytes < GIB) return `${(bytes / MIB).toFixed(1)} MB`;
	return `${(bytes / GIB).toFixed(1)} GB`;
}

/** The size shown for an entry: none for folders, links and unknown sizes. */
export function entrySize(entry: RemoteEntry): string {
	if (entry.isDirectory || isLink(entry) || entry.size < 0) return '';
	return formatSize(entry.size);
}

/** A POSIX shell word for `text`: single quotes, an inner quote written as '\''. */
export function shellQuote(text: string): string {
	return `'${text.split("'").join("'\\''")}'`;
}

/** Whether `text` holds a control character (C0, DEL or C1), which a terminal acts on as a key. */
// eslint-disable-next-line no-control-regex
export const hasControlCharacter = (text: string) => /[\u0000-\u001f\u007f-\u009f]/.test(text);

/**
 * The line that changes the terminal's folder to `path`; null for a path holding a control
 * character: quoting does not keep the shell's line editor from acting on it (Ctrl-U erases the
 * line, CR runs what follows), so such a path is never typed.
 */
export const cdLine = (path: string): string | null => (hasControlCharacter(path) ? null : `cd ${shellQuote(path)}\n`);

/** The last part of a local path, after either kind of slash. */
export function localBaseName(path: string): string {
	const parts = path.split(/[\\/]/);
	return parts[parts.length - 1] ?? '';
}

const encoder = new TextEncoder();

/** FNV-1a, 32 bits, over the UTF-8 bytes of `text`, as 8 hexadecimal digits. */
export function fnv1a32(text: string): string {
	let hash = 2166136261;
	for (const byte of encoder.encode(text)) {
		hash ^= byte;
		hash = Math.imul(hash, 16777619) >>> 0;
	}
	return hash.toString(16).padStart(8, '0');
}

/** A remote file name made safe as a local file name for a drag. */
export function dragFileName(name: string): string {
	let safe = name.replace(/[\\/:*?"<>| -]/g, '_').replace(/^\.+/, '_');
	safe = Array.from(safe).slice(0, 200).join('');
	return safe === '' ? 'file' : safe;
}

/**
 * The name a download offers for a remote entry: one base name (the part after the last "/"),
 * control characters made "_", and never "", "." or "..", so that a name a hostile host lists
 * cannot lead the saved file out of the folder the user picks.
 */
export function downloadFileName(name: string): string {
	const base = name.slice(name.lastIndexOf('/') + 1);
	// eslint-disable-next-line no-control-regex
	const safe = base.replace(/[\u0000-\u001f\u007f-\u009f]/g, '_');
	return safe === '' || safe === '.' || safe === '..' ? 'download' : safe;
}

/** The folders under the temporary folder where a remote file is fetched ahead for a drag. */
export function dragFolderParts(connectionId: string, remotePath: string): string[] {
	return ['quorv-drag', fnv1a32(`${connectionId} ${remotePath}`)];
}

/** Files above this size are not fetched ahead for a drag. */
export const DRAG_LIMIT = 2_147_483_648;
/** Fetching files above this size shows a transfer entry and a toast when ready. */
export const DRAG_VISIBLE_FETCH = 4_194_304;

/** The placeholder rows shown while a folder loads, as widths in percent. */
export const PLACEHOLDER_WIDTHS = [62, 48, 70, 40, 56, 66, 44, 52];

/** The most entries the explorer keeps of one folder; the host's count of the rest is shown. */
export const LISTED_CEILING = 300_000;

/** The height of one row of the listing, in pixels (every row has it). */
export const ROW_HEIGHT = 24;

/** The rows drawn beyond the visible ones on each side, so a scroll step shows no gap. */
export const OVERSCAN_ROWS = 12;

/**
 * The rows of a list of `count` rows to draw when its top is `offset` pixels above the top of a
 * view `height` pixels high (negative: below it): from `start` up to `end` (not included).
 */
export function visibleRows(count: number, offset: number, height: number): { start: number; end: number } {
	const first = Math.floor(Math.max(0, offset) / ROW_HEIGHT);
	const last = Math.ceil(Math.max(0, offset + Math.max(height, 0)) / ROW_HEIGHT);
	const start = Math.min(count, Math.max(0, first - OVERSCAN_ROWS));
	const end = Math.min(count, Math.max(start, last + OVERSCAN_ROWS));
	return { start, end };
}

/** Gathers the pieces of a listing, keeping at most LISTED_CEILING entries. */
export class ListingPieces {
	readonly entries: RemoteEntry[] = [];

	/** Takes one piece as the back end sends it: the JSON text of an array of entries. */
	takeText(text: string): void {
		const piece: unknown = JSON.parse(text);
		if (Array.isArray(piece)) this.take(piece as RemoteEntry[]);
	}

	take(piece: readonly RemoteEntry[]): void {
		const room = LISTED_CEILING - this.entries.length;
		for (let i = 0; i < piece.length && i < room; i++) this.entries.push(piece[i]);
	}
}
