// Terminal output events: what is written to the terminal, and the acknowledgement of each piece
// once the terminal has written it (the back end holds the stream while too much is unacknowledged).

export type Writable = string | Uint8Array;

/** The data of an output payload: a string, bytes, or a list of byte values; null for anything else. */
export function outputData(payload: unknown): Writable | null {
	if (typeof payload === 'string') return payload;
	if (payload instanceof Uint8Array) return payload;
	if (payload instanceof ArrayBuffer) return new Uint8Array(payload);
	if (Array.isArray(payload) && payload.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) {
		return Uint8Array.from(payload as number[]);
	}
	return null;
}

export interface OutputSink {
	/** Writes `data`; calls `done` once the terminal has processed it. */
	write(data: Writable, done: () => void): void;
}

/**
 * Writes output events in arrival order and acknowledges each text piece exactly once, after the
 * terminal's write callback (the back end emits and counts text pieces; other payloads are not
 * part of its window).
 */
/**
 * Someone else who gets the output too (a shared terminal's other side). A promise answer holds
 * the piece's acknowledgement until it settles, so a slow reader there slows the source.
 */
export type OutputTap = (data: Writable) => Promise<void> | null | undefined;

export class OutputPump {
	private stopped = false;

	constructor(
		private readonly sink: OutputSink,
		private readonly ack: (event: string, payload: string) => void,
		private readonly tap?: OutputTap
	) {}

	deliver(event: string, payload: unknown): void {
		if (this.stopped) return;
		const data = outputData(payload);
		if (data === null) return;
		const held = this.tap?.(data) ?? null;
		let acked = false;
		this.sink.write(data, () => {
			if (acked || typeof payload !== 'string') return;
			acked = true;
			if (held) void held.then(() => this.ack(event, payload));
			else this.ack(event, payload);
		});
	}

	/** No further writes (the view is going). */
	stop(): void {
		this.stopped = true;
	}
}
