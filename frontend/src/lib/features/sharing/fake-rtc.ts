// A pair of in-memory peer connections for the sharing tests: descriptions are handed over as
// given, and once the host has the answer both ends' data channels open and carry messages.
import type { ChannelLike, ConnectionLike } from './peer';

type Listener = (event: { data?: unknown; channel?: ChannelLike }) => void;

class Events {
	private listeners = new Map<string, Set<Listener>>();
	addEventListener(type: string, listener: Listener): void {
		if (!this.listeners.has(type)) this.listeners.set(type, new Set());
		this.listeners.get(type)!.add(listener);
	}
	removeEventListener(type: string, listener: Listener): void {
		this.listeners.get(type)?.delete(listener);
	}
	emit(type: string, event: { data?: unknown; channel?: ChannelLike } = {}): void {
		for (const listener of [...(this.listeners.get(type) ?? [])]) listener(event);
	}
}

export class FakeChannel extends Events implements ChannelLike {
	readyState = 'connecting';
	binaryType = 'blob';
	bufferedAmount = 0;
	bufferedAmountLowThreshold = 0;
	partner: FakeChannel | null = null;
	sent: Uint8Array[] = [];

	send(data: ArrayBuffer | Uint8Array): void {
		if (this.readyState !== 'open') throw new Error('channel not open');
		const bytes = new Uint8Array(data instanceof ArrayBuffer ? data : data.slice().buffer);
		this.sent.push(bytes);
		const partner = this.partner;
		queueMicrotask(() => partner?.receive(bytes.slice().buffer));
	}
	/** The channel's buffer going down to `amount`: the low notice comes only on crossing the threshold, as in a browser. */
	drainTo(amount: number): void {
		const before = this.bufferedAmount;
		this.bufferedAmount = amount;
		if (before > this.bufferedAmountLowThreshold && amount <= this.bufferedAmountLowThreshold)
			queueMicrotask(() => this.emit('bufferedamountlow'));
	}
	receive(data: unknown): void {
		if (this.readyState === 'open') this.emit('message', { data });
	}
	open(): void {
		this.readyState = 'open';
		this.emit('open');
	}
	close(): void {
		if (this.readyState === 'closed') return;
		this.readyState = 'closed';
		this.emit('close');
		const partner = this.partner;
		queueMicrotask(() => partner?.close());
	}
}

const fakeSdp = (kind: string) =>
	`v=0\r\no=- ${kind} 2 IN IP4 192.0.2.1\r\na=fingerprint:sha-256 ${kind}\r\n` +
	'a=candidate:1 1 udp 2122260223 192.0.2.1 50000 typ host\r\n';

export class FakeConnection extends Events implements ConnectionLike {
	iceGatheringState = 'new';
	iceConnectionState = 'new';
	connectionState = 'new';
	localDescription: { type: string; sdp: string } | null = null;
	remote: { type: string; sdp: string } | null = null;
	channel: FakeChannel | null = null;
	partner: FakeConnection | null = null;
	/** Gathering completes at once unless the test holds it. */
	holdGathering = false;
	config: unknown;

	constructor(
		config: unknown,
		private readonly network: FakeNetwork
	) {
		super();
		this.config = config;
		network.connections.push(this);
	}

	createDataChannel(): ChannelLike {
		this.channel = new FakeChannel();
		return this.channel;
	}
	async createOffer() {
		return { type: 'offer', sdp: fakeSdp(`offer-${this.network.connections.indexOf(this)}`) };
	}
	async createAnswer() {
		return { type: 'answer', sdp: fakeSdp(`answer-${this.network.connections.indexOf(this)}`) };
	}
	async setLocalDescription(description: { type: string; sdp?: string }) {
		this.localDescription = { type: description.type, sdp: description.sdp ?? '' };
		this.iceGatheringState = 'gathering';
		if (!this.holdGathering) this.finishGathering();
	}
	finishGathering(): void {
		this.iceGatheringState = 'complete';
		queueMicrotask(() => this.emit('icegatheringstatechange'));
	}
	async setRemoteDescription(description: { type: string; sdp: string }) {
		this.remote = description;
		if (description.type === 'offer') {
			const host = this.network.connections.find((c) => c !== this && c.localDescription?.sdp === description.sdp);
			if (host) this.partner = host;
			if (host) host.partner = this;
		}
		if (description.type === 'answer' && this.partner && this.channel) this.network.link(this, this.partner);
	}
	setConnectionState(state: string): void {
		this.connectionState = state;
		this.emit('connectionstatechange');
	}
	close(): void {
		this.connectionState = 'closed';
		this.channel?.close();
	}
}

/** Connections made by one test; `factory` is what the peers are built with. */
export class FakeNetwork {
	connections: FakeConnection[] = [];
	/** No channel opens (a peer that never connects). */
	unreachable = false;
	/** The channels open while the host is still setting the answer. */
	openAtOnce = false;
	factory = (config: unknown) => new FakeConnection(config, this);

	link(host: FakeConnection, guest: FakeConnection): void {
		if (this.unreachable) return;
		const a = host.channel!;
		const b = new FakeChannel();
		guest.channel = b;
		a.partner = b;
		b.partner = a;
		guest.emit('datachannel', { channel: b });
		const open = () => {
			a.open();
			b.open();
			host.connectionState = guest.connectionState = 'connected';
		};
		if (this.openAtOnce) open();
		else setTimeout(open, 0);
	}
}
