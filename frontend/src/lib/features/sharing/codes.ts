// Share codes: the texts the two users swap by hand. "QUORV-" and unpadded base64url of a version
// byte (1) and a body: the host's offer (token and compressed session description) or the guest's
// answer (its compressed session description, sealed under the share key).
import { ShareCipher } from './cipher';
import { deflateRaw, inflateRaw, InflateLimitError } from './deflate';

const PREFIX = 'QUORV-';
const VERSION = 1;
export const MAX_CODE_CHARS = 8192;
/**
 * The most a session description may inflate to. A code of 8,192 characters carries about 6 KiB
 * of compressed text, which DEFLATE could blow up a thousandfold; real descriptions stay far below.
 */
export const MAX_DESCRIPTION_BYTES = 65536;

export function toBase64Url(bytes: Uint8Array): string {
	let binary = '';
	for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
	return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** Bytes of unpadded base64url `text`; null when it is not base64url. */
export function fromBase64Url(text: string): Uint8Array | null {
	if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
	const padded = text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (text.length % 4)) % 4);
	try {
		const binary = atob(padded);
		return Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
	} catch {
		return null;
	}
}

export function writeShareCode(body: Uint8Array): string {
	const bytes = new Uint8Array(body.length + 1);
	bytes[0] = VERSION;
	bytes.set(body, 1);
	return PREFIX + toBase64Url(bytes);
}

/** The body of a pasted share code (white space anywhere, any case of the prefix). */
export function readShareCode(text: string): Uint8Array {
	const compact = text.replace(/\s+/gu, '');
	if (compact.length > MAX_CODE_CHARS) throw new Error('That is far too long to be a share code');
	if (!compact.toUpperCase().startsWith(PREFIX)) throw new Error('A share code starts with QUORV-');
	const bytes = fromBase64Url(compact.slice(PREFIX.length));
	if (!bytes || bytes.length < 2) throw new Error('That does not look like a share code');
	if (bytes[0] !== VERSION) throw new Error(`Share code version ${bytes[0]} is not one this build understands`);
	return bytes.subarray(1);
}

const utf8 = new TextEncoder();

function decodeUtf8(bytes: Uint8Array): string {
	return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

export async function makeOfferCode(token: Uint8Array, sdp: string): Promise<string> {
	if (token.length !== 16) throw new Error('Token must be 16 bytes');
	const packed = await deflateRaw(utf8.encode(sdp));
	const body = new Uint8Array(16 + packed.length);
	body.set(token);
	body.set(packed, 16);
	return writeShareCode(body);
}

export async function readOfferCode(text: string): Promise<{ token: Uint8Array; sdp: string }> {
	const body = readShareCode(text);
	if (body.length <= 16) throw new Error('Share code is missing its offer');
	const token = body.slice(0, 16);
	let sdp: string;
	try {
		sdp = decodeUtf8(await inflateRaw(body.subarray(16), MAX_DESCRIPTION_BYTES));
	} catch (error) {
		if (error instanceof InflateLimitError) throw new Error('The offer in that code is too large', { cause: error });
		throw new Error('Share code is damaged', { cause: error });
	}
	if (!sdp.includes('a=fingerprint:')) throw new Error('Share code does not contain a valid offer');
	return { token, sdp };
}

export async function makeAnswerCode(sealer: ShareCipher, sdp: string): Promise<string> {
	const packed = await deflateRaw(utf8.encode(sdp));
	return writeShareCode(await sealer.seal(packed));
}

const NOT_OURS = 'That answer was not made for this share';

export async function readAnswerCode(opener: ShareCipher, text: string): Promise<string> {
	const body = readShareCode(text);
	let packed: Uint8Array;
	try {
		packed = await opener.open(body);
	} catch (error) {
		throw new Error(NOT_OURS, { cause: error });
	}
	let sdp: string;
	try {
		sdp = decodeUtf8(await inflateRaw(packed, MAX_DESCRIPTION_BYTES));
	} catch (error) {
		if (error instanceof InflateLimitError) throw new Error('The answer in that code is too large', { cause: error });
		throw new Error(NOT_OURS, { cause: error });
	}
	if (!sdp.includes('a=fingerprint:')) throw new Error(NOT_OURS);
	return sdp;
}
