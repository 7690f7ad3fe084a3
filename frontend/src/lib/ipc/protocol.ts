// Frames of the front-end channel: JSON text frames in both directions and binary channel frames
// from the back end (u32 channel id, u32 index, little endian, then the bytes).

export interface InvokeFrame {
	t: 'invoke';
	id: number;
	cmd: string;
	args: Record<string, unknown>;
}

/** The page no longer waits for call `id`: a call the back end lets the page cancel answers "Cancelled.". */
export interface CancelFrame {
	t: 'cancel';
	id: number;
}

/** What a call cancelled before it reached the back end answers (the back end's own sentence). */
export const CANCELLED_TEXT = 'Cancelled.';

export type ServerFrame =
	| { t: 'resolve'; id: number; value?: unknown }
	| { t: 'reject'; id: number; error?: unknown }
	| { t: 'event'; event: string; payload?: unknown }
	| { t: 'channel'; channel: number; index: number; payload?: unknown; end?: boolean };

export interface BinaryChannelFrame {
	channel: number;
	index: number;
	/** The bytes after the header: a view into the socket's own buffer, not a copy. */
	bytes: Uint8Array;
}

const BINARY_HEADER_BYTES = 8;

/** Reads a binary channel frame; null when it is too short to hold the header. */
export function decodeBinaryFrame(data: ArrayBuffer): BinaryChannelFrame | null {
	if (data.byteLength < BINARY_HEADER_BYTES) return null;
	const view = new DataView(data);
	return {
		channel: view.getUint32(0, true),
		index: view.getUint32(4, true),
		// A desktop picture is megabytes: the message is read where the socket left it.
		bytes: new Uint8Array(data, BINARY_HEADER_BYTES)
	};
}

/** Builds a binary channel frame (the back end's side; used by tests and the stub server). */
export function encodeBinaryFrame(channel: number, index: number, bytes: Uint8Array): ArrayBuffer {
	const out = new Uint8Array(BINARY_HEADER_BYTES + bytes.byteLength);
	const view = new DataView(out.buffer);
	view.setUint32(0, channel, true);
	view.setUint32(4, index, true);
	out.set(bytes, BINARY_HEADER_BYTES);
	return out.buffer;
}

/** Parses a text frame; null for anything that is not a known frame. */
export function parseServerFrame(text: string): ServerFrame | null {
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch {
		return null;
	}
	return serverFrameOf(value);
}

/** A parsed text frame's value as a frame; null for anything that is not a known frame. */
export function serverFrameOf(value: unknown): ServerFrame | null {
	if (typeof value !== 'object' || value === null) return null;
	const frame = value as { t?: unknown };
	switch (frame.t) {
		case 'resolve':
		case 'reject':
			return typeof (value as { id?: unknown }).id === 'number' ? (value as ServerFrame) : null;
		case 'event':
			return typeof (value as { event?: unknown }).event === 'string' ? (value as ServerFrame) : null;
		case 'channel': {
			const c = value as { channel?: unknown; index?: unknown };
			return typeof c.channel === 'number' && typeof c.index === 'number' ? (value as ServerFrame) : null;
		}
		default:
			return null;
	}
}

/** The page's window label: the `window` query parameter, a `quorv-window` meta tag, else by page kind. */
export function windowLabel(search: string, metaLabel: string | null): string {
	const params = new URLSearchParams(search);
	const fromQuery = params.get('window');
	if (fromQuery) return fromQuery;
	if (metaLabel) return metaLabel;
	return params.has('editor') ? 'editor-window' : 'main';
}

/** The key that binds a window the shell opened to its label (`window_key` in the page address). */
export function windowKey(search: string): string | null {
	return new URLSearchParams(search).get('window_key');
}

/** The WebSocket address of the channel for a page served at `origin`. */
export function channelUrl(
	protocol: string,
	host: string,
	label: string,
	key: string | null = null,
	tab: string | null = null
): string {
	const scheme = protocol === 'https:' ? 'wss' : 'ws';
	const bound = key ? `&window_key=${encodeURIComponent(key)}` : '';
	const inTab = tab ? `&tab=${encodeURIComponent(tab)}` : '';
	return `${scheme}://${host}/ipc?window=${encodeURIComponent(label)}${bound}${inTab}`;
}
