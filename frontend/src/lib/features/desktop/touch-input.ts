// The soft keyboard of touch devices: what its text area reports, turned into key presses and
// typed characters for the remote desktop.

export interface TouchSticky {
	ctrl: boolean;
	alt: boolean;
	win: boolean;
}

/** One thing to send: a key by its DOM code (with the character of a letter or digit), or a character. */
export type TouchStroke =
	{ kind: 'key'; code: string; ch?: string; modifiers: string[] } | { kind: 'char'; ch: string };

/** The strokes of one typed character under the bar's sticky modifiers. */
export function strokesOfChar(ch: string, sticky: TouchSticky): TouchStroke {
	if (ch === '\n' || ch === '\r') return { kind: 'key', code: 'Enter', modifiers: modifierCodes(sticky) };
	const modified = sticky.ctrl || sticky.alt;
	if (modified && /^[a-z0-9]$/i.test(ch)) {
		const code = /[0-9]/.test(ch) ? `Digit${ch}` : `Key${ch.toUpperCase()}`;
		return { kind: 'key', code, ch: ch.toLowerCase(), modifiers: modifierCodes(sticky) };
	}
	return { kind: 'char', ch };
}

/** The modifier keys held around a key: Ctrl, Alt, then Win, pressed in this order. */
export function modifierCodes(sticky: TouchSticky): string[] {
	const codes: string[] = [];
	if (sticky.ctrl) codes.push('ControlLeft');
	if (sticky.alt) codes.push('AltLeft');
	if (sticky.win) codes.push('MetaLeft');
	return codes;
}

/** What to send for one `input` event of the text area (outside a composition). */
export function strokesOfInput(inputType: string, data: string | null, sticky: TouchSticky): TouchStroke[] {
	switch (inputType) {
		case 'insertText':
			return [...(data ?? '')].map((ch) => strokesOfChar(ch, sticky));
		case 'deleteContentBackward':
			return [{ kind: 'key', code: 'Backspace', modifiers: [] }];
		case 'insertLineBreak':
		case 'insertParagraph':
			return [{ kind: 'key', code: 'Enter', modifiers: [] }];
		default:
			return [];
	}
}

/** A composition's change: Backspace for each character after the common prefix, then the new rest. */
export function compositionChange(previous: string, next: string): { backspaces: number; text: string } {
	const before = [...previous];
	const after = [...next];
	let common = 0;
	while (common < before.length && common < after.length && before[common] === after[common]) common++;
	return { backspaces: before.length - common, text: after.slice(common).join('') };
}

export type BarKeyName =
	'esc' | 'tab' | 'left' | 'up' | 'right' | 'down' | 'home' | 'end' | 'pgup' | 'pgdn' | 'del' | 'win' | 'ctrl-alt-del';

/** The key of a bar button, and the modifiers it holds around it. */
export function barStrokes(key: BarKeyName, sticky: TouchSticky): TouchStroke {
	const codes: Record<Exclude<BarKeyName, 'ctrl-alt-del' | 'win'>, string> = {
		esc: 'Escape',
		tab: 'Tab',
		left: 'ArrowLeft',
		up: 'ArrowUp',
		right: 'ArrowRight',
		down: 'ArrowDown',
		home: 'Home',
		end: 'End',
		pgup: 'PageUp',
		pgdn: 'PageDown',
		del: 'Delete'
	};
	if (key === 'ctrl-alt-del') return { kind: 'key', code: 'Delete', modifiers: ['ControlLeft', 'AltLeft'] };
	if (key === 'win') return { kind: 'key', code: 'MetaLeft', modifiers: [] };
	return { kind: 'key', code: codes[key], modifiers: modifierCodes(sticky) };
}
