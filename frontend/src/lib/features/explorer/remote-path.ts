// Remote paths as the explorer acts on them: the text it shows and, for a path that came from a
// listing, the exact bytes (a name need not be UTF-8; its text then holds replacement characters
// and would name another file, or none). Every command is given the bytes when there are any;
// text the user types is appended to them as UTF-8.
import { hasControlCharacter, joinRemote, parentPath, shellQuote } from './explorer-rules';

export interface RemotePath {
	text: string;
	/** The exact bytes; absent for a path the user typed (its UTF-8 is exact). */
	bytes?: number[];
}

const SLASH = 0x2f;
const encoder = new TextEncoder();
const lossy = new TextDecoder('utf-8');
const strict = new TextDecoder('utf-8', { fatal: true });

/** The path's exact bytes: its own, else the UTF-8 of its text. */
export const exactBytes = (path: RemotePath): number[] => path.bytes ?? [...encoder.encode(path.text)];

/** Whether the bytes are UTF-8 (so that the text names them exactly). */
export function isUtf8(bytes: readonly number[]): boolean {
	try {
		strict.decode(Uint8Array.from(bytes));
		return true;
	} catch {
		return false;
	}
}

const textOf = (bytes: readonly number[]) => lossy.decode(Uint8Array.from(bytes));

/** The bytes without trailing slashes (but "/" stays "/"). */
function trimmed(bytes: readonly number[]): number[] {
	let end = bytes.length;
	while (end > 1 && bytes[end - 1] === SLASH) end--;
	return bytes.slice(0, end);
}

/** The folder that holds `path` ("/" for the root and its children). */
export function parentOf(path: RemotePath): RemotePath {
	const text = parentPath(path.text);
	if (!path.bytes) return { text };
	const bytes = trimmed(path.bytes);
	const cut = bytes.lastIndexOf(SLASH);
	return { text, bytes: cut <= 0 ? [SLASH] : bytes.slice(0, cut) };
}

/** `name` (typed text) inside folder `dir`. */
export function childOf(dir: RemotePath, name: string): RemotePath {
	const text = joinRemote(dir.text, name);
	if (!dir.bytes) return { text };
	const base = dir.bytes[dir.bytes.length - 1] === SLASH ? dir.bytes : [...dir.bytes, SLASH];
	return { text, bytes: [...base, ...encoder.encode(name)] };
}

/** Whether two paths name the same folder (trailing slashes aside). */
export function samePath(a: RemotePath, b: RemotePath): boolean {
	const x = trimmed(exactBytes(a));
	const y = trimmed(exactBytes(b));
	return x.length === y.length && x.every((byte, i) => byte === y[i]);
}

export interface PathCrumb {
	label: string;
	/** The segment's exact bytes when they are not UTF-8. */
	labelBytes?: number[];
	path: RemotePath;
}

/** "/" and one crumb per segment, each with the path up to it (bytes kept where there are any). */
export function crumbsOf(path: RemotePath): PathCrumb[] {
	const crumbs: PathCrumb[] = [{ label: '/', path: { text: '/' } }];
	const bytes = exactBytes(path);
	let prefix: number[] = [];
	let start = 0;
	for (let at = 0; at <= bytes.length; at++) {
		if (at < bytes.length && bytes[at] !== SLASH) continue;
		const segment = bytes.slice(start, at);
		start = at + 1;
		if (segment.length === 0) continue;
		prefix = [...prefix, SLASH, ...segment];
		const exact = isUtf8(prefix);
		crumbs.push({
			label: textOf(segment),
			...(isUtf8(segment) ? {} : { labelBytes: segment }),
			path: exact ? { text: textOf(prefix) } : { text: textOf(prefix), bytes: prefix }
		});
	}
	return crumbs;
}

/** Whether the bytes hold a control character: C0, DEL, a C1 character, or a raw byte 0x80-0x9f. */
function bytesHoldControl(bytes: readonly number[]): boolean {
	return bytes.some((b) => b < 0x20 || (b >= 0x7f && b <= 0x9f)) || hasControlCharacter(textOf(bytes));
}

/**
 * The path as one POSIX shell word. A UTF-8 path in single quotes; any other in the form
 * "$(printf '...')" that spells every byte outside printable ASCII as an octal escape, so the word
 * is plain ASCII and yields the exact bytes (printf and $(...) are in every POSIX shell).
 */
export function shellWord(path: RemotePath): string {
	const bytes = exactBytes(path);
	if (isUtf8(bytes)) return shellQuote(textOf(bytes));
	let format = '';
	for (const b of bytes) {
		if (b === 0x25) format += '%%';
		else if (b === 0x5c) format += '\\\\';
		else if (b === 0x27) format += "'\\''";
		else if (b >= 0x20 && b < 0x7f) format += String.fromCharCode(b);
		else format += `\\${b.toString(8).padStart(3, '0')}`;
	}
	return `"$(printf '${format}')"`;
}

/**
 * The line that changes the terminal's folder to `path`; null for a path holding a control
 * character: quoting does not keep the shell's line editor from acting on it (Ctrl-U erases the
 * line, CR runs what follows), so such a path is never typed.
 */
export function cdLineOf(path: RemotePath): string | null {
	if (bytesHoldControl(exactBytes(path))) return null;
	return `cd ${shellWord(path)}\n`;
}

/** What "Copy path" copies: the text of a UTF-8 path, else the shell word that gives its bytes. */
export const copiedPath = (path: RemotePath): string =>
	isUtf8(exactBytes(path)) ? textOf(exactBytes(path)) : shellWord(path);

/**
 * What "Copy filename" copies: the name of a UTF-8 entry as it is, else the shell word that gives
 * its exact bytes (as "Copy path" does for such a path).
 */
export const copiedName = (entry: { name: string; nameBytes?: number[] }): string =>
	copiedPath(entry.nameBytes ? { text: entry.name, bytes: entry.nameBytes } : { text: entry.name });

/** The path of a listed entry. */
export const entryPath = (entry: { path: string; pathBytes?: number[] }): RemotePath =>
	entry.pathBytes ? { text: entry.path, bytes: entry.pathBytes } : { text: entry.path };
