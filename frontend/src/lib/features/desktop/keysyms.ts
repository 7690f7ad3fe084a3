// DOM keys to X keysyms, as VNC sends them.

const MODIFIERS: Record<string, number> = {
	ShiftLeft: 0xffe1,
	ShiftRight: 0xffe2,
	ControlLeft: 0xffe3,
	ControlRight: 0xffe4,
	AltLeft: 0xffe9,
	AltRight: 0xffea,
	MetaLeft: 0xffeb,
	OSLeft: 0xffeb,
	MetaRight: 0xffec,
	OSRight: 0xffec
};

const KEYPAD: Record<string, number> = {
	'0': 0xffb0,
	'1': 0xffb1,
	'2': 0xffb2,
	'3': 0xffb3,
	'4': 0xffb4,
	'5': 0xffb5,
	'6': 0xffb6,
	'7': 0xffb7,
	'8': 0xffb8,
	'9': 0xffb9,
	'.': 0xffae,
	',': 0xffac,
	'+': 0xffab,
	'-': 0xffad,
	'*': 0xffaa,
	'/': 0xffaf
};

const NAMED: Record<string, number> = {
	Backspace: 0xff08,
	Tab: 0xff09,
	Enter: 0xff0d,
	Escape: 0xff1b,
	Delete: 0xffff,
	Insert: 0xff63,
	Home: 0xff50,
	End: 0xff57,
	PageUp: 0xff55,
	PageDown: 0xff56,
	ArrowLeft: 0xff51,
	ArrowUp: 0xff52,
	ArrowRight: 0xff53,
	ArrowDown: 0xff54,
	PrintScreen: 0xff61,
	ScrollLock: 0xff14,
	Pause: 0xff13,
	ContextMenu: 0xff67,
	CapsLock: 0xffe5,
	NumLock: 0xff7f,
	Clear: 0xff0b
};
for (let n = 1; n <= 12; n++) NAMED[`F${n}`] = 0xffbe + n - 1;

export const KEYSYM_CONTROL_LEFT = 0xffe3;

/** What the keysym rules read from a key event. */
export interface KeyLike {
	key: string;
	code: string;
	ctrlKey: boolean;
	altKey: boolean;
	metaKey: boolean;
	/** AltGr is held (`getModifierState('AltGraph')`): the character is the one the layout gives. */
	altGraph?: boolean;
}

/** The keysym of a single character, or null for control characters. */
export function keysymOfChar(ch: string): number | null {
	const point = ch.codePointAt(0);
	if (point === undefined || point < 32 || point === 127) return null;
	if (point <= 126 || (point >= 160 && point <= 255)) return point;
	return 0x1000000 + point;
}

const isSingleChar = (key: string) => key.length > 0 && [...key].length === 1;
const isPrintableAscii = (ch: string) => ch.length === 1 && ch.charCodeAt(0) >= 32 && ch.charCodeAt(0) <= 126;

/**
 * The keysym of a key-down, or null when the key sends none. "AltGraph" gives null too: the
 * keyboard treats it apart (it may take back the Ctrl that came with it).
 */
export function keysymOf(event: KeyLike): number | null {
	const { key, code } = event;
	if (key === 'Dead' || key === 'Process' || key === 'Unidentified' || key === 'AltGraph') return null;
	if (code in MODIFIERS) return MODIFIERS[code];
	if (code === 'NumpadEnter') return 0xff8d;
	if (code.startsWith('Numpad') && key in KEYPAD) return KEYPAD[key];
	if (key in NAMED) return NAMED[key];
	if (!isSingleChar(key)) return null;
	if ((event.ctrlKey || event.altKey || event.metaKey) && !event.altGraph) {
		const found = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
		if (found && !isPrintableAscii(key)) return (found[1] ?? found[2]).toLowerCase().charCodeAt(0);
	}
	return keysymOfChar(key);
}
