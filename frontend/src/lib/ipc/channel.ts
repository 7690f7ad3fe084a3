// Stream channels: an ordered message pipe the page creates and hands to a command as
// {"__channel": id}. Messages are delivered strictly by their index; an early one waits for the
// earlier ones, and the end notice closes the channel only after everything before it arrived.
// Every JSON message is acknowledged once its handler is done with it (when the handler returns a
// promise, once that settles), so a back end that holds its source while the page has too much
// unhandled keeps sending as fast as the consumer handles.
import { channelMessageBytes } from './ack';

/** Handles one message; one that returns a promise is done with it once that settles. */
export type ChannelHandler<T> = (message: T) => unknown;
/** Told the count of each JSON message once it is handled. */
export type ChannelAcknowledge = (channel: number, bytes: number) => void;

export class Channel<T = unknown> {
	readonly id: number;
	onmessage: ChannelHandler<T>;
	private nextIndex = 0;
	private held = new Map<number, { message: T; counted: boolean }>();
	private endIndex: number | null = null;
	private closedFlag = false;
	private readonly onClosed: (id: number) => void;
	private readonly reportError: (error: unknown) => void;
	private readonly acknowledge: ChannelAcknowledge | undefined;

	constructor(
		id: number,
		onmessage: ChannelHandler<T>,
		onClosed: (id: number) => void,
		reportError: (error: unknown) => void,
		acknowledge?: ChannelAcknowledge
	) {
		this.id = id;
		this.onmessage = onmessage;
		this.onClosed = onClosed;
		this.reportError = reportError;
		this.acknowledge = acknowledge;
	}

	get closed(): boolean {
		return this.closedFlag;
	}

	/**
	 * Takes message `index`; delivers it and every held successor that is now due. A `counted`
	 * message (a JSON message; bulk bytes are not) is acknowledged once handled.
	 */
	push(index: number, message: T, counted = false): void {
		if (this.closedFlag || index < this.nextIndex) return;
		this.held.set(index, { message, counted });
		this.drain();
	}

	/** Takes the end notice: `index` is the number of messages sent before it. */
	end(index: number): void {
		if (this.closedFlag) return;
		this.endIndex = index;
		this.drain();
	}

	private acknowledgeAfter(handled: unknown, bytes: number): void {
		const acknowledge = this.acknowledge as ChannelAcknowledge;
		if (handled instanceof Promise) {
			// A failed handler has still let go of the message.
			void handled.then(
				() => acknowledge(this.id, bytes),
				(error: unknown) => {
					this.reportError(error);
					acknowledge(this.id, bytes);
				}
			);
		} else {
			acknowledge(this.id, bytes);
		}
	}

	toJSON(): { __channel: number } {
		return { __channel: this.id };
	}

	private drain(): void {
		while (this.held.has(this.nextIndex)) {
			const { message, counted } = this.held.get(this.nextIndex) as { message: T; counted: boolean };
			this.held.delete(this.nextIndex);
			this.nextIndex += 1;
			let handled: unknown = undefined;
			try {
				handled = this.onmessage(message);
			} catch (error) {
				this.reportError(error);
			}
			if (counted && this.acknowledge) this.acknowledgeAfter(handled, channelMessageBytes(message));
		}
		if (this.endIndex !== null && this.nextIndex >= this.endIndex) {
			this.closedFlag = true;
			this.held.clear();
			this.onClosed(this.id);
		}
	}
}

/** A frame message as bytes, never copied: buffers and views are read in place, number lists converted. */
export function frameBytes(message: unknown): Uint8Array {
	if (message instanceof Uint8Array) return message;
	if (message instanceof ArrayBuffer) return new Uint8Array(message);
	if (ArrayBuffer.isView(message)) return new Uint8Array(message.buffer, message.byteOffset, message.byteLength);
	if (Array.isArray(message)) return Uint8Array.from(message as number[]);
	return new Uint8Array(0);
}
