// Terminal frames: the plaintext of every sealed frame on the channel, a type byte and a payload.

export type ShareMode = 'read-only' | 'read-write';

export type Frame =
	| { type: 'hello'; mode: ShareMode; cols: number; rows: number; title: string; sharing: boolean }
	| { type: 'out'; data: Uint8Array }
	| { type: 'in'; data: Uint8Array }
	| { type: 'resize'; cols: number; rows: number }
	| { type: 'mode'; mode: ShareMode }
	| { type: 'bye' };

const TYPE_BYTE = { hello: 1, out: 2, in: 3, resize: 4, mode: 5, bye: 6 } as const;
const TYPE_NAME = ['', 'hello', 'out', 'in', 'resize', 'mode', 'bye'] as const;

/** The most an `out` or `in` payload carries; longer output is split before sending. */
export const MAX_PAYLOAD = 32768;
/** The most a received frame's payload may be. */
export const RECEIVE_CAP = 33024;
const TITLE_CHARS = 200;

const utf8 = new TextEncoder();

function withType(type: number, payload: Uint8Array): Uint8Array {
	const out = new Uint8Array(payload.length + 1);
	out[0] = type;
	out.set(payload, 1);
	return out;
}

const json = (type: number, value: unknown) => withType(type, utf8.encode(JSON.stringify(value)));

export function encodeFrame(frame: Frame): Uint8Array {
	switch (frame.type) {
		case 'hello':
			return json(TYPE_BYTE.hello, {
				mode: frame.mode,
				cols: frame.cols,
				rows: frame.rows,
				title: frame.title,
				sharing: frame.sharing
			});
		case 'out':
		case 'in':
			if (frame.data.length > MAX_PAYLOAD)
				throw new Error(`Payload of ${frame.data.length} bytes exceeds 32768; split it first`);
			return withType(TYPE_BYTE[frame.type], frame.data);
		case 'resize':
			return json(TYPE_BYTE.resize, { cols: frame.cols, rows: frame.rows });
		case 'mode':
			return json(TYPE_BYTE.mode, { mode: frame.mode });
		case 'bye':
			return new Uint8Array([TYPE_BYTE.bye]);
	}
}

export const isMode = (value: unknown): value is ShareMode => value === 'read-only' || value === 'read-write';
const isSize = (value: unknown): value is number =>
	Number.isInteger(value) && (value as number) >= 1 && (value as number) <= 1000;

function record(payload: Uint8Array): Record<string, unknown> {
	const value: unknown = JSON.parse(new TextDecoder().decode(payload));
	return value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
}

export function decodeFrame(bytes: Uint8Array): Frame {
	if (bytes.length === 0) throw new Error('Empty frame');
	const name = TYPE_NAME[bytes[0]];
	if (!name) throw new Error(`Unknown frame type ${bytes[0]}`);
	const payload = bytes.subarray(1);
	if (payload.length > RECEIVE_CAP) throw new Error(`Frame of ${payload.length} bytes is over the cap`);
	switch (name) {
		case 'out':
		case 'in':
			return { type: name, data: payload.slice() };
		case 'bye':
			return { type: 'bye' };
		case 'hello': {
			const v = record(payload);
			if (!isMode(v.mode) || !isSize(v.cols) || !isSize(v.rows) || typeof v.title !== 'string')
				throw new Error('Malformed hello');
			return {
				type: 'hello',
				mode: v.mode,
				cols: v.cols,
				rows: v.rows,
				title: [...v.title].slice(0, TITLE_CHARS).join(''),
				sharing: v.sharing === true
			};
		}
		case 'resize': {
			const v = record(payload);
			if (!isSize(v.cols) || !isSize(v.rows)) throw new Error('Malformed resize');
			return { type: 'resize', cols: v.cols, rows: v.rows };
		}
		case 'mode': {
			const v = record(payload);
			if (!isMode(v.mode)) throw new Error('Malformed mode');
			return { type: 'mode', mode: v.mode };
		}
	}
}

/** `bytes` in pieces of at most 32,768 bytes, in order (itself when it fits). */
export function splitOutput(bytes: Uint8Array): Uint8Array[] {
	if (bytes.length <= MAX_PAYLOAD) return [bytes];
	const pieces: Uint8Array[] = [];
	for (let at = 0; at < bytes.length; at += MAX_PAYLOAD) pieces.push(bytes.subarray(at, at + MAX_PAYLOAD));
	return pieces;
}
