// Flow control of terminal output. The back end keeps a bounded window of output emitted to the
// page but not yet written by its terminal, and stops reading the terminal's source while the
// window is full. The page acknowledges every output event once the terminal has written its
// text: {"t":"ack","event":"<name>","bytes":N}, N the UTF-8 length of the event's text, counted
// exactly as the back end counts the payload it emitted.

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
