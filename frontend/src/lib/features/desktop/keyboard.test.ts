import { describe, expect, it } from 'vitest';
import { DesktopKeyboard, type KeyEventLike, type KeySink } from './keyboard';
import { keysymOf, keysymOfChar } from './keysyms';
import { scancodeOf } from './scancodes';

function key(code: string, keyName: string, extra: Partial<KeyEventLike> = {}): KeyEventLike {
	return {
		code,
		key: keyName,
		ctrlKey: false,
		altKey: false,
		metaKey: false,
		shiftKey: false,
		repeat: false,
		...extra
	};
}

class Sink implements KeySink {
	sent: string[] = [];
	rdpKey(scancode: number, extended: boolean, release: boolean) {
		this.sent.push(`key ${scancode}${extended ? 'e' : ''} ${release ? 'up' : 'down'}`);
	}
	rdpUnicode(code: number, release: boolean) {
		this.sent.push(`uni ${code} ${release ? 'up' : 'down'}`);
	}
	vncKey(keysym: number, down: boolean) {
		this.sent.push(`sym ${keysym.toString(16)} ${down ? 'down' : 'up'}`);
	}
}

describe('scancodes', () => {
	it.each([
		['Escape', 1, false],
		['Digit1', 2, false],
		['Digit0', 11, false],
		['KeyQ', 16, false],
		['KeyP', 25, false],
		['KeyA', 30, false],
		['KeyL', 38, false],
		['KeyZ', 44, false],
		['KeyM', 50, false],
		['Enter', 28, false],
		['NumpadEnter', 28, true],
		['ControlLeft', 29, false],
		['ControlRight', 29, true],
		['Slash', 53, false],
		['NumpadDivide', 53, true],
		['NumpadMultiply', 55, false],
		['PrintScreen', 55, true],
		['AltRight', 56, true],
		['F1', 59, false],
		['F10', 68, false],
		['F11', 87, false],
		['F12', 88, false],
		['Numpad0', 82, false],
		['NumpadDecimal', 83, false],
		['Delete', 83, true],
		['IntlBackslash', 86, false],
		['ArrowUp', 72, true],
		['ArrowDown', 80, true],
		['MetaLeft', 91, true],
		['MetaRight', 92, true],
		['ContextMenu', 93, true]
	])('%s is %i (extended %s)', (code, scancode, extended) => {
		expect(scancodeOf(code)).toEqual({ scancode, extended });
	});

	it('has no scancode for keys outside the 104-key layout', () => {
		for (const code of ['IntlRo', 'Lang1', 'F13', 'Pause', 'AudioVolumeUp', '']) expect(scancodeOf(code)).toBeNull();
	});
});

describe('keysyms', () => {
	const sym = (code: string, k: string, extra: Partial<KeyEventLike> = {}) => keysymOf(key(code, k, extra));
	it.each([
		['KeyA', 'a', {}, 0x61],
		['KeyA', 'A', { shiftKey: true }, 0x41],
		['Digit7', '/', { shiftKey: true }, 0x2f],
		['Space', ' ', {}, 0x20],
		['KeyE', 'é', {}, 0xe9],
		['KeyE', '€', { ctrlKey: true, altKey: true, altGraph: true }, 0x10020ac],
		['KeyE', '€', { altKey: true }, 0x65],
		['ShiftLeft', 'Shift', {}, 0xffe1],
		['ShiftRight', 'Shift', {}, 0xffe2],
		['ControlLeft', 'Control', {}, 0xffe3],
		['ControlRight', 'Control', {}, 0xffe4],
		['AltLeft', 'Alt', {}, 0xffe9],
		['AltRight', 'Alt', {}, 0xffea],
		['MetaLeft', 'Meta', {}, 0xffeb],
		['OSRight', 'Meta', {}, 0xffec],
		['NumpadEnter', 'Enter', {}, 0xff8d],
		['Enter', 'Enter', {}, 0xff0d],
		['Numpad0', '0', {}, 0xffb0],
		['Numpad9', '9', {}, 0xffb9],
		['NumpadDecimal', '.', {}, 0xffae],
		['NumpadDecimal', ',', {}, 0xffac],
		['NumpadAdd', '+', {}, 0xffab],
		['NumpadSubtract', '-', {}, 0xffad],
		['NumpadMultiply', '*', {}, 0xffaa],
		['NumpadDivide', '/', {}, 0xffaf],
		['Numpad7', 'Home', {}, 0xff50],
		['Digit1', '1', {}, 0x31],
		['Minus', '-', {}, 0x2d],
		['Backspace', 'Backspace', {}, 0xff08],
		['Tab', 'Tab', {}, 0xff09],
		['Escape', 'Escape', {}, 0xff1b],
		['Delete', 'Delete', {}, 0xffff],
		['Insert', 'Insert', {}, 0xff63],
		['End', 'End', {}, 0xff57],
		['PageUp', 'PageUp', {}, 0xff55],
		['PageDown', 'PageDown', {}, 0xff56],
		['ArrowLeft', 'ArrowLeft', {}, 0xff51],
		['ArrowUp', 'ArrowUp', {}, 0xff52],
		['ArrowRight', 'ArrowRight', {}, 0xff53],
		['ArrowDown', 'ArrowDown', {}, 0xff54],
		['PrintScreen', 'PrintScreen', {}, 0xff61],
		['ScrollLock', 'ScrollLock', {}, 0xff14],
		['Pause', 'Pause', {}, 0xff13],
		['ContextMenu', 'ContextMenu', {}, 0xff67],
		['CapsLock', 'CapsLock', {}, 0xffe5],
		['NumLock', 'NumLock', {}, 0xff7f],
		['Numpad5', 'Clear', {}, 0xff0b],
		['F1', 'F1', {}, 0xffbe],
		['F12', 'F12', {}, 0xffc9],
		// Ctrl, Alt or Meta on a letter or digit whose character is not printable ASCII: the code decides.
		['KeyC', '\u0003', { ctrlKey: true }, 0x63],
		['KeyQ', 'œ', { altKey: true }, 0x71],
		['Digit2', '²', { metaKey: true }, 0x32],
		// ... and a printable one stays.
		['KeyC', 'c', { ctrlKey: true }, 0x63],
		['KeyA', 'Q', { ctrlKey: true }, 0x51],
		// Not on a letter or digit: the character's own rule.
		['Semicolon', 'ö', { altKey: true }, 0xf6]
	])('%s "%s" %o is %i', (code, k, extra, expected) => {
		expect(sym(code, k, extra)).toBe(expected);
	});

	it.each([
		['KeyA', 'Dead'],
		['KeyA', 'Process'],
		['KeyA', 'Unidentified'],
		['AltRight', 'AltGraph'],
		['AudioVolumeUp', 'AudioVolumeUp'],
		['KeyA', '\u0007'],
		['Backquote', '\u007f']
	])('%s "%s" sends no keysym', (code, k) => {
		expect(sym(code, k)).toBeNull();
	});

	it('maps characters by code point', () => {
		expect([' ', '~', '\u00a0', 'ÿ', 'Ā', '😀'].map(keysymOfChar)).toEqual([
			0x20, 0x7e, 0xa0, 0xff, 0x1000100, 0x101f600
		]);
		expect(['\t', '\u001f', '\u007f', '\u0080', '\u009f'].map(keysymOfChar)).toEqual([
			null,
			null,
			null,
			0x1000080,
			0x100009f
		]);
	});
});

describe('the RDP keyboard', () => {
	it('sends table keys as scancodes, press and release, and other characters as Unicode', () => {
		const sink = new Sink();
		const kb = new DesktopKeyboard('rdp', sink);
		kb.keyDown(key('KeyA', 'a'), true);
		kb.keyUp(key('KeyA', 'a'));
		kb.keyDown(key('ArrowLeft', 'ArrowLeft'), true);
		kb.keyUp(key('ArrowLeft', 'ArrowLeft'));
		expect(kb.keyDown(key('IntlRo', 'ろ'), true)).toBe('sent');
		expect(kb.keyDown(key('IntlRo', 'ろ', { ctrlKey: true }), true)).toBe('ignored');
		expect(kb.keyDown(key('AudioVolumeUp', 'AudioVolumeUp'), true)).toBe('ignored');
		kb.keyDown(key('IntlYen', '😀'), true);
		kb.typeChar('😀');
		expect(sink.sent).toEqual([
			'key 30 down',
			'key 30 up',
			'key 75e down',
			'key 75e up',
			'uni 12429 down',
			'uni 12429 up',
			// A character outside the BMP goes as its surrogate pair, typed or from a key.
			...['uni 55357 down', 'uni 55357 up', 'uni 56832 down', 'uni 56832 up'],
			...['uni 55357 down', 'uni 55357 up', 'uni 56832 down', 'uni 56832 up']
		]);
	});

	it('drops auto-repeated key-downs and sends nothing while not connected', () => {
		const sink = new Sink();
		const kb = new DesktopKeyboard('rdp', sink);
		kb.keyDown(key('KeyB', 'b'), true);
		expect(kb.keyDown(key('KeyB', 'b', { repeat: true }), true)).toBe('ignored');
		expect(kb.keyDown(key('KeyC', 'c'), false)).toBe('ignored');
		expect(kb.keyUp(key('KeyC', 'c'))).toBe('ignored');
		expect(sink.sent).toEqual(['key 48 down']);
	});

	it('Ctrl+Alt+Enter asks for full screen on both protocols and sends nothing', () => {
		for (const protocol of ['rdp', 'vnc'] as const) {
			const sink = new Sink();
			const kb = new DesktopKeyboard(protocol, sink);
			const combo = key('Enter', 'Enter', { ctrlKey: true, altKey: true });
			expect(kb.keyDown(combo, true)).toBe('fullscreen');
			expect(kb.keyDown(combo, false)).toBe('fullscreen');
			expect(sink.sent).toEqual([]);
		}
	});

	it('releases every held key once when the view loses the focus', () => {
		const sink = new Sink();
		const kb = new DesktopKeyboard('rdp', sink);
		kb.keyDown(key('ControlLeft', 'Control'), true);
		kb.keyDown(key('ControlRight', 'Control'), true);
		kb.keyDown(key('KeyX', 'x'), true);
		sink.sent = [];
		kb.releaseAll();
		expect(sink.sent.sort()).toEqual(['key 29 up', 'key 29e up', 'key 45 up']);
		expect(kb.held).toBe(0);
		kb.releaseAll();
		kb.keyUp(key('KeyX', 'x'));
		expect(sink.sent).toHaveLength(3);
	});
});

describe('the VNC keyboard', () => {
	it('sends the keysym of a key-down and the same keysym on its key-up', () => {
		const sink = new Sink();
		const kb = new DesktopKeyboard('vnc', sink);
		kb.keyDown(key('ShiftLeft', 'Shift'), true);
		kb.keyDown(key('Digit1', '!', { shiftKey: true }), true);
		kb.keyUp(key('ShiftLeft', 'Shift'));
		// The key-up reports "1" now that Shift is up; the server must see "!" released.
		kb.keyUp(key('Digit1', '1'));
		expect(sink.sent).toEqual(['sym ffe1 down', 'sym 21 down', 'sym ffe1 up', 'sym 21 up']);
	});

	it('takes back the Ctrl that came less than 50 ms before AltGr, and keeps an older one', () => {
		let now = 1000;
		const sink = new Sink();
		const kb = new DesktopKeyboard('vnc', sink, () => now);
		kb.keyDown(key('ControlLeft', 'Control', { ctrlKey: true }), true);
		now += 10;
		expect(kb.keyDown(key('AltRight', 'AltGraph', { ctrlKey: true, altKey: true }), true)).toBe('sent');
		kb.keyDown(key('KeyQ', '@', { ctrlKey: true, altKey: true }), true);
		expect(sink.sent).toEqual(['sym ffe3 down', 'sym ffe3 up', 'sym 40 down']);
		expect(kb.held).toBe(1);

		sink.sent = [];
		kb.releaseAll();
		kb.keyDown(key('ControlLeft', 'Control', { ctrlKey: true }), true);
		now += 50;
		kb.keyDown(key('AltRight', 'AltGraph', { ctrlKey: true, altKey: true }), true);
		expect(sink.sent).toEqual(['sym 40 up', 'sym ffe3 down']);
		expect(kb.held).toBe(1);
	});

	it('releases held keysyms on blur and types touch keys and characters', () => {
		const sink = new Sink();
		const kb = new DesktopKeyboard('vnc', sink);
		kb.keyDown(key('AltLeft', 'Alt'), true);
		kb.keyDown(key('Tab', 'Tab', { altKey: true }), true);
		kb.keyDown(key('Tab', 'Tab', { altKey: true, repeat: true }), true);
		kb.releaseAll();
		kb.tapKey('Delete');
		kb.tapKey('KeyC', 'c');
		kb.typeChar('é');
		expect(sink.sent).toEqual([
			'sym ffe9 down',
			'sym ff09 down',
			'sym ffe9 up',
			'sym ff09 up',
			'sym ffff down',
			'sym ffff up',
			'sym 63 down',
			'sym 63 up',
			'sym e9 down',
			'sym e9 up'
		]);
	});
});
