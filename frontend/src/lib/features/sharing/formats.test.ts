import { describe, expect, it } from 'vitest';
import { deriveShareKey, ShareCipher } from './cipher';
import {
	makeAnswerCode,
	makeOfferCode,
	readAnswerCode,
	readOfferCode,
	readShareCode,
	toBase64Url,
	writeShareCode
} from './codes';
import { deflateRaw } from './deflate';
import { decodeFrame, encodeFrame, splitOutput } from './frames';

const TOKEN = Uint8Array.from({ length: 16 }, (_, i) => i);
const SDP =
	'v=0\r\no=- 1 2 IN IP4 192.0.2.1\r\na=fingerprint:sha-256 AA:BB\r\na=candidate:1 1 udp 1 192.0.2.1 9 typ host\r\n';
const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');
const fromHex = (text: string) => Uint8Array.from(Buffer.from(text, 'hex'));
const utf8 = (text: string) => new TextEncoder().encode(text);

async function pair(token = TOKEN) {
	const key = await deriveShareKey(token);
	return { host: new ShareCipher(key, 'host'), guest: new ShareCipher(key, 'guest') };
}

async function rejection(promise: Promise<unknown>): Promise<string> {
	try {
		await promise;
	} catch (error) {
		return (error as Error).message;
	}
	return 'resolved';
}

describe('share key and sealed frames', () => {
	it('derives the frozen key: the host seals "hello" at counter 0 to these bytes', async () => {
		// Both ends of a share must derive the same key; a change of either label breaks this.
		const { host } = await pair();
		expect(hex(await host.seal(utf8('hello')))).toBe(
			'000000010000000000000000bbc27b9a89ba1f37159fc5460ef870947908c4c2ec'
		);
	});

	it('refuses tokens that are not 16 bytes', async () => {
		expect(await rejection(deriveShareKey(new Uint8Array(15)))).toBe('Share token must be 16 bytes, got 15');
		expect(await rejection(deriveShareKey(new Uint8Array(17)))).toBe('Share token must be 16 bytes, got 17');
	});

	it('a 27-byte frame is too short; a 28-byte one opens to an empty plaintext', async () => {
		const { host, guest } = await pair();
		const sealed = await host.seal(new Uint8Array(0));
		expect(sealed.length).toBe(28);
		expect(await rejection(guest.open(sealed.subarray(0, 27)))).toBe('Frame too short to be authentic');
		expect((await guest.open(sealed)).length).toBe(0);
	});

	it('the same frame twice is a replay; skipped counters are fine, going back is not', async () => {
		const { host, guest } = await pair();
		const first = await host.seal(utf8('a'));
		const second = await host.seal(utf8('b'));
		const third = await host.seal(utf8('c'));
		expect(new TextDecoder().decode(await guest.open(first))).toBe('a');
		expect(await rejection(guest.open(first))).toBe('Frame counter did not advance (replay?)');
		expect(new TextDecoder().decode(await guest.open(third))).toBe('c');
		expect(await rejection(guest.open(second))).toBe('Frame counter did not advance (replay?)');
	});

	it("a host's frame fed back to the host is refused for its direction", async () => {
		const { host } = await pair();
		const sealed = await host.seal(utf8('x'));
		expect(await rejection(host.open(sealed))).toBe('Frame carries the wrong direction tag');
	});

	it('a flipped bit fails verification and does not use up the counter', async () => {
		const { host, guest } = await pair();
		const sealed = await host.seal(utf8('payload'));
		const bad = sealed.slice();
		bad[14] ^= 1;
		expect(await rejection(guest.open(bad))).not.toBe('resolved');
		expect(new TextDecoder().decode(await guest.open(sealed))).toBe('payload');
	});
});

describe('share codes', () => {
	it('reads a code wrapped over lines with spaces and a lower-case prefix like the unbroken one', async () => {
		const code = await makeOfferCode(TOKEN, SDP);
		expect(code.startsWith('QUORV-')).toBe(true);
		expect(code).not.toMatch(/[=+/]/);
		const wrapped = 'quorv-' + code.slice(6).replace(/(.{20})/g, '$1\n  ') + '\r\n';
		const read = await readOfferCode(wrapped);
		expect(hex(read.token)).toBe(hex(TOKEN));
		expect(read.sdp).toBe(SDP);
	});

	it.each([
		['QUORV-' + 'A'.repeat(8187), 'That is far too long to be a share code'],
		['HELLO-AQID', 'A share code starts with QUORV-'],
		['QUORV-AQ', 'That does not look like a share code'],
		['QUORV-A*ID', 'That does not look like a share code'],
		['QUORV-', 'That does not look like a share code'],
		[
			writeShareCode(new Uint8Array([1, 2])).replace('QUORV-AQ', 'QUORV-Ag'),
			'Share code version 2 is not one this build understands'
		]
	])('refuses %s', (text, message) => {
		expect(() => readShareCode(text)).toThrow(message);
	});

	it('8,192 characters are still read as a code, white space not counted', () => {
		const body = 'A'.repeat(8186);
		expect(() => readShareCode('QUORV-' + body)).toThrow('Share code version 0');
		expect(() => readShareCode('QUORV-' + body.replace(/(.{64})/g, '$1\n '))).toThrow('Share code version 0');
	});

	it('an offer needs a token of 16 bytes', async () => {
		expect(await rejection(makeOfferCode(new Uint8Array(15), SDP))).toBe('Token must be 16 bytes');
	});

	it('an offer with version byte 2 names the version', async () => {
		const code = await makeOfferCode(TOKEN, SDP);
		const bytes = Buffer.from(code.slice(6), 'base64url');
		bytes[0] = 2;
		expect(await rejection(readOfferCode('QUORV-' + toBase64Url(bytes)))).toBe(
			'Share code version 2 is not one this build understands'
		);
	});

	it.each([
		['a token alone', async () => writeShareCode(TOKEN), 'Share code is missing its offer'],
		[
			'garbage after the token',
			async () => writeShareCode(new Uint8Array([...TOKEN, 0xff, 0xff, 0xff])),
			'Share code is damaged'
		],
		[
			'a text without a fingerprint',
			async () => writeShareCode(new Uint8Array([...TOKEN, ...(await deflateRaw(utf8('v=0\r\n')))])),
			'Share code does not contain a valid offer'
		],
		[
			'a description inflating past 64 KiB',
			async () => writeShareCode(new Uint8Array([...TOKEN, ...(await deflateRaw(new Uint8Array(70000)))])),
			'The offer in that code is too large'
		]
	])('an offer code with %s is refused', async (_name, make, message) => {
		expect(await rejection(readOfferCode(await make()))).toBe(message);
	});

	it("the guest's answer opens with the host's opener and then the channel counters start at 1", async () => {
		const { host, guest } = await pair();
		const answer = await makeAnswerCode(guest, SDP);
		expect(await readAnswerCode(host, answer)).toBe(SDP);
		const next = await guest.seal(utf8('first on the channel'));
		expect(hex(next.subarray(0, 12))).toBe('000000020000000000000001');
		expect(new TextDecoder().decode(await host.open(next))).toBe('first on the channel');
	});

	it('an answer made for an earlier offer is not for this share', async () => {
		const earlier = await pair(new Uint8Array(16).fill(7));
		const now = await pair();
		const answer = await makeAnswerCode(earlier.guest, SDP);
		expect(await rejection(readAnswerCode(now.host, answer))).toBe('That answer was not made for this share');
	});

	it('an answer sealed by the host itself, or without a fingerprint, or too large, is refused', async () => {
		const { host, guest } = await pair();
		const own = await makeAnswerCode(host, SDP);
		expect(await rejection(readAnswerCode(host, own))).toBe('That answer was not made for this share');
		const plain = await makeAnswerCode(guest, 'v=0\r\n');
		expect(await rejection(readAnswerCode(host, plain))).toBe('That answer was not made for this share');
		const large = writeShareCode(await guest.seal(await deflateRaw(new Uint8Array(70000))));
		expect(large.length).toBeLessThan(8192);
		expect(await rejection(readAnswerCode(host, large))).toBe('The answer in that code is too large');
	});
});

describe('terminal frames', () => {
	it('round-trips every type with the exact bytes of the small ones', () => {
		expect(hex(encodeFrame({ type: 'bye' }))).toBe('06');
		expect(hex(encodeFrame({ type: 'out', data: new Uint8Array([0x41]) }))).toBe('0241');
		expect(new TextDecoder().decode(encodeFrame({ type: 'resize', cols: 80, rows: 24 }).subarray(1))).toBe(
			'{"cols":80,"rows":24}'
		);
		const hello = { type: 'hello', mode: 'read-write', cols: 120, rows: 40, title: 'box', sharing: true } as const;
		expect(decodeFrame(encodeFrame(hello))).toEqual(hello);
		expect(decodeFrame(encodeFrame({ type: 'mode', mode: 'read-only' }))).toEqual({ type: 'mode', mode: 'read-only' });
		expect(decodeFrame(fromHex('0300ff'))).toEqual({ type: 'in', data: new Uint8Array([0, 255]) });
	});

	it.each([
		[new Uint8Array(0), 'Empty frame'],
		[new Uint8Array([7]), 'Unknown frame type 7'],
		[new Uint8Array([0]), 'Unknown frame type 0'],
		[new Uint8Array(33026).fill(2, 0, 1), 'Frame of 33025 bytes is over the cap'],
		[utf8('\x01{"mode":"read-only","cols":0,"rows":24,"title":""}'), 'Malformed hello'],
		[utf8('\x01{"mode":"read-only","cols":1001,"rows":24,"title":""}'), 'Malformed hello'],
		[utf8('\x01{"mode":"watch","cols":80,"rows":24,"title":""}'), 'Malformed hello'],
		[utf8('\x01{"mode":"read-only","cols":80,"rows":24,"title":5}'), 'Malformed hello'],
		[utf8('\x01{"mode":"read-only","cols":80.5,"rows":24,"title":""}'), 'Malformed hello'],
		[utf8('\x04{"cols":80,"rows":0}'), 'Malformed resize'],
		[utf8('\x05{"mode":"rw"}'), 'Malformed mode']
	])('refuses a malformed frame (%#)', (bytes, message) => {
		expect(() => decodeFrame(bytes)).toThrow(message);
	});

	it('a payload of 33,024 bytes is received; JSON that is not JSON fails', () => {
		expect((decodeFrame(new Uint8Array(33025).fill(2, 0, 1)) as { data: Uint8Array }).data.length).toBe(33024);
		expect(() => decodeFrame(utf8('\x04{cols'))).toThrow(SyntaxError);
	});

	it('a hello title of 300 characters is cut to 200; sharing only when exactly true', () => {
		const frame = decodeFrame(
			utf8(`\x01{"mode":"read-only","cols":1,"rows":1000,"title":"${'é'.repeat(300)}","sharing":"true"}`)
		);
		expect(frame).toMatchObject({ title: 'é'.repeat(200), sharing: false });
	});

	it('refuses to encode output over 32,768 bytes', () => {
		expect(() => encodeFrame({ type: 'out', data: new Uint8Array(32769) })).toThrow(
			'Payload of 32769 bytes exceeds 32768; split it first'
		);
		expect(encodeFrame({ type: 'in', data: new Uint8Array(32768) }).length).toBe(32769);
	});

	it('70,000 bytes leave as 32,768, 32,768 and 4,464 bytes in order', () => {
		const data = Uint8Array.from({ length: 70000 }, (_, i) => i % 251);
		const pieces = splitOutput(data);
		expect(pieces.map((p) => p.length)).toEqual([32768, 32768, 4464]);
		expect(pieces[1][0]).toBe(32768 % 251);
		expect(pieces[2][4463]).toBe(69999 % 251);
		const small = new Uint8Array(10);
		expect(splitOutput(small)[0]).toBe(small);
	});
});
