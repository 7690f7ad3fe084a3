// The keyboard of a remote desktop: DOM key events to RDP scancodes or characters, or to VNC
// keysyms; the keys held on the server, so that they can all be released when the view loses the
// focus or the session closes.
import { KEYSYM_CONTROL_LEFT, keysymOf, keysymOfChar, type KeyLike } from './keysyms';
import { scancodeOf } from './scancodes';

export type DesktopProtocol = 'rdp' | 'vnc';

/** Where the keyboard's input goes: the session's key commands. */
export interface KeySink {
	rdpKey(scancode: number, extended: boolean, release: boolean): void;
	rdpUnicode(code: number, release: boolean): void;
	vncKey(keysym: number, down: boolean): void;
}

export interface KeyEventLike extends KeyLike {
	repeat: boolean;
	shiftKey: boolean;
}

/** What the view does with the DOM event after the keyboard saw it. */
export type KeyOutcome = 'sent' | 'fullscreen' | 'ignored';

/** Windows sends a left Ctrl this shortly before AltGr; that Ctrl is not the user's. */
export const ALTGR_CTRL_MS = 50;

export class DesktopKeyboard {
	/** RDP: the held keys, by scancode and extended flag ("29" or "29e"). */
	private readonly rdpHeld = new Map<string, { scancode: number; extended: boolean }>();
	/** VNC: the keysym sent for each held DOM code. */
	private readonly vncHeld = new Map<string, number>();
	private controlLeftAt: number | null = null;

	constructor(
		private readonly protocol: DesktopProtocol,
		private readonly sink: KeySink,
		private readonly now: () => number = () => performance.now()
	) {}

	/** Handles a key-down; `connected` says whether input may go to the server. */
	keyDown(event: KeyEventLike, connected: boolean): KeyOutcome {
		if (event.ctrlKey && event.altKey && (event.code === 'Enter' || event.key === 'Enter')) return 'fullscreen';
		if (!connected || event.repeat) return 'ignored';
		return this.protocol === 'rdp' ? this.rdpDown(event) : this.vncDown(event);
	}

	/** Handles a key-up: releases what the key-down of the same code pressed. */
	keyUp(event: KeyLike): KeyOutcome {
		if (this.protocol === 'rdp') {
			const code = scancodeOf(event.code);
			if (!code) return 'ignored';
			const name = heldName(code.scancode, code.extended);
			if (!this.rdpHeld.delete(name)) return 'ignored';
			this.sink.rdpKey(code.scancode, code.extended, true);
			return 'sent';
		}
		const keysym = this.vncHeld.get(event.code);
		if (keysym === undefined) return 'ignored';
		this.vncHeld.delete(event.code);
		this.sink.vncKey(keysym, false);
		return 'sent';
	}

	/** Releases every held key on the server and forgets them. */
	releaseAll(): void {
		for (const { scancode, extended } of this.rdpHeld.values()) this.sink.rdpKey(scancode, extended, true);
		for (const keysym of this.vncHeld.values()) this.sink.vncKey(keysym, false);
		this.rdpHeld.clear();
		this.vncHeld.clear();
		this.controlLeftAt = null;
	}

	/** The number of keys held on the server. */
	get held(): number {
		return this.rdpHeld.size + this.vncHeld.size;
	}

	/**
	 * Presses (or, with `release`, lifts) one key outside of DOM events, as the touch keys do: by
	 * its DOM code; `ch` is the character of a letter or digit key (VNC sends its keysym).
	 */
	sendKey(code: string, release: boolean, ch?: string): void {
		if (this.protocol === 'rdp') {
			const sc = scancodeOf(code);
			if (sc) this.sink.rdpKey(sc.scancode, sc.extended, release);
			return;
		}
		const keysym =
			ch !== undefined
				? keysymOfChar(ch)
				: keysymOf({ key: code, code, ctrlKey: false, altKey: false, metaKey: false });
		if (keysym !== null) this.sink.vncKey(keysym, !release);
	}

	/** Presses and releases one key (see `sendKey`). */
	tapKey(code: string, ch?: string): void {
		this.sendKey(code, false, ch);
		this.sendKey(code, true, ch);
	}

	/** Types one character as a character (not as a key). */
	typeChar(ch: string): void {
		if (this.protocol === 'rdp') {
			this.unicode(ch);
			return;
		}
		const keysym = keysymOfChar(ch);
		if (keysym === null) return;
		this.sink.vncKey(keysym, true);
		this.sink.vncKey(keysym, false);
	}

	private rdpDown(event: KeyEventLike): KeyOutcome {
		const code = scancodeOf(event.code);
		if (code) {
			this.rdpHeld.set(heldName(code.scancode, code.extended), code);
			this.sink.rdpKey(code.scancode, code.extended, false);
			return 'sent';
		}
		if (event.key.length === 0 || [...event.key].length !== 1) return 'ignored';
		if (event.ctrlKey || event.altKey || event.metaKey) return 'ignored';
		this.unicode(event.key);
		return 'sent';
	}

	/**
	 * Types one character as Unicode key events: press and release of each UTF-16 unit, so that
	 * a character outside the Basic Multilingual Plane arrives as its surrogate pair.
	 */
	private unicode(ch: string): void {
		for (let i = 0; i < ch.length; i++) {
			const unit = ch.charCodeAt(i);
			this.sink.rdpUnicode(unit, false);
			this.sink.rdpUnicode(unit, true);
		}
	}

	private vncDown(event: KeyEventLike): KeyOutcome {
		if (event.key === 'AltGraph') {
			const at = this.controlLeftAt;
			if (at !== null && this.now() - at < ALTGR_CTRL_MS && this.vncHeld.has('ControlLeft')) {
				this.vncHeld.delete('ControlLeft');
				this.sink.vncKey(KEYSYM_CONTROL_LEFT, false);
			}
			return 'sent';
		}
		const keysym = keysymOf(event);
		if (keysym === null) return 'ignored';
		if (event.code === 'ControlLeft') this.controlLeftAt = this.now();
		this.vncHeld.set(event.code, keysym);
		this.sink.vncKey(keysym, true);
		return 'sent';
	}
}

function heldName(scancode: number, extended: boolean): string {
	return extended ? `${scancode}e` : `${scancode}`;
}
