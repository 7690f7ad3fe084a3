// Stream channels: an ordered message pipe the page creates and hands to a command as
// {"__channel": id}. Messages are delivered strictly by their index; an early one waits for the
// earlier ones, and the end notice closes the channel only after everything before it arrived.

export type ChannelHandler<T> = (message: T) => void;

export class Channel<T = unknown> {
	readonly id: number;
	onmessage: ChannelHandler<T>;
	private nextIndex = 0;
	private held = new Map<number, T>();
	private endIndex: number | null = null;
	private closedFlag = false;
	private readonly onClosed: (id: number) => void;
	private readonly reportError: (error: unknown) => void;

	constructor(
		id: number,
		onmessage: ChannelHandler<T>,
		onClosed: (id: number) => void,
		reportError: (error: unknown) => void
	) {
		this.id = id;
		this.onmessage = onmessage;
		this.onClosed = onClosed;
		this.reportError = reportError;
	}

	get closed(): boolean {
		return this.closedFlag;
	}

	/** Takes message `index`; delivers it and every held successor that is now due. */
	push(index: number, message: T): void {
		if (this.closedFlag || index < this.nextIndex) return;
		this.held.set(index, message);
		this.drain();
	}

	/** Takes the end notice: `index` is the number of messages sent before it. */
	end(index: number): void {
		if (this.closedFlag) return;
		this.endIndex = index;
		this.drain();
	}

	toJSON(): { __channel: number } {
		return { __channel: this.id };
	}

	private drain(): void {
		while (this.held.has(this.nextIndex)) {
			const message = this.held.get(this.nextIndex) as T;
			this.held.delete(this.nextIndex);
			this.nextIndex += 1;
			try {
				this.onmessage(message);
			} catch (error) {
				this.reportError(error);
			}
		}
		if (this.endIndex !== null && this.nextIndex >= this.endIndex) {
			this.closedFlag = true;
			this.held.clear();
			this.onClosed(this.id);
		}
	}
}

/** A frame message as bytes: buffers pass unchanged, views are copied, number lists converted. */
export function toArrayBuffer(message: unknown): ArrayBuffer {
	if (message instanceof ArrayBuffer) return message;
	if (ArrayBuffer.isView(message)) {
		const copy = new Uint8Array(message.byteLength);
		copy.set(new Uint8Array(message.buffer, message.byteOffset, message.byteLength));
		return copy.buffer;
	}
	if (Array.isArray(message)) return Uint8Array.from(message as number[]).buffer;
	return new ArrayBuffer(0);
}
