// The way from a terminal's output events to its widget: each event is cut into pieces small enough
// that the widget's time-sliced parser can stop between them (one large event would otherwise be
// parsed in one go, keeping keys and frames waiting), and a terminal without the focus hands the
// widget only a few pieces at a time. The focused terminal's pieces go to its widget at once, ahead
// of any backlog of the others, so a key's echo is never queued behind a flood in another tab.
// Every piece still reaches the widget and every event is reported written exactly once, after its
// last piece: flow control keeps running for a terminal nobody looks at.
import type { OutputSink, Writable } from './output';

/** The largest piece handed to the widget at once (characters of text, or bytes). */
export const PIECE = 8 * 1024;
/** How many pieces a terminal without the focus has in its widget at a time. */
export const BACKGROUND_PIECES = 2;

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

	constructor(
		private readonly widget: OutputSink,
		private readonly backgroundPieces = BACKGROUND_PIECES,
		private readonly pieceSize = PIECE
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
			const piece = this.queue.shift() as Piece;
			this.inWidget += 1;
			let written = false;
			this.widget.write(piece.data, () => {
				if (written) return;
				written = true;
				this.inWidget -= 1;
				piece.done?.();
				this.feed();
			});
		}
	}
}
