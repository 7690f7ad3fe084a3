// How an agent's command is shown for approval: every character as it is, except those that would
// act or hide instead of showing (C0 controls, DEL, C1 controls, bidirectional and zero-width
// marks, line and paragraph separators, fillers and variation selectors, tag characters), which
// become marked escapes. The user approves exactly
// the bytes the shell would receive.

export interface ShownPart {
	text: string;
	/** True for an escape standing for one invisible or acting character. */
	escaped: boolean;
}

const NAMED: Record<number, string> = { 0x09: '\\t', 0x0a: '\\n', 0x0d: '\\r', 0x1b: '\\e', 0x00: '\\0' };

/** Whether a code point must be shown as an escape. */
export function isHidden(code: number): boolean {
	return (
		code < 0x20 ||
		(code >= 0x7f && code <= 0x9f) ||
		code === 0x00ad ||
		code === 0x034f ||
		code === 0x061c ||
		code === 0x115f ||
		code === 0x1160 ||
		code === 0x180e ||
		(code >= 0x200b && code <= 0x200f) ||
		(code >= 0x2028 && code <= 0x202e) ||
		(code >= 0x2060 && code <= 0x2069) ||
		code === 0x3164 ||
		(code >= 0xfe00 && code <= 0xfe0f) ||
		code === 0xfeff ||
		(code >= 0xe0000 && code <= 0xe007f)
	);
}

/** The escape shown for one hidden code point: \t \n \r \e \0, else \xHH or \u{HHHH}. */
export function escapeOf(code: number): string {
	const named = NAMED[code];
	if (named) return named;
	const hex = code.toString(16).toUpperCase();
	return code <= 0xff ? `\\x${hex.padStart(2, '0')}` : `\\u{${hex.padStart(4, '0')}}`;
}

/** The text in parts: runs of plain characters and one part per escaped character. */
export function shownParts(text: string): ShownPart[] {
	const parts: ShownPart[] = [];
	let plain = '';
	for (const char of text) {
		const code = char.codePointAt(0) ?? 0;
		if (!isHidden(code)) {
			plain += char;
			continue;
		}
		if (plain) parts.push({ text: plain, escaped: false });
		plain = '';
		parts.push({ text: escapeOf(code), escaped: true });
	}
	if (plain) parts.push({ text: plain, escaped: false });
	return parts;
}

/** The text as one line with its escapes (for titles and tests). */
export function shownText(text: string): string {
	return shownParts(text)
		.map((p) => p.text)
		.join('');
}

const strict = new TextDecoder('utf-8', { fatal: true });

/** The length of the UTF-8 sequence that starts at `at` in `bytes`, or 0 when none does. */
function sequenceAt(bytes: readonly number[], at: number): number {
	const lead = bytes[at];
	const length =
		lead < 0x80
			? 1
			: lead >= 0xc2 && lead <= 0xdf
				? 2
				: lead >= 0xe0 && lead <= 0xef
					? 3
					: lead >= 0xf0 && lead <= 0xf4
						? 4
						: 0;
	if (length <= 1 || at + length > bytes.length) return length === 1 ? 1 : 0;
	try {
		strict.decode(Uint8Array.from(bytes.slice(at, at + length)));
		return length;
	} catch {
		return 0;
	}
}

/**
 * Exact bytes (a file name that need not be UTF-8) in parts: the UTF-8 text as `shownParts` has
 * it, and each byte outside a valid sequence as a marked \xHH, so that names which differ only in
 * such bytes do not look alike.
 */
export function shownBytesParts(bytes: readonly number[]): ShownPart[] {
	const parts: ShownPart[] = [];
	let start = 0;
	let at = 0;
	const flush = () => {
		if (at > start) parts.push(...shownParts(strict.decode(Uint8Array.from(bytes.slice(start, at)))));
	};
	while (at < bytes.length) {
		const length = sequenceAt(bytes, at);
		if (length > 0) {
			at += length;
			continue;
		}
		flush();
		parts.push({ text: `\\x${bytes[at].toString(16).toUpperCase().padStart(2, '0')}`, escaped: true });
		at += 1;
		start = at;
	}
	flush();
	const merged: ShownPart[] = [];
	for (const part of parts) {
		const last = merged[merged.length - 1];
		if (last && !last.escaped && !part.escaped) last.text += part.text;
		else merged.push({ ...part });
	}
	return merged;
}

/** The bytes as one line with their escapes (for titles, dialogs and tests). */
export function shownBytesText(bytes: readonly number[]): string {
	return shownBytesParts(bytes)
		.map((p) => p.text)
		.join('');
}
