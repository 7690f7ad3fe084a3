// DOM key codes to the set-1 scancodes of the standard 104-key PC keyboard, as RDP sends them.

export interface Scancode {
	scancode: number;
	extended: boolean;
}

const plain: [string, number][] = [
	['Escape', 1],
	['Minus', 12],
	['Equal', 13],
	['Backspace', 14],
	['Tab', 15],
	['BracketLeft', 26],
	['BracketRight', 27],
	['Enter', 28],
	['ControlLeft', 29],
	['Semicolon', 39],
	['Quote', 40],
	['Backquote', 41],
	['ShiftLeft', 42],
	['Backslash', 43],
	['Comma', 51],
	['Period', 52],
	['Slash', 53],
	['ShiftRight', 54],
	['NumpadMultiply', 55],
	['AltLeft', 56],
	['Space', 57],
	['CapsLock', 58],
	['NumLock', 69],
	['ScrollLock', 70],
	['Numpad7', 71],
	['Numpad8', 72],
	['Numpad9', 73],
	['NumpadSubtract', 74],
	['Numpad4', 75],
	['Numpad5', 76],
	['Numpad6', 77],
	['NumpadAdd', 78],
	['Numpad1', 79],
	['Numpad2', 80],
	['Numpad3', 81],
	['Numpad0', 82],
	['NumpadDecimal', 83],
	['IntlBackslash', 86],
	['F11', 87],
	['F12', 88]
];

const extended: [string, number][] = [
	['NumpadEnter', 28],
	['ControlRight', 29],
	['NumpadDivide', 53],
	['PrintScreen', 55],
	['AltRight', 56],
	['Home', 71],
	['ArrowUp', 72],
	['PageUp', 73],
	['ArrowLeft', 75],
	['ArrowRight', 77],
	['End', 79],
	['ArrowDown', 80],
	['PageDown', 81],
	['Insert', 82],
	['Delete', 83],
	['MetaLeft', 91],
	['MetaRight', 92],
	['ContextMenu', 93]
];

/** Codes that run in order from a first scancode: the digit row, the letter rows, F1..F10. */
const runs: [string[], number][] = [
	[['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Digit7', 'Digit8', 'Digit9', 'Digit0'], 2],
	[[...'QWERTYUIOP'].map((c) => `Key${c}`), 16],
	[[...'ASDFGHJKL'].map((c) => `Key${c}`), 30],
	[[...'ZXCVBNM'].map((c) => `Key${c}`), 44],
	[['F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10'], 59]
];

const table = new Map<string, Scancode>();
for (const [code, scancode] of plain) table.set(code, { scancode, extended: false });
for (const [code, scancode] of extended) table.set(code, { scancode, extended: true });
for (const [codes, first] of runs)
	codes.forEach((code, i) => table.set(code, { scancode: first + i, extended: false }));

/** The scancode of a DOM `code`, or null for a key outside the table. */
export function scancodeOf(code: string): Scancode | null {
	return table.get(code) ?? null;
}
