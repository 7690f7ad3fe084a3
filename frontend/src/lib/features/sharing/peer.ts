// One share attempt between two front ends: a WebRTC peer connection with one data channel, set up
// by swapping an offer code and an answer code by hand; every frame on it is sealed (cipher.ts).
// Sends wait while the channel holds 1 MiB or more, until it has drained to 256 KiB.
import { deriveShareKey, newShareToken, ShareCipher, type Role } from './cipher';
import { makeAnswerCode, makeOfferCode, readAnswerCode, readOfferCode } from './codes';
import { decodeFrame, encodeFrame, splitOutput, type Frame } from './frames';

export type PeerState = 'idle' | 'gathering' | 'awaiting-answer' | 'connecting' | 'connected' | 'failed' | 'closed';
export type FailureKind = 'no-path' | 'dropped' | 'timeout' | 'tampered' | 'bad-code';
export interface Failure {
	kind: FailureKind;
	detail: string;
}

export interface IceServerEntry {
	urls: string | string[];
	username?: string;
	credential?: string;
}

export const GATHER_LIMIT_MS = 10_000;
export const CONNECT_LIMIT_MS = 30_000;
export const PAUSE_BYTES = 1_048_576;
export const RESUME_BYTES = 262_144;
export const BYE_GRACE_MS = 300;

/** What a peer needs of the data channel (RTCDataChannel in the page, a fake in tests). */
export interface ChannelLike {
	readyState: string;
	binaryType: string;
	bufferedAmount: number;
	bufferedAmountLowThreshold: number;
	send(data: ArrayBuffer | Uint8Array): void;
	close(): void;
	addEventListener(type: string, listener: (event: { data?: unknown }) => void): void;
	removeEventListener(type: string, listener: (event: { data?: unknown }) => void): void;
}

/** What a peer needs of the peer connection. */
export interface ConnectionLike {
	iceGatheringState: string;
	iceConnectionState: string;
	connectionState: string;
	localDescription: { type: string; sdp: string } | null;
	createDataChannel(label: string, options: { ordered: boolean }): ChannelLike;
	createOffer(): Promise<{ type: string; sdp?: string }>;
	createAnswer(): Promise<{ type: string; sdp?: string }>;
	setLocalDescription(description: { type: string; sdp?: string }): Promise<void>;
	setRemoteDescription(description: { type: string; sdp: string }): Promise<void>;
	close(): void;
	addEventListener(type: string, listener: (event: { channel?: ChannelLike }) => void): void;
}

export type ConnectionFactory = (config: {
	iceServers: IceServerEntry[];
	bundlePolicy: 'max-bundle';
}) => ConnectionLike;

export interface PeerCallbacks {
	state(state: PeerState): void;
	frame(frame: Frame): void;
	failure(failure: Failure): void;
}

/** Whether this page can share terminals: peer connections and Web Crypto are both there. */
export function sharingSupported(
	scope: Record<string, unknown> = globalThis as unknown as Record<string, unknown>
): boolean {
	const subtle = (scope.crypto as Crypto | undefined)?.subtle;
	return typeof scope.RTCPeerConnection === 'function' && typeof subtle?.deriveKey === 'function';
}

const pageConnection: ConnectionFactory = (config) =>
	new RTCPeerConnection(config as RTCConfiguration) as unknown as ConnectionLike;

const TEXT = {
	timeout:
		'The other side did not connect in time. Check they pasted the code, and that neither of you is behind a NAT that needs TURN.',
	iceFailed:
		'No route between the two machines was found. This usually means a symmetric NAT on one side. A TURN server, or both machines on one network or VPN, will fix it.',
	connFailed: 'The connection could not be established.',
	wentAway: 'The other side went away.',
	channelClosed: 'The channel closed.',
	sendFailed: 'The share could not send to the other side: '
};

/** The sealed form of one piece; a failure shows when the queue awaits it. */
function sealOf(cipher: ShareCipher, piece: Frame): Promise<Uint8Array> {
	const sealed = cipher.seal(encodeFrame(piece));
	sealed.catch(() => {});
	return sealed;
}

function messageOf(error: unknown): string {
	return error instanceof Error ? error.message : String(error);
}

/** The candidate types ("host", "srflx", "relay", ...) named in a session description. */
export function candidateTypes(sdp: string): Set<string> {
	const found = new Set<string>();
	for (const line of sdp.split(/\r?\n/)) {
		if (!line.startsWith('a=candidate')) continue;
		const match = / typ (\S+)/.exec(line);
		if (match) found.add(match[1]);
	}
	return found;
}

export class SharePeer {
	readonly direction: Role;
	readonly gathered = new Set<string>();
	private readonly pc: ConnectionLike;
	private channel: ChannelLike | null = null;
	private cipher: ShareCipher | null = null;
	private current: PeerState = 'idle';
	private closing = false;
	private closed = false;
	private connectTimer: ReturnType<typeof setTimeout> | null = null;
	private sendChain: Promise<void> = Promise.resolve();
	private receiveChain: Promise<void> = Promise.resolve();
	/** Bytes queued to send and not yet handed to the channel. */
	private queued = 0;
	private drainWaiters: (() => void)[] = [];

	constructor(
		iceServers: IceServerEntry[],
		role: Role,
		private readonly callbacks: PeerCallbacks,
		connect: ConnectionFactory = pageConnection
	) {
		this.direction = role;
		this.pc = connect({ iceServers, bundlePolicy: 'max-bundle' });
		this.watch();
	}

	get state(): PeerState {
		return this.current;
	}

	private setState(next: PeerState): void {
		if (next === this.current) return;
		this.current = next;
		this.callbacks.state(next);
	}

	private refuseUnless(state: PeerState): void {
		if (this.current !== state) throw new Error(`Cannot do that while ${this.current}`);
	}

	async createOffer(): Promise<string> {
		this.refuseUnless('idle');
		const token = newShareToken();
		this.cipher = new ShareCipher(await deriveShareKey(token), 'host');
		this.useChannel(this.pc.createDataChannel('quorv', { ordered: true }));
		this.setState('gathering');
		const offer = await this.pc.createOffer();
		await this.pc.setLocalDescription(offer);
		const sdp = await this.gatheredDescription();
		this.setState('awaiting-answer');
		return makeOfferCode(token, sdp);
	}

	async acceptAnswer(code: string): Promise<void> {
		this.refuseUnless('awaiting-answer');
		let sdp: string;
		try {
			sdp = await readAnswerCode(this.cipher!, code);
		} catch (error) {
			this.callbacks.failure({ kind: 'bad-code', detail: messageOf(error) });
			throw error;
		}
		await this.pc.setRemoteDescription({ type: 'answer', sdp });
		// The channel may already have opened (or the share ended) while the description was set.
		if (this.current !== 'awaiting-answer') return;
		this.setState('connecting');
		this.startConnectTimer();
	}

	async acceptOffer(code: string): Promise<string> {
		this.refuseUnless('idle');
		let offer: { token: Uint8Array; sdp: string };
		try {
			offer = await readOfferCode(code);
		} catch (error) {
			this.callbacks.failure({ kind: 'bad-code', detail: messageOf(error) });
			throw error;
		}
		this.cipher = new ShareCipher(await deriveShareKey(offer.token), 'guest');
		this.pc.addEventListener('datachannel', (event) => {
			if (event.channel) this.useChannel(event.channel);
		});
		await this.pc.setRemoteDescription({ type: 'offer', sdp: offer.sdp });
		this.setState('gathering');
		const answer = await this.pc.createAnswer();
		await this.pc.setLocalDescription(answer);
		const sdp = await this.gatheredDescription();
		if (this.current === 'gathering') {
			this.setState('connecting');
			this.startConnectTimer();
		}
		return makeAnswerCode(this.cipher, sdp);
	}

	/** Queues `frame` (output and input split first); resolves once the queue has passed it. */
	send(frame: Frame): Promise<void> {
		const pieces: Frame[] =
			frame.type === 'out' || frame.type === 'in'
				? splitOutput(frame.data).map((data) => ({ type: frame.type, data }))
				: [frame];
		const size = pieces.reduce((sum, piece) => sum + ('data' in piece ? piece.data.length : 0), 0);
		this.queued += size;
		// Sealed at once, in queue order (the counters follow the queue): the engine encrypts while
		// earlier pieces wait for the channel. A piece that is never sent only skips its counter.
		const cipher = this.cipher;
		const sealed = cipher && this.channel?.readyState === 'open' ? pieces.map((piece) => sealOf(cipher, piece)) : [];
		const run = async () => {
			try {
				for (const piece of sealed) if (!(await this.sendSealed(piece))) break;
			} catch (error) {
				// A piece refused while the channel is open would leave a hole in the other side's
				// terminal: the share ends with the reason. Once the channel is gone, its close says so.
				if (!this.closing && this.channel?.readyState === 'open')
					this.fail('dropped', TEXT.sendFailed + messageOf(error));
			} finally {
				this.queued -= size;
				this.checkDrained();
			}
		};
		const next = this.sendChain.then(run);
		this.sendChain = next;
		return next;
	}

	/** Bytes waiting on this side: queued here and buffered in the channel. */
	backlog(): number {
		return this.queued + (this.channel?.bufferedAmount ?? 0);
	}

	/** Resolves once the backlog is at most 256 KiB (or the share is over). */
	drained(): Promise<void> {
		if (this.backlog() <= RESUME_BYTES || this.closing) return Promise.resolve();
		return new Promise((resolve) => this.drainWaiters.push(resolve));
	}

	private checkDrained(): void {
		if (this.drainWaiters.length === 0) return;
		if (this.backlog() > RESUME_BYTES && !this.closing) return;
		for (const resolve of this.drainWaiters.splice(0)) resolve();
	}

	/** Sends one sealed piece; false when the channel or key is gone (the rest is dropped). */
	private async sendSealed(piece: Promise<Uint8Array>): Promise<boolean> {
		const channel = this.channel;
		if (!channel || channel.readyState !== 'open' || !this.cipher) return false;
		if (channel.bufferedAmount >= PAUSE_BYTES) {
			await new Promise<void>((resolve) => {
				const low = () => {
					channel.removeEventListener('bufferedamountlow', low);
					channel.removeEventListener('close', low);
					resolve();
				};
				channel.addEventListener('bufferedamountlow', low);
				channel.addEventListener('close', low);
			});
			if (channel.readyState !== 'open') return false;
		}
		channel.send(await piece);
		return true;
	}

	/** Ends the share from this side: a goodbye when the channel is open, then everything closed. */
	async close(): Promise<void> {
		if (this.closing || this.closed) return;
		this.closing = true;
		this.clearTimer();
		this.checkDrained();
		const channel = this.channel;
		if (channel && channel.readyState === 'open' && this.cipher) {
			const bye = (async () => {
				channel.send(await this.cipher!.seal(encodeFrame({ type: 'bye' })));
			})().catch(() => {});
			await Promise.race([bye, new Promise((resolve) => setTimeout(resolve, BYE_GRACE_MS))]);
		}
		this.shutDown();
		this.setState('closed');
	}

	private fail(kind: FailureKind, detail: string): void {
		if (this.current === 'failed' || this.current === 'closed') return;
		this.clearTimer();
		this.setState('failed');
		this.callbacks.failure({ kind, detail });
		this.closing = true;
		this.checkDrained();
		this.shutDown();
	}

	private shutDown(): void {
		this.closed = true;
		try {
			this.channel?.close();
		} catch {
			// Already closed.
		}
		try {
			this.pc.close();
		} catch {
			// Already closed.
		}
	}

	private clearTimer(): void {
		if (this.connectTimer) clearTimeout(this.connectTimer);
		this.connectTimer = null;
	}

	private startConnectTimer(): void {
		this.clearTimer();
		this.connectTimer = setTimeout(() => {
			this.connectTimer = null;
			if (this.current === 'connecting') this.fail('timeout', TEXT.timeout);
		}, CONNECT_LIMIT_MS);
	}

	private watch(): void {
		this.pc.addEventListener('iceconnectionstatechange', () => {
			if (this.pc.iceConnectionState === 'failed') this.fail('no-path', TEXT.iceFailed);
		});
		this.pc.addEventListener('connectionstatechange', () => {
			const state = this.pc.connectionState;
			if (state === 'failed') this.fail('no-path', TEXT.connFailed);
			else if ((state === 'closed' || state === 'disconnected') && this.current === 'connected')
				this.fail('dropped', TEXT.wentAway);
		});
	}

	private useChannel(channel: ChannelLike): void {
		this.channel = channel;
		channel.binaryType = 'arraybuffer';
		// The low notice wakes both a paused send and a held terminal, and the terminal is held on the
		// whole backlog (queue and channel), so the mark stands before any byte is sent: set only on a
		// pause, a hold that began while the channel itself was under 1 MiB lasted until it was empty.
		channel.bufferedAmountLowThreshold = RESUME_BYTES;
		channel.addEventListener('open', () => {
			this.clearTimer();
			if (!this.closing && this.current !== 'failed' && this.current !== 'closed') this.setState('connected');
		});
		channel.addEventListener('close', () => {
			this.checkDrained();
			// Messages that arrived before the close are read first: the last may be a goodbye.
			void this.receiveChain.then(() => {
				if (this.current === 'connected' && !this.closing) this.fail('dropped', TEXT.channelClosed);
			});
		});
		channel.addEventListener('bufferedamountlow', () => this.checkDrained());
		channel.addEventListener('message', (event) => {
			const data = event.data;
			this.receiveChain = this.receiveChain.then(() => this.receive(data));
		});
	}

	private async receive(data: unknown): Promise<void> {
		if (this.closing || !this.cipher) return;
		let frame: Frame;
		try {
			if (!(data instanceof ArrayBuffer)) throw new Error('Non-binary frame');
			frame = decodeFrame(await this.cipher.open(new Uint8Array(data)));
		} catch (error) {
			this.fail('tampered', messageOf(error));
			return;
		}
		if (this.closing) return;
		if (frame.type === 'bye') {
			this.closing = true;
			this.clearTimer();
			this.shutDown();
			this.setState('closed');
			return;
		}
		this.callbacks.frame(frame);
	}

	/** Waits for the end of candidate gathering (at most 10 s) and returns the local description. */
	private async gatheredDescription(): Promise<string> {
		if (this.pc.iceGatheringState !== 'complete') {
			await new Promise<void>((resolve) => {
				const timer = setTimeout(resolve, GATHER_LIMIT_MS);
				this.pc.addEventListener('icegatheringstatechange', () => {
					if (this.pc.iceGatheringState !== 'complete') return;
					clearTimeout(timer);
					resolve();
				});
			});
		}
		const local = this.pc.localDescription;
		if (!local) throw new Error('No local description');
		for (const type of candidateTypes(local.sdp)) this.gathered.add(type);
		return local.sdp;
	}
}
