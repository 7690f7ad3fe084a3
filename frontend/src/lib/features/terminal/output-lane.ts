// The way from a terminal's output events to its widget: each event is cut into pieces small enough
// that the widget's time-sliced parser can stop between them (one large event would otherwise be
// parsed in one go, keeping keys and frames waiting), and a terminal without the focus hands the
// widget one piece at a time, the next one only on a later turn of the page's event loop. Each
// background terminal therefore parses at most one piece per turn, and keys, frames and the focused
// terminal get the thread in between. The focused terminal's pieces go to its widget at once, ahead
// of any backlog of the others, so a key's echo is never queued behind a flood in another tab.
// While a key typed in the focused terminal waits for its echo (the typing hold), a background
// terminal gets no new piece: the key's way out and its echo come first.
// Every piece still reaches the widget and every event is reported written exactly once, after its
// last piece: flow control keeps running for a terminal nobody looks at.
import type { OutputSink, Writable } from './output';
import { typingHold, type Hold } from './typing-hold';

/** The largest piece handed to the widget at once (characters of text, or bytes). */
export const PIECE = 8 * 1024;
/** How many pieces a terminal without the focus has in its widget at a time. */
export const BACKGROUND_PIECES = 1;

/** Runs work on a later turn of the page's event loop. */
export interface Turns {
	later(run: () => void): void;
}

/**
 * Later turns through a MessageChannel: a posted message runs as a task of its own once the tasks
 * already waiting (keys, socket messages, frames) had their turn. Unlike a chain of zero-delay
 * timers it is neither stretched to 4 ms per step nor held back while the page is hidden. What is
 * asked for before a turn runs in that turn, in the order asked.
 */
export class MessageTurns implements Turns {
	private readonly waiting: (() => void)[] = [];
	private readonly port: MessagePort;
	private posted = false;

	constructor() {
		const channel = new MessageChannel();
		channel.port1.onmessage = () => this.turn();
		this.port = channel.port2;
	}

	later(run: () => void): void {
		this.waiting.push(run);
		if (this.posted) return;
		this.posted = true;
		this.port.postMessage(null);
	}

	private turn(): void {
		this.posted = false;
		for (const run of this.waiting.splice(0)) run();
	}
}

let pageTurns: MessageTurns | null = null;

/** The page's one source of later turns, shared by every terminal (made on first use). */
export function messageTurns(): Turns {
	pageTurns ??= new MessageTurns();
	return pageTurns;
}

/** `data` in pieces of at most `size` (text is never cut inside a surrogate pair). */
export function pieces(data: Writable, size = PIECE): Writable[] {
	if (data.length <= size) return [data];
	const out: Writable[] = [];
	let at = 0;
	while (at < data.length) {
		let end = Math.min(data.length, at + size);
		if (typeof data === 'string' && end < data.length) {
			const c = data.charCodeAt(end - 1);
			if (c >= 0xd800 && c < 0xdc00) end -= 1;
		}
		out.push(data.slice(at, end));
		at = end;
	}
	return out;
}

interface Piece {
	data: Writable;
	/** Called once the widget wrote the piece: set on the last piece of an event. */
	done: (() => void) | null;
}

/** One terminal's output on its way into the widget (an OutputSink in front of the widget's). */
export class OutputLane implements OutputSink {
	private readonly queue: Piece[] = [];
	private inWidget = 0;
	private focusedFlag = false;
	private stopped = false;
	private turnAsked = false;
	private parked = false;

	constructor(
		private readonly widget: OutputSink,
		private readonly turns: Turns = messageTurns(),
		private readonly backgroundPieces = BACKGROUND_PIECES,
		private readonly pieceSize = PIECE,
		private readonly hold: Hold = typingHold()
	) {}

	get focused(): boolean {
		return this.focusedFlag;
	}

	/** The terminal has the focus (its pieces go at once) or not (a few at a time). */
	set focused(value: boolean) {
		this.focusedFlag = value;
		this.feed();
	}

	/** Pieces waiting for the widget (not yet handed to it). */
	get waiting(): number {
		return this.queue.length;
	}

	write(data: Writable, done: () => void): void {
		if (this.stopped) return;
		const parts = pieces(data, this.pieceSize);
		parts.forEach((part, i) => this.queue.push({ data: part, done: i === parts.length - 1 ? done : null }));
		this.feed();
	}

	/** Nothing more goes to the widget (the view is going). */
	stop(): void {
		this.stopped = true;
		this.queue.length = 0;
	}

	private feed(): void {
		while (!this.stopped && this.queue.length && (this.focusedFlag || this.inWidget < this.backgroundPieces)) {
			if (!this.focusedFlag && this.hold.held) return this.park();
			const piece = this.queue.shift() as Piece;
			this.inWidget += 1;
			let written = false;
			this.widget.write(piece.data, () => {
				if (written) return;
				written = true;
				this.inWidget -= 1;
				piece.done?.();
				if (this.focusedFlag) this.feed();
				else this.feedLater();
			});
		}
	}

	/** A background piece waits for the typing hold's release (one wait at a time). */
	private park(): void {
		if (this.parked) return;
		this.parked = true;
		this.hold.whenFree(() => {
			this.parked = false;
			this.feedLater();
		});
	}

	/** The next background piece goes on a later turn (one turn asked for at a time). */
	private feedLater(): void {
		if (this.turnAsked || this.stopped || !this.queue.length) return;
		this.turnAsked = true;
		this.turns.later(() => {
			this.turnAsked = false;
			this.feed();
		});
	}
}
