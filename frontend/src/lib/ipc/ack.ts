// Flow control of terminal output and of stream channels. The back end keeps a bounded window of
// output emitted to the page but not yet handled by it, and stops reading the source while the
// window is full. The page acknowledges every output event once the terminal has written its
// text: {"t":"ack","event":"<name>","bytes":N}, N the UTF-8 length of the event's text, counted
// exactly as the back end counts the payload it emitted; and the messages of a stream channel once
// its consumer has handled them: {"t":"ack","channel":N,"bytes":B}, B the sum of the messages'
// counts (channelMessageBytes), sent together for the messages handled in one turn.

export interface AckFrame {
	t: 'ack';
	event: string;
	bytes: number;
}

/**
 * The UTF-8 length of `text`. A surrogate pair is one character of 4 bytes; a lone surrogate
 * counts as U+FFFD (3 bytes), as TextEncoder writes it. Counted without copying the text.
 */
export function utf8Length(text: string): number {
	let bytes = 0;
	for (let i = 0; i < text.length; i++) {
		const unit = text.charCodeAt(i);
		if (unit < 0x80) {
			bytes += 1;
		} else if (unit < 0x800) {
			bytes += 2;
		} else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
			const next = text.charCodeAt(i + 1);
			if (next >= 0xdc00 && next <= 0xdfff) {
				bytes += 4;
				i++;
			} else {
				bytes += 3;
			}
		} else {
			bytes += 3;
		}
	}
	return bytes;
}

/** The acknowledgement of one output event whose payload was `payload`. */
export function ackFrame(event: string, payload: string): AckFrame {
	return { t: 'ack', event, bytes: utf8Length(payload) };
}

export interface ChannelAckFrame {
	t: 'ack';
	channel: number;
	bytes: number;
}

/**
 * What one channel message counts, as its sender counted it: a text its UTF-8 length, any other
 * value the UTF-8 length of its JSON text.
 */
export function channelMessageBytes(message: unknown): number {
	if (typeof message === 'string') return utf8Length(message);
	return utf8Length(JSON.stringify(message) ?? 'null');
}

export function channelAckFrame(channel: number, bytes: number): ChannelAckFrame {
	return { t: 'ack', channel, bytes };
}

/**
 * The acknowledgements of stream-channel messages, summed per channel and sent once the current
 * turn is over (or at once when a channel's sum reaches `flushBytes`), so a stream of small
 * messages does not send one frame back for every message.
 */
export class ChannelAcks {
	private readonly pending = new Map<number, number>();
	private scheduled = false;

	constructor(
		private readonly send: (frame: ChannelAckFrame) => void,
		private readonly schedule: (run: () => void) => void = (run) => setTimeout(run, 0),
		private readonly flushBytes = 64 * 1024
	) {}

	/** Channel `channel` has handled messages counting `bytes`. */
	add(channel: number, bytes: number): void {
		if (bytes <= 0) return;
		const sum = (this.pending.get(channel) ?? 0) + bytes;
		if (sum >= this.flushBytes) {
			this.pending.delete(channel);
			this.send(channelAckFrame(channel, sum));
			return;
		}
		this.pending.set(channel, sum);
		if (!this.scheduled) {
			this.scheduled = true;
			this.schedule(() => this.flush());
		}
	}

	/** Sends every sum now. */
	flush(): void {
		this.scheduled = false;
		const sums = [...this.pending];
		this.pending.clear();
		for (const [channel, bytes] of sums) this.send(channelAckFrame(channel, bytes));
	}

	/** Forgets what was not sent (the back end forgets the page's windows with its socket). */
	clear(): void {
		this.pending.clear();
	}
}
