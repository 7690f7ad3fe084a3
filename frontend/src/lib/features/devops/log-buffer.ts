// The log viewer's lines: incoming text cleaned of escape sequences and carriage returns, cut
// into lines at line feeds (the unfinished rest waits for the next piece), file header lines
// (starting with U+0001) marked, every other control, bidirectional or invisible character shown
// as a marked escape (tabs stay), the newest 50 000 lines kept; and what the viewer shows of them
// (search hits, "only matching", the last 4 000) and what a download saves.

import { escapeOf, isHidden } from '$lib/features/mcp/escape';

export const MAX_LINES = 50_000;
export const MAX_SHOWN = 4_000;
export const HEADER_MARK = '\u0001';

export interface LogLine {
	/** Running number of the line, for keys and counting what arrived since a pause. */
	n: number;
	text: string;
	/** A file header (or status) line: shown in its own style, left out of downloads. */
	header: boolean;
}

// CSI (ESC [ ... final byte) and OSC (ESC ] ... BEL or ESC \) sequences.
// eslint-disable-next-line no-control-regex
const ESCAPES = /\u001b\[[0-?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)?/g;

/** `text` without CSI and OSC sequences and carriage returns. */
export function cleanText(text: string): string {
	return text.replace(ESCAPES, '').replaceAll('\r', '');
}

/** `line` with every character that would act or hide instead of showing written as its escape,
 * tabs kept. */
export function visibleLine(line: string): string {
	let out = '';
	let from = 0;
	let at = 0;
	for (const char of line) {
		const code = char.codePointAt(0) ?? 0;
		if (code !== 0x09 && isHidden(code)) {
			out += line.slice(from, at) + escapeOf(code);
			from = at + char.length;
		}
		at += char.length;
	}
	return from === 0 ? line : out + line.slice(from);
}

export class LogBuffer {
	lines: LogLine[] = [];
	rest = '';
	/** Lines taken in since the start (or the last clear), dropped ones included. */
	total = 0;

	/** Takes one piece of text; answers how many lines it completed. */
	push(piece: string): number {
		const parts = (this.rest + cleanText(piece)).split('\n');
		this.rest = parts.pop() ?? '';
		for (const part of parts) this.add(part);
		if (this.lines.length > MAX_LINES) this.lines.splice(0, this.lines.length - MAX_LINES);
		return parts.length;
	}

	clear(): void {
		this.lines = [];
		this.rest = '';
		this.total = 0;
	}

	private add(part: string): void {
		const header = part.startsWith(HEADER_MARK);
		const last = this.lines.at(-1);
		if (header && last && !last.header && last.text === '') this.lines.pop();
		this.total += 1;
		this.lines.push({ n: this.total, text: visibleLine(header ? part.slice(HEADER_MARK.length) : part), header });
	}
}

export interface ShownLines {
	lines: LogLine[];
	/** Lines left out before the shown ones (after filtering). */
	hidden: number;
	/** Lines that hold the search text (0 without a search). */
	matches: number;
}

/** What the viewer renders of `lines` for a search (case-insensitive) and the "only matching" switch. */
export function shownLines(lines: readonly LogLine[], query: string, onlyMatching: boolean): ShownLines {
	const needle = query.toLowerCase();
	let matches = 0;
	let kept: readonly LogLine[] = lines;
	if (needle) {
		const hits = lines.filter((line) => line.text.toLowerCase().includes(needle));
		matches = hits.length;
		if (onlyMatching) kept = hits;
	}
	const start = Math.max(0, kept.length - MAX_SHOWN);
	return { lines: kept.slice(start), hidden: start, matches };
}

export interface TextPart {
	text: string;
	hit: boolean;
}

/** `text` cut into runs with and without the search text, so every hit can be marked. */
export function highlightParts(text: string, query: string): TextPart[] {
	if (!query) return [{ text, hit: false }];
	const lower = text.toLowerCase();
	const needle = query.toLowerCase();
	const parts: TextPart[] = [];
	let from = 0;
	for (let at = lower.indexOf(needle); at !== -1; at = lower.indexOf(needle, from)) {
		if (at > from) parts.push({ text: text.slice(from, at), hit: false });
		parts.push({ text: text.slice(at, at + needle.length), hit: true });
		from = at + needle.length;
	}
	if (from < text.length || parts.length === 0) parts.push({ text: text.slice(from), hit: false });
	return parts;
}

/** What Download saves: every line but header lines, then the rest, ending with a line feed. */
export function downloadText(lines: readonly LogLine[], rest: string): string {
	const kept = lines.filter((line) => !line.header).map((line) => line.text);
	if (rest) kept.push(rest);
	return kept.join('\n') + '\n';
}
