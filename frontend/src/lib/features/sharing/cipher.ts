// The share key and the sealer-opener of one side of a share: every frame on the data channel is
// AES-256-GCM sealed under a key derived from the host's 16-byte token, with the sender's direction
// tag and counter as the nonce, so a frame can be neither replayed nor reflected back to its sender.

export type Role = 'host' | 'guest';

export const ROLE_TAG: Record<Role, number> = { host: 1, guest: 2 };

/** Bytes ahead of the ciphertext: direction tag (4) and counter (8), also the GCM nonce. */
const HEADER = 12;
const TAG_BYTES = 16;
export const MIN_SEALED = HEADER + TAG_BYTES;

// The key derivation's fixed labels (salt 14 bytes, info 11 bytes). Both ends of a share use
// these exact values; a test freezes them.
const HKDF_SALT = new TextEncoder().encode('quorv-share-v1');
const HKDF_INFO = new TextEncoder().encode('session key');

/** The share's AES-256-GCM key from the host's token (not extractable). */
export async function deriveShareKey(token: Uint8Array): Promise<CryptoKey> {
	if (token.length !== 16) throw new Error(`Share token must be 16 bytes, got ${token.length}`);
	const material = await crypto.subtle.importKey('raw', token as BufferSource, 'HKDF', false, ['deriveKey']);
	return crypto.subtle.deriveKey(
		{ name: 'HKDF', hash: 'SHA-256', salt: HKDF_SALT, info: HKDF_INFO },
		material,
		{ name: 'AES-GCM', length: 256 },
		false,
		['encrypt', 'decrypt']
	);
}

/** A fresh share token from the cryptographic random source. */
export function newShareToken(): Uint8Array {
	return crypto.getRandomValues(new Uint8Array(16));
}

/** Seals this side's frames and opens the other side's, enforcing direction and counter order. */
export class ShareCipher {
	private sendCounter = 0n;
	private highestPeer = -1n;
	private readonly ownTag: number;
	private readonly peerTag: number;

	constructor(
		private readonly key: CryptoKey,
		role: Role
	) {
		this.ownTag = ROLE_TAG[role];
		this.peerTag = ROLE_TAG[role === 'host' ? 'guest' : 'host'];
	}

	async seal(plain: Uint8Array): Promise<Uint8Array> {
		const nonce = new Uint8Array(HEADER);
		const view = new DataView(nonce.buffer);
		view.setUint32(0, this.ownTag);
		view.setBigUint64(4, this.sendCounter);
		// The number is used up even when encryption fails: a nonce is never offered twice.
		this.sendCounter += 1n;
		const sealed = new Uint8Array(
			await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce, tagLength: 128 }, this.key, plain as BufferSource)
		);
		const out = new Uint8Array(HEADER + sealed.length);
		out.set(nonce);
		out.set(sealed, HEADER);
		return out;
	}

	async open(frame: Uint8Array): Promise<Uint8Array> {
		if (frame.length < MIN_SEALED) throw new Error('Frame too short to be authentic');
		const view = new DataView(frame.buffer, frame.byteOffset, frame.byteLength);
		if (view.getUint32(0) !== this.peerTag) throw new Error('Frame carries the wrong direction tag');
		const counter = view.getBigUint64(4);
		if (counter <= this.highestPeer) throw new Error('Frame counter did not advance (replay?)');
		const nonce = frame.slice(0, HEADER);
		const plain = await crypto.subtle.decrypt(
			{ name: 'AES-GCM', iv: nonce, tagLength: 128 },
			this.key,
			frame.subarray(HEADER) as BufferSource
		);
		this.highestPeer = counter;
		return new Uint8Array(plain);
	}
}
