// One terminal widget and its wiring to an SSH connection or a local terminal: output in
// (acknowledged after each write; the focused terminal first, the others in small pieces and
// painted a few times a second), keystrokes and size changes out, copy and paste, zoom, the GPU renderer and the WebKit
// keystroke fix. Loaded on demand with the widget, so the page's first load stays small.
import '@xterm/xterm/css/xterm.css';
import { Terminal, type ITheme } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { PartialWriteError } from '$lib/api/ordered-writes';
import { ptyResize, ptyWrite } from '$lib/api/pty';
import { serialSend } from '$lib/api/serial';
import { sshConnect, sshReady, sshResize, sshSend, type SshConnectParams } from '$lib/api/ssh';
import { webviewRefocus } from '$lib/api/app';
import { ackEvent, errorText, listen, type UnlistenFn } from '$lib/ipc';
import { inDesktopWindow, readPrimary, readText, writePrimary, writeText } from '$lib/shell/clipboard';
import { openUrl } from '$lib/shell/opener';
import { isMobile } from '$lib/stores/platform';
import { setSetting, settings } from '$lib/stores/settings.svelte';
import type { Theme } from '$lib/theme/themes';
import { ExitOnce } from './exit';
import { OutputPump, type OutputTap } from './output';
import { OutputLane } from './output-lane';
import { gateRendering, type RenderGate } from './render-gate';
import { pasteDecision } from './paste-guard';
import { GpuRenderer, type GpuAddon } from './renderer';
import { terminalWebGL } from './gpu-choice';
import { typingHold } from './typing-hold';
import { applySticky, type Sticky } from './touch-keys';
import { FIX_STORAGE_KEY, fixWanted, installWebKitFix } from './webkit-fix';
import { PinchZoom, wheelStep, zoomStep } from './zoom';
import { registerReader } from './readers';
import { terminalFont } from './terminal-font';
import { terminalLineHeight } from './row-metrics';
import { InlineCompletion } from './inline-completion';
import { snippetStore } from '$lib/features/snippets/snippets.svelte';

const RESIZE_DEBOUNCE_MS = 50;
const REFOCUS_QUIET_MS = 200;

/** An SSH connection, a local terminal (a program in a pseudo terminal on this machine), or a
 * serial line of this machine (its id is the port's name). */
export type TerminalKind = 'ssh' | 'local' | 'serial';

export interface SessionHooks {
	/** A multi-line paste waits for the user's answer. */
	askPaste(text: string): void;
	/** The connection's exit event arrived (the session ended). */
	exited(): void;
	title(title: string): void;
	/** The output listeners of the first connection are in place. */
	ready(): void;
	/** The touch bar's sticky modifiers; cleared after one use. */
	sticky(): Sticky;
	/** Output also goes here (a shared terminal); a promise holds its acknowledgement. */
	output?: OutputTap;
	clearSticky(): void;
}

/** The family as the browser font loader takes it: quoted unless generic or already a list. */
export function loaderFamily(family: string): string {
	return family === 'monospace' || family.includes(',') ? family : `"${family}"`;
}

/** The stored choice of the WebKit keystroke fix ("off" switches it off); null when unreadable. */
function storedFixChoice(): string | null {
	try {
		return localStorage.getItem(FIX_STORAGE_KEY);
	} catch {
		return null;
	}
}

function themeOf(theme: Theme): ITheme {
	return { ...theme.terminal };
}

async function preloadFont(family: string, size: number): Promise<void> {
	if (typeof document === 'undefined' || !document.fonts) return;
	const name = loaderFamily(family);
	try {
		await Promise.all([document.fonts.load(`${size}px ${name}`), document.fonts.load(`bold ${size}px ${name}`)]);
	} catch {
		// A font that cannot be loaded leaves the widget on its fallback.
	}
}

export class TerminalSession {
	readonly term: Terminal;
	private readonly fit = new FitAddon();
	private gpu: GpuRenderer | null = null;
	private connectionId: string;
	private unlisteners: UnlistenFn[] = [];
	private cleanups: (() => void)[] = [];
	private pump: OutputPump | null = null;
	private readonly lane: OutputLane;
	private gate: RenderGate | null = null;
	private completion: InlineCompletion | null = null;
	private focusedFlag = false;
	private exit = new ExitOnce();
	private resizeTimer: ReturnType<typeof setTimeout> | null = null;
	private refocusTimer: ReturnType<typeof setTimeout> | null = null;
	private observer: ResizeObserver | null = null;
	private lastSize = { cols: 0, rows: 0 };
	/** A local terminal exists on the back end only once it was started: sizes wait until then. */
	private sizeWanted: boolean;
	private disposed = false;
	private readonly pinch = new PinchZoom();
	private dropReader: (() => void) | null = null;

	constructor(
		private readonly container: HTMLElement,
		connectionId: string,
		private readonly hooks: SessionHooks,
		theme: Theme,
		private readonly kind: TerminalKind = 'ssh'
	) {
		this.connectionId = connectionId;
		this.sizeWanted = kind === 'ssh';
		this.term = new Terminal({
			fontFamily: terminalFont(settings.fontFamily, isMobile()),
			fontSize: settings.fontSize || 14,
			cursorBlink: true,
			cursorStyle: 'bar',
			scrollback: 10000,
			allowProposedApi: true,
			theme: themeOf(theme)
		});
		container.style.setProperty('--term-bg', theme.terminal.background);
		this.term.loadAddon(this.fit);
		this.term.loadAddon(
			new WebLinksAddon((_event, uri) => {
				openUrl(uri).catch((error) => console.error('Failed to open link:', error));
			})
		);
		this.term.loadAddon(new Unicode11Addon());
		this.term.unicode.activeVersion = '11';
		// What the focused terminal writes may be a typed key's echo (see typing-hold.ts).
		this.lane = new OutputLane({
			write: (data, done) =>
				this.term.write(data, () => {
					if (this.focusedFlag) typingHold().wrote();
					done();
				})
		});
	}

	get id(): string {
		return this.connectionId;
	}

	/** Opens the widget in its container and connects it to the connection's events. */
	async open(): Promise<void> {
		const font = this.term.options.fontFamily ?? 'monospace';
		const size = this.term.options.fontSize ?? 14;
		await preloadFont(font, size);
		if (this.disposed) return;
		this.term.options.lineHeight = terminalLineHeight(font, size);
		this.term.open(this.container);
		this.gate = gateRendering(this.term);
		// Shown on the element, so a check in the real window can see that it took hold.
		this.container.dataset.paintGate = this.gate ? 'on' : 'missing';
		this.setFocused(this.focusedFlag);
		await this.startGpu();
		if (this.disposed) return;
		requestAnimationFrame(() => this.fitNow());
		this.installInput();
		this.installHandlers();
		await this.subscribe();
		if (this.disposed) return;
		this.hooks.ready();
	}

	private async startGpu(): Promise<void> {
		// On a software rasteriser the DOM renderer paints as fast and costs far less memory.
		if (!terminalWebGL()) return;
		let WebglAddon: typeof import('@xterm/addon-webgl').WebglAddon;
		try {
			({ WebglAddon } = await import('@xterm/addon-webgl'));
		} catch {
			return;
		}
		const webkit = fixWanted(navigator.userAgent, null);
		this.gpu = new GpuRenderer({
			create: () => new WebglAddon(webkit) as unknown as GpuAddon,
			load: (addon) => this.term.loadAddon(addon as unknown as InstanceType<typeof WebglAddon>),
			repaint: () => this.term.refresh(0, this.term.rows - 1)
		});
		this.gpu.start();
		const onLost = (event: Event) => {
			if (event.target instanceof HTMLCanvasElement) this.gpu?.contextLost();
		};
		this.container.addEventListener('webglcontextlost', onLost, true);
		this.cleanups.push(() => this.container.removeEventListener('webglcontextlost', onLost, true));
	}

	/** Listens to the connection's output and exit, then tells the back end it may send. */
	private async subscribe(): Promise<void> {
		const id = this.connectionId;
		const local = this.kind === 'local';
		const dataEvent =
			this.kind === 'serial'
				? (`serial-data-${id}` as const)
				: local
					? (`pty-data-${id}` as const)
					: (`ssh-data-${id}` as const);
		const pump = new OutputPump(this.lane, (event, payload) => ackEvent(event, payload), this.hooks.output);
		this.pump = pump;
		this.exit = new ExitOnce();
		const exit = this.exit;
		const offData = await listen(dataEvent, (event) => pump.deliver(dataEvent, event.payload));
		const onExit = (payload: unknown) => {
			// A local terminal's exit is the record {code}, or null when its status is not known.
			const line = exit.take(payload);
			if (line === null) return;
			this.term.write(line);
			this.hooks.exited();
		};
		// A serial line has no end of its own: it lasts until its tab closes it.
		const offExit =
			this.kind === 'serial'
				? () => {}
				: local
					? await listen(`pty-exit-${id}`, (event) => onExit(event.payload))
					: await listen(`ssh-exit-${id}`, (event) => onExit(event.payload));
		this.unlisteners.push(offData, offExit);
		if (this.disposed) return this.dropListeners();
		this.dropReader?.();
		this.dropReader = registerReader(id, {
			size: () => ({ cols: this.term.cols, rows: this.term.rows }),
			read: (start, count) => this.read(start, count),
			lineCount: () => this.term.buffer.active.length
		});
		if (this.kind === 'ssh') sshReady(id).catch(() => {});
	}

	private dropListeners(): void {
		this.pump?.stop();
		for (const off of this.unlisteners.splice(0)) off();
	}

	private send(text: string | Uint8Array): void {
		if (this.kind === 'serial') {
			// The line takes text; raw bytes from the widget (mouse reports) go as their characters.
			const data = typeof text === 'string' ? text : String.fromCharCode(...text);
			serialSend(this.connectionId, data).catch((error) => {
				console.error('[Terminal] Failed to write to the serial line:', error);
				if (!this.disposed) this.term.write(`\r\n\x1b[90m[${errorText(error)}]\x1b[0m\r\n`);
			});
		} else if (this.kind === 'local')
			ptyWrite(this.connectionId, text).catch((error) => {
				console.error('[Terminal] Failed to write to PTY:', error);
				// A write that stopped part-way says in the terminal how much of it the program got.
				if (error instanceof PartialWriteError && !this.disposed)
					this.term.write(`\r\n\x1b[90m[Input stopped: ${error.message}]\x1b[0m\r\n`);
			});
		else
			sshSend(this.connectionId, text).catch((error) => {
				console.error('[Terminal] Failed to write to SSH:', error);
				// A host that takes no more input (its queue is full) says so where the user types.
				if (!this.disposed) this.term.write(`\r\n\x1b[90m[${errorText(error)}]\x1b[0m\r\n`);
			});
	}

	/** Typed text as the widget produced it (or the touch bar's text): sticky modifiers, then out. */
	input(text: string): void {
		const sticky = this.hooks.sticky();
		let out = text;
		if (sticky.ctrl || sticky.alt) {
			out = applySticky(text, sticky);
			this.hooks.clearSticky();
		}
		this.send(out);
	}

	/** Bytes exactly as given (the touch bar's key sequences). */
	sendRaw(text: string): void {
		this.send(text);
	}

	get applicationCursor(): boolean {
		return this.term.modes.applicationCursorKeysMode;
	}

	private installInput(): void {
		snippetStore.ensureLoaded();
		const completion = new InlineCompletion(
			this.term,
			this.container,
			() => snippetStore.index,
			(text) => this.send(text)
		);
		this.completion = completion;
		this.cleanups.push(() => completion.dispose());
		const onData = this.term.onData((text) => {
			completion.typed(text);
			this.input(text);
		});
		const onBinary = this.term.onBinary((data) => this.send(Uint8Array.from(data, (ch) => ch.charCodeAt(0) & 0xff)));
		const onTitle = this.term.onTitleChange((title) => this.hooks.title(title));
		const onRender = this.term.onRender(() => {
			if (this.focusedFlag) typingHold().painted();
		});
		this.cleanups.push(
			() => onData.dispose(),
			() => onBinary.dispose(),
			() => onTitle.dispose(),
			() => onRender.dispose()
		);
		this.term.attachCustomKeyEventHandler((event) => this.keyDown(event));
		if (fixWanted(navigator.userAgent, storedFixChoice())) {
			const remove = installWebKitFix(this.term);
			// Shown on the element, so a check in the real window can see that it took hold.
			this.container.dataset.keystrokeFix = remove ? 'on' : 'missing';
			if (remove) this.cleanups.push(remove);
		}
	}

	/** Copy and paste keys, before the widget sees them; false swallows the key. */
	private keyDown(event: KeyboardEvent): boolean {
		if (event.type !== 'keydown') return true;
		// The terminals without the focus wait until this key's echo is painted (at most briefly).
		if (this.focusedFlag) typingHold().typed();
		if (this.completion && !this.completion.key(event)) return false;
		const mod = event.ctrlKey || event.metaKey;
		const key = event.key.toLowerCase();
		// Ctrl+Shift+C copies the selection, as in the terminals of Linux desktops; without one the
		// key does nothing (it never reaches the shell as an interrupt).
		if (event.ctrlKey && event.shiftKey && !event.altKey && !event.metaKey && key === 'c') {
			event.preventDefault();
			if (this.term.hasSelection()) this.copySelection();
			return false;
		}
		if (!mod || event.altKey || event.shiftKey) return true;
		if (key === 'c' && this.term.hasSelection()) {
			event.preventDefault();
			this.copySelection();
			return false;
		}
		if (key === 'v') {
			event.preventDefault();
			void this.pasteFromClipboard();
			return false;
		}
		return true;
	}

	/** Copies the selection to the clipboard; false when nothing is selected. */
	copySelected(): boolean {
		if (!this.term.hasSelection()) return false;
		this.copySelection();
		return true;
	}

	private copySelection(): void {
		const text = this.term.getSelection();
		this.term.clearSelection();
		writeText(text).catch((error) => console.error('Clipboard write failed:', error));
	}

	async pasteFromClipboard(): Promise<void> {
		let text: string;
		try {
			text = await readText();
		} catch (error) {
			console.error('Clipboard read failed:', error);
			return;
		}
		this.guardPaste(typeof text === 'string' ? text : '');
	}

	private async pastePrimary(): Promise<void> {
		let text: string | null;
		try {
			text = await readPrimary();
		} catch (error) {
			console.error('Primary selection read failed:', error);
			return;
		}
		this.focus();
		if (typeof text === 'string' && text) this.guardPaste(text);
	}

	/** A paste through the guard: at once, or waiting for the user's answer. */
	guardPaste(text: string): void {
		const decision = pasteDecision(text, settings.warnOnMultilinePaste, settings.multilinePasteThreshold);
		if (decision === 'paste') this.term.paste(text);
		else if (decision === 'ask') this.hooks.askPaste(text);
	}

	/** Pastes through the widget (bracketed-paste mode applies). */
	paste(text: string): void {
		this.term.paste(text);
		this.focus();
	}

	private on<K extends keyof HTMLElementEventMap>(
		target: HTMLElement | Window,
		name: K,
		handler: (event: HTMLElementEventMap[K]) => void,
		options?: AddEventListenerOptions
	): void {
		target.addEventListener(name, handler as EventListener, options);
		this.cleanups.push(() => target.removeEventListener(name, handler as EventListener, options));
	}

	private installHandlers(): void {
		const box = this.container;
		// Linux's primary selection in the desktop window: selecting text sets it, and the middle
		// button pastes it (WebKit would paste the clipboard). A browser does both itself.
		if (inDesktopWindow()) {
			const onSelection = this.term.onSelectionChange(() => {
				const text = this.term.getSelection();
				if (text) writePrimary(text).catch((error) => console.error('Primary selection write failed:', error));
			});
			this.cleanups.push(() => onSelection.dispose());
			const middle = (event: MouseEvent) => {
				if (event.button !== 1) return;
				event.preventDefault();
				event.stopImmediatePropagation();
				if (event.type === 'mousedown') void this.pastePrimary();
			};
			for (const name of ['mousedown', 'mouseup', 'auxclick'] as const) this.on(box, name, middle, { capture: true });
		}
		this.on(box, 'contextmenu', (event) => {
			event.preventDefault();
			if (this.term.hasSelection()) this.copySelection();
			else void this.pasteFromClipboard();
		});
		const textarea = this.term.textarea;
		if (textarea) {
			this.on(
				textarea,
				'paste',
				(event) => {
					event.preventDefault();
					event.stopImmediatePropagation();
					this.guardPaste(event.clipboardData?.getData('text/plain') ?? '');
				},
				{ capture: true }
			);
		}
		this.on(
			box,
			'wheel',
			(event) => {
				if (!event.ctrlKey) return;
				event.preventDefault();
				event.stopPropagation();
				this.zoom(wheelStep(event.deltaY));
			},
			{ capture: true, passive: false }
		);
		const distance = (touches: TouchList) =>
			Math.hypot(touches[0].clientX - touches[1].clientX, touches[0].clientY - touches[1].clientY);
		this.on(box, 'touchstart', (event) => {
			if (event.touches.length === 2) this.pinch.start(distance(event.touches));
		});
		this.on(box, 'touchmove', (event) => {
			if (event.touches.length !== 2) return;
			const step = this.pinch.move(distance(event.touches));
			if (step) this.zoom(step);
		});
		this.on(box, 'touchend', () => this.pinch.end());
		this.observer = new ResizeObserver(() => {
			if (this.resizeTimer) clearTimeout(this.resizeTimer);
			this.resizeTimer = setTimeout(() => this.fitNow(), RESIZE_DEBOUNCE_MS);
		});
		this.observer.observe(box);
		this.on(window, 'resize', () => {
			if (this.refocusTimer) clearTimeout(this.refocusTimer);
			this.refocusTimer = setTimeout(() => this.repairFocus(), REFOCUS_QUIET_MS);
		});
	}

	/** After the window moved or was resized, the web view gets the keyboard focus back. */
	private repairFocus(): void {
		const textarea = this.term.textarea;
		if (!textarea || document.activeElement !== textarea) return;
		webviewRefocus().catch(() => {});
		const left = textarea.style.left;
		if (!left.endsWith('px')) return;
		textarea.style.left = `${parseFloat(left) + 1}px`;
		void textarea.offsetLeft;
		requestAnimationFrame(() => (textarea.style.left = left));
	}

	/** Fits the grid to the container; a changed grid is sent to the back end. */
	fitNow(): void {
		if (this.disposed || !this.term.element) return;
		if (this.container.clientWidth === 0 || this.container.clientHeight === 0) return;
		try {
			const size = this.fit.proposeDimensions();
			if (!size || !Number.isFinite(size.cols) || !Number.isFinite(size.rows)) return;
			if (size.cols !== this.term.cols || size.rows !== this.term.rows) this.term.resize(size.cols, size.rows);
		} catch (error) {
			console.error('[Terminal] Fit error:', error);
			return;
		}
		const { cols, rows } = this.term;
		// A serial line has no size to tell.
		if (!this.sizeWanted || this.kind === 'serial') return;
		if (cols === this.lastSize.cols && rows === this.lastSize.rows) return;
		this.lastSize = { cols, rows };
		if (this.kind === 'local')
			ptyResize(this.connectionId, cols, rows).catch((error) =>
				console.error('[Terminal] Failed to resize PTY:', error)
			);
		else
			sshResize(this.connectionId, cols, rows).catch((error) =>
				console.error('[Terminal] Failed to resize SSH:', error)
			);
	}

	/** The back end's terminal now exists: sends the current size (its first fit came before it). */
	resendSize(): void {
		this.sizeWanted = true;
		this.lastSize = { cols: 0, rows: 0 };
		this.fitNow();
	}

	/** One zoom step; at a limit nothing changes and nothing is saved. */
	zoom(step: number): void {
		const next = zoomStep(this.term.options.fontSize ?? 14, step);
		if (next === this.term.options.fontSize) return;
		setSetting('fontSize', next);
		this.applyFont(settings.fontFamily, next);
	}

	/** Applies the settings' font (from this view or another): cache cleared, grid refitted. */
	async applyFont(family: string, size: number): Promise<void> {
		const font = terminalFont(family, isMobile());
		if (font === this.term.options.fontFamily && size === this.term.options.fontSize) return;
		if (font !== this.term.options.fontFamily) await preloadFont(font, size);
		if (this.disposed) return;
		this.term.options.fontFamily = font;
		this.term.options.fontSize = size;
		this.term.options.lineHeight = terminalLineHeight(font, size);
		this.term.clearTextureAtlas();
		this.fitNow();
	}

	setTheme(theme: Theme): void {
		this.term.options.theme = themeOf(theme);
		this.container.style.setProperty('--term-bg', theme.terminal.background);
	}

	focus(): void {
		this.term.focus();
	}

	/** The terminal has the keyboard's attention (shown and active): its output goes first and paints at once. */
	setFocused(focused: boolean): void {
		// A key typed here no longer waits for an answer once the terminal lost the focus.
		if (this.focusedFlag && !focused) typingHold().release();
		this.focusedFlag = focused;
		this.lane.focused = focused;
		if (this.gate) this.gate.throttled = !focused;
	}

	/** The view became visible: refit on the next frame, and take the focus when active. */
	shown(active: boolean): void {
		if (active) this.focus();
		requestAnimationFrame(() => {
			this.fitNow();
			if (active) {
				this.focus();
				queueMicrotask(() => this.focus());
			}
		});
	}

	/** Connects again with the first connection's parameters; resolves with the new connection id. */
	async reconnect(params: SshConnectParams): Promise<string> {
		const fresh = { ...params, id: crypto.randomUUID(), cols: this.term.cols, rows: this.term.rows };
		const id = await sshConnect(fresh);
		this.dropListeners();
		this.connectionId = typeof id === 'string' && id ? id : fresh.id;
		this.lastSize = { cols: this.term.cols, rows: this.term.rows };
		await this.subscribe();
		return this.connectionId;
	}

	write(text: string): void {
		this.term.write(text);
	}

	/** Text of the buffer's lines `start` .. `start + count` (the last `count` lines without start). */
	read(start?: number, count?: number): string {
		const buffer = this.term.buffer.active;
		const from = start ?? Math.max(0, buffer.length - (count ?? 50));
		const to = count === undefined ? buffer.length : Math.min(buffer.length, from + count);
		const lines: string[] = [];
		for (let i = from; i < to; i++) lines.push(buffer.getLine(i)?.translateToString(true) ?? '');
		return lines.join('\n').trim();
	}

	dispose(): void {
		if (this.disposed) return;
		this.disposed = true;
		this.dropListeners();
		this.lane.stop();
		this.gate?.remove();
		this.dropReader?.();
		for (const cleanup of this.cleanups.splice(0)) cleanup();
		this.observer?.disconnect();
		if (this.resizeTimer) clearTimeout(this.resizeTimer);
		if (this.refocusTimer) clearTimeout(this.refocusTimer);
		this.gpu?.dispose();
		this.term.dispose();
	}
}
