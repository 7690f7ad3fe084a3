// The key bar of touch devices: sticky Ctrl and Alt, and the sequences of its keys.

export interface Sticky {
	ctrl: boolean;
	alt: boolean;
}

const ESC = '\x1b';

/** The control character of one typed character with Ctrl held; null when it has none. */
function controlOf(ch: string): string | null {
	if (/^[a-z]$/i.test(ch)) return String.fromCharCode(ch.toLowerCase().charCodeAt(0) - 96);
	if (ch === ' ' || ch === '@') return '\x00';
	if ('[\\]^_'.includes(ch) && ch.length === 1) return String.fromCharCode(ch.charCodeAt(0) & 31);
	if (ch === '?') return '\x7f';
	return null;
}

/** Typed text with the sticky modifiers applied: Ctrl turns one character into its control code, Alt puts ESC in front. */
export function applySticky(text: string, sticky: Sticky): string {
	let out = text;
	if (sticky.ctrl && [...text].length === 1) out = controlOf(text) ?? text;
	if (sticky.alt) out = ESC + out;
	return out;
}

export type BarKey = 'esc' | 'tab' | 'up' | 'down' | 'right' | 'left' | 'home' | 'end' | 'pgup' | 'pgdn';

/** The keys at the start of a touch key row, and the moves after them (terminal and desktop). */
export const BAR_KEYS: readonly { key: BarKey; label: string }[] = [
	{ key: 'esc', label: 'Esc' },
	{ key: 'tab', label: 'Tab' }
];
export const BAR_MOVES: readonly { key: BarKey; label: string }[] = [
	{ key: 'left', label: '←' },
	{ key: 'up', label: '↑' },
	{ key: 'down', label: '↓' },
	{ key: 'right', label: '→' },
	{ key: 'home', label: 'Home' },
	{ key: 'end', label: 'End' },
	{ key: 'pgup', label: 'PgUp' },
	{ key: 'pgdn', label: 'PgDn' }
];

/** A key row's button acts on pointer-down and never takes the focus from what it types into. */
export function pressKey(event: PointerEvent, action: () => void) {
	event.preventDefault();
	action();
}

const CURSOR_LETTERS: Partial<Record<BarKey, string>> = {
	up: 'A',
	down: 'B',
	right: 'C',
	left: 'D',
	home: 'H',
	end: 'F'
};

/** The bytes one bar key sends; `appCursor` is the terminal's application-cursor mode. */
export function keySequence(key: BarKey, sticky: Sticky, appCursor: boolean): string {
	const m = (sticky.alt ? 2 : 0) + (sticky.ctrl ? 4 : 0);
	if (key === 'esc') return ESC;
	if (key === 'tab') return sticky.alt ? ESC + '\t' : '\t';
	if (key === 'pgup' || key === 'pgdn') {
		const n = key === 'pgup' ? 5 : 6;
		return m ? `${ESC}[${n};${m + 1}~` : `${ESC}[${n}~`;
	}
	const letter = CURSOR_LETTERS[key] as string;
	if (m) return `${ESC}[1;${m + 1}${letter}`;
	return appCursor ? `${ESC}O${letter}` : `${ESC}[${letter}`;
}

/** The symbols of the bar, sent as typed text (through the sticky modifiers). */
export const BAR_SYMBOLS = ['|', '~', '/', '-', ':', '_'] as const;
