// WebKit engines report one typed character both as text input and as a key-down with key code
// 229; the terminal widget then sends it twice. The filter here remembers the character of the
// last plain text input and lets the widget skip the key-down that repeats it.

export const FIX_STORAGE_KEY = 'quorv.webkitInputFix';
export const FIX_WARNING = '[Terminal] WebKit input fix not installed: ';

/** Keys whose key-down alone does not count as "a key-down was seen" for the widget. */
export const BARE_MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'AltGraph']);

export interface KeyDownLike {
	key: string;
	keyCode: number;
	ctrlKey: boolean;
	metaKey: boolean;
	altKey: boolean;
}

export interface InputLike {
	inputType: string;
	data: string | null;
	isComposing?: boolean;
}

/** Whether the fix applies: WebKit engines only, unless switched off with "off" in local storage. */
export function fixWanted(userAgent: string, stored: string | null): boolean {
	const webkit = userAgent.includes('AppleWebKit') && !/Chrome|Chromium|Edg\//.test(userAgent);
	return webkit && stored !== 'off';
}

export class RepeatedKeyFilter {
	private last: string | null = null;

	noteInput(ev: InputLike, composing: boolean): void {
		this.last = ev.inputType === 'insertText' && ev.data && !composing && !ev.isComposing ? ev.data : null;
	}

	/** True when this key-down repeats the character the input event already gave. */
	repeats(ev: KeyDownLike, composing: boolean, screenReader: boolean): boolean {
		if (this.last === null || composing || screenReader) return false;
		if (ev.ctrlKey || ev.metaKey || ev.altKey) return false;
		return ev.keyCode === 229 && ev.key === this.last;
	}

	forget(): void {
		this.last = null;
	}
}

/** The widget's internals the fix wraps (present in the widget's core object). */
interface WidgetCore {
	_keyDown: (ev: KeyboardEvent) => boolean | undefined;
	_inputEvent: (ev: InputEvent) => boolean;
	_keyDownSeen: boolean;
	_compositionHelper?: { isComposing: boolean };
	textarea?: HTMLTextAreaElement;
	optionsService?: { rawOptions: { screenReaderMode?: boolean } };
}

/** The missing part of the widget's internals, or null when the fix can be installed. */
export function missingPart(core: unknown): string | null {
	if (!core || typeof core !== 'object') return '_core';
	const c = core as Partial<WidgetCore>;
	if (typeof c._keyDown !== 'function') return '_keyDown';
	if (typeof c._inputEvent !== 'function') return '_inputEvent';
	if (typeof c._keyDownSeen !== 'boolean') return '_keyDownSeen';
	if (!c._compositionHelper || typeof c._compositionHelper.isComposing !== 'boolean') return '_compositionHelper';
	if (!c.textarea) return 'textarea';
	return null;
}

/** Wraps the widget's key-down and input handling; returns the function that removes the fix, or null. */
export function installWebKitFix(terminal: unknown): (() => void) | null {
	const core = (terminal as { _core?: unknown })._core;
	const missing = missingPart(core);
	if (missing) {
		console.warn(FIX_WARNING + missing);
		return null;
	}
	const c = core as WidgetCore;
	const filter = new RepeatedKeyFilter();
	const keyDown = c._keyDown;
	const inputEvent = c._inputEvent;
	const composing = () => c._compositionHelper?.isComposing === true;
	c._keyDown = function (ev: KeyboardEvent) {
		if (filter.repeats(ev, composing(), c.optionsService?.rawOptions.screenReaderMode === true)) return false;
		const seen = c._keyDownSeen;
		const result = keyDown.call(c, ev);
		if (BARE_MODIFIERS.has(ev.key)) c._keyDownSeen = seen;
		return result;
	};
	c._inputEvent = function (ev: InputEvent) {
		filter.noteInput(ev, composing());
		return inputEvent.call(c, ev);
	};
	const textarea = c.textarea as HTMLTextAreaElement;
	const forget = () => filter.forget();
	const events = ['keyup', 'compositionstart', 'compositionend', 'blur'];
	for (const name of events) textarea.addEventListener(name, forget);
	return () => {
		c._keyDown = keyDown;
		c._inputEvent = inputEvent;
		for (const name of events) textarea.removeEventListener(name, forget);
	};
}
