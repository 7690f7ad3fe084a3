import { afterEach, describe, expect, it, vi } from 'vitest';
import { FIX_WARNING, RepeatedKeyFilter, fixWanted, installWebKitFix } from './webkit-fix';

const WEBKIT_GTK =
	'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const CHROME = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0 Safari/537.36';
const key = (k: string, keyCode = 229, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey', boolean>> = {}) => ({
	key: k,
	keyCode,
	ctrlKey: false,
	metaKey: false,
	altKey: false,
	...mods
});

describe('WebKit keystroke fix', () => {
	afterEach(() => vi.restoreAllMocks());

	it.each([
		[WEBKIT_GTK, null, true],
		[WEBKIT_GTK, 'off', false],
		[WEBKIT_GTK, 'on', true],
		[CHROME, null, false],
		['Mozilla/5.0 AppleWebKit/537.36 Edg/120', null, false]
	])('applies on %s with %j stored: %s', (ua, stored, wanted) => {
		expect(fixWanted(ua, stored)).toBe(wanted);
	});

	it('skips the key-down with code 229 that repeats the text input, and only that one', () => {
		const filter = new RepeatedKeyFilter();
		filter.noteInput({ inputType: 'insertText', data: 'a' }, false);
		expect(filter.repeats(key('a'), false, false)).toBe(true);
		expect(filter.repeats(key('b'), false, false)).toBe(false);
		expect(filter.repeats(key('a', 65), false, false)).toBe(false);
		expect(filter.repeats(key('a'), true, false)).toBe(false);
		expect(filter.repeats(key('a'), false, true)).toBe(false);
		expect(filter.repeats(key('a', 229, { ctrlKey: true }), false, false)).toBe(false);
		filter.forget();
		expect(filter.repeats(key('a'), false, false)).toBe(false);
		filter.noteInput({ inputType: 'insertText', data: 'a' }, true);
		expect(filter.repeats(key('a'), false, false)).toBe(false);
		filter.noteInput({ inputType: 'deleteContentBackward', data: null }, false);
		expect(filter.repeats(key('a'), false, false)).toBe(false);
	});

	it('wraps the widget so a repeated key-down is not passed on and a bare modifier keeps the seen flag', () => {
		const seen: string[] = [];
		const textarea = new EventTarget();
		const core = {
			_keyDownSeen: false,
			_compositionHelper: { isComposing: false },
			textarea,
			_keyDown(ev: KeyboardEvent) {
				this._keyDownSeen = true;
				seen.push(`down:${ev.key}`);
				return true;
			},
			_inputEvent(ev: InputEvent) {
				seen.push(`input:${ev.data}`);
				return true;
			}
		};
		const remove = installWebKitFix({ _core: core });
		expect(remove).not.toBeNull();
		core._inputEvent({ inputType: 'insertText', data: 'x' } as InputEvent);
		core._keyDown(key('x') as unknown as KeyboardEvent);
		core._keyDown(key('Shift', 16) as unknown as KeyboardEvent);
		expect(core._keyDownSeen).toBe(false);
		textarea.dispatchEvent(new Event('keyup'));
		core._keyDown(key('x') as unknown as KeyboardEvent);
		expect(seen).toEqual(['input:x', 'down:Shift', 'down:x']);
		remove?.();
		core._inputEvent({ inputType: 'insertText', data: 'y' } as InputEvent);
		core._keyDown(key('y') as unknown as KeyboardEvent);
		expect(seen.slice(-2)).toEqual(['input:y', 'down:y']);
	});

	it('is not installed, with a warning naming the part, when the widget differs', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		expect(installWebKitFix({ _core: { _keyDown: () => true } })).toBeNull();
		expect(warn).toHaveBeenCalledWith(FIX_WARNING + '_inputEvent');
	});
});
