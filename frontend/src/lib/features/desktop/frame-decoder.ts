// The frame messages of a remote desktop stream: a run of records, each opening with a tag byte,
// every integer an unsigned 16-bit little-endian value, pixels as R, G, B, A bytes row by row.
// Decoding stops at an unknown tag, a truncated record or an empty image; what came before stands.

export const TAG_REGION = 1;
export const TAG_DESKTOP = 2;
export const TAG_POINTER_POSITION = 3;
export const TAG_POINTER_IMAGE = 4;
export const TAG_POINTER_HIDDEN = 5;
export const TAG_POINTER_DEFAULT = 6;

/** A rectangle of the desktop (tags 1 and 2); `pixels` is a view into the message. */
export interface RectRecord {
	kind: 'rect';
	x: number;
	y: number;
	width: number;
	height: number;
	desktopWidth: number;
	desktopHeight: number;
	pixels: Uint8Array;
}

/** The remote pointer's image (tag 4). */
export interface CursorRecord {
	kind: 'cursor';
	width: number;
	height: number;
	hotX: number;
	hotY: number;
	pixels: Uint8Array;
}

export type FrameRecord = RectRecord | CursorRecord | { kind: 'cursor-hidden' } | { kind: 'cursor-default' };

export interface DecodedMessage {
	records: FrameRecord[];
	/** False when decoding stopped before the end of the message. */
	complete: boolean;
}

const RECT_HEADER = 13;
const CURSOR_HEADER = 9;
const POSITION_LENGTH = 5;

/** Splits one message into its records (the pointer position is read over and dropped). */
export function decodeFrameMessage(message: ArrayBuffer | Uint8Array): DecodedMessage {
	const bytes = message instanceof Uint8Array ? message : new Uint8Array(message);
	const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
	const u16 = (at: number) => view.getUint16(at, true);
	const records: FrameRecord[] = [];
	let at = 0;
	while (at < bytes.byteLength) {
		const left = bytes.byteLength - at;
		const tag = bytes[at];
		if (tag === TAG_POINTER_POSITION) {
			if (left < POSITION_LENGTH) return { records, complete: false };
			at += POSITION_LENGTH;
		} else if (tag === TAG_POINTER_HIDDEN || tag === TAG_POINTER_DEFAULT) {
			records.push({ kind: tag === TAG_POINTER_HIDDEN ? 'cursor-hidden' : 'cursor-default' });
			at += 1;
		} else if (tag === TAG_POINTER_IMAGE) {
			if (left < CURSOR_HEADER) return { records, complete: false };
			const width = u16(at + 1);
			const height = u16(at + 3);
			const size = width * height * 4;
			if (width === 0 || height === 0 || left < CURSOR_HEADER + size) return { records, complete: false };
			const start = at + CURSOR_HEADER;
			records.push({
				kind: 'cursor',
				width,
				height,
				hotX: u16(at + 5),
				hotY: u16(at + 7),
				pixels: bytes.subarray(start, start + size)
			});
			at = start + size;
		} else if (tag === TAG_REGION || tag === TAG_DESKTOP) {
			if (left < RECT_HEADER) return { records, complete: false };
			const width = u16(at + 5);
			const height = u16(at + 7);
			const size = width * height * 4;
			if (width === 0 || height === 0 || left < RECT_HEADER + size) return { records, complete: false };
			const start = at + RECT_HEADER;
			records.push({
				kind: 'rect',
				x: u16(at + 1),
				y: u16(at + 3),
				width,
				height,
				desktopWidth: u16(at + 9),
				desktopHeight: u16(at + 11),
				pixels: bytes.subarray(start, start + size)
			});
			at = start + size;
		} else {
			return { records, complete: false };
		}
	}
	return { records, complete: true };
}
