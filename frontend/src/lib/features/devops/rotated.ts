// Rotated log files: app.log.1, app.log.2.gz, app-20240131.log... belong to their base file and are
// folded under it in the file picker.
import type { LogFileEntry } from '$lib/api/container-types';

const COMPRESSED = ['.gz', '.zst', '.bz2', '.xz'];

const digits = (text: string) => /^\d+$/.test(text);

// A separator ("-", "_", "T" or ".") and HHMM or HHMMSS, or HH:MM / HH-MM, optionally :SS / -SS.
function isTimeSuffix(text: string): boolean {
	if (text.length < 2 || !'-_T.'.includes(text[0])) return false;
	const time = text.slice(1);
	if (digits(time)) return time.length === 4 || time.length === 6;
	return /^\d\d[:-]\d\d(?:[:-]\d\d)?$/.test(time);
}

// A number of up to 6 digits, an 8-digit date or a YYYY-MM-DD date, a date optionally with a time.
function isRotationMark(text: string): boolean {
	if (digits(text) && text.length <= 6) return true;
	let rest: string;
	if (/^\d{8}/.test(text)) rest = text.slice(8);
	else if (/^\d{4}-\d\d-\d\d/.test(text)) rest = text.slice(10);
	else return false;
	return rest === '' || isTimeSuffix(rest);
}

/** The path without its rotation suffix; '' when the file name carries none. */
export function rotatedBase(path: string): string {
	const nameStart = path.lastIndexOf('/') + 1;
	let stem = path;
	const ext = COMPRESSED.find((e) => stem.length > e.length && stem.endsWith(e));
	if (ext) stem = stem.slice(0, -ext.length);
	for (let at = nameStart + 1; at < stem.length; at++) {
		if (stem[at] !== '.' && stem[at] !== '-') continue;
		if (isRotationMark(stem.slice(at + 1))) return stem.slice(0, at);
	}
	return '';
}

export interface FileGroup {
	head: LogFileEntry;
	/** Newest first; empty for a file on its own. */
	older: LogFileEntry[];
}

const newerFirst = (a: LogFileEntry, b: LogFileEntry) =>
	a.modified !== b.modified ? b.modified - a.modified : a.path < b.path ? -1 : a.path > b.path ? 1 : 0;

/**
 * Files sharing a base form a group when there are two or more of them or the base file itself is
 * listed; the head is the base file, else the newest member. Groups keep the order of their first file.
 */
export function groupRotatedFiles(files: readonly LogFileEntry[]): FileGroup[] {
	const listed = new Set(files.map((file) => file.path));
	const bases = files.map((file) => rotatedBase(file.path));
	const count = new Map<string, number>();
	for (const base of bases) if (base) count.set(base, (count.get(base) ?? 0) + 1);
	const members = new Map<string, LogFileEntry[]>();
	files.forEach((file, i) => {
		const base = bases[i];
		const grouped = base !== '' && ((count.get(base) ?? 0) >= 2 || listed.has(base));
		const key = grouped ? base : file.path;
		const list = members.get(key);
		if (list) list.push(file);
		else members.set(key, [file]);
	});
	return [...members.entries()].map(([key, list]) => {
		const sorted = [...list].sort(newerFirst);
		const at = Math.max(
			0,
			sorted.findIndex((file) => file.path === key)
		);
		const [head] = sorted.splice(at, 1);
		return { head, older: sorted };
	});
}
