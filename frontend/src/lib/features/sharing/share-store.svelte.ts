// The sharing store: at most one share at a time, driven from the terminal tabs. It builds the
// peer, turns its states and failures into the phases the chip and dialog show, streams the
// shared tab's output (handed over by the tab's terminal view) and writes the other side's typing
// into it while this side allows read-write.
import type { Role } from './cipher';
import type { Frame, ShareMode } from './frames';
import {
	PAUSE_BYTES,
	SharePeer,
	type ConnectionFactory,
	type Failure,
	type IceServerEntry,
	type PeerState
} from './peer';

export type SharePhase = 'idle' | 'preparing' | 'exchanging' | 'connecting' | 'connected' | 'ended' | 'failed';

export interface ShareSettings {
	enabled: boolean;
	iceServers: IceServerEntry[];
}

export interface RemoteInfo {
	title: string;
	cols: number;
	rows: number;
	mode: ShareMode;
	sharing: boolean;
}

export interface ShareRecord {
	role: Role;
	phase: SharePhase;
	localTabId: string | null;
	localMode: ShareMode;
	myCode: string;
	failure: Failure | null;
	remote: RemoteInfo | null;
}

/** What the store needs of the back end and of the terminal tabs. */
export interface ShareDeps {
	load(): Promise<ShareSettings>;
	setEnabled(enabled: boolean): Promise<ShareSettings>;
	setIceServers(servers: IceServerEntry[]): Promise<ShareSettings>;
	resetIceServers(): Promise<ShareSettings>;
	/** The terminal size of a tab; null when unknown. */
	size(tabId: string): { cols: number; rows: number } | null;
	title(tabId: string): string;
	/** Writes the other side's typing to a tab's program. */
	write(tabId: string, data: Uint8Array): void;
	connect?: ConnectionFactory;
}

export const KEEP_BYTES = 262_144;
export const SIZE_POLL_MS = 1_000;
const DEFAULT_SIZE = { cols: 80, rows: 24 };

/** A settings reply as the back end gives it (object or its JSON text). */
export function shareSettingsOf(value: unknown): ShareSettings {
	const record = typeof value === 'string' ? (JSON.parse(value) as unknown) : value;
	const v = (record ?? {}) as Record<string, unknown>;
	return {
		enabled: v.enabled === true,
		iceServers: Array.isArray(v.iceServers) ? (v.iceServers as IceServerEntry[]) : []
	};
}

export class ShareStore {
	settings = $state<ShareSettings>({ enabled: false, iceServers: [] });
	loaded = $state(false);
	share = $state<ShareRecord | null>(null);

	/** The peer that streams (cleared by the cleanup). */
	private peer: SharePeer | null = null;
	/** The peer of the current record: callbacks of any other are stale. */
	private owner: SharePeer | null = null;
	private viewer: ((data: Uint8Array) => void) | null = null;
	private kept: Uint8Array[] = [];
	private keptBytes = 0;
	private poll: ReturnType<typeof setInterval> | null = null;
	private lastSize: { cols: number; rows: number } | null = null;
	private streaming = false;

	constructor(private readonly deps: ShareDeps) {}

	async load(): Promise<void> {
		try {
			this.settings = await this.deps.load();
		} catch {
			// The defaults stay; the settings screen reports the commands' errors.
		}
		this.loaded = true;
	}

	async setEnabled(enabled: boolean): Promise<void> {
		this.settings = await this.deps.setEnabled(enabled);
		if (!this.settings.enabled && this.share) this.end();
	}

	async setIceServers(servers: IceServerEntry[]): Promise<void> {
		this.settings = await this.deps.setIceServers(servers);
	}

	async resetIceServers(): Promise<void> {
		this.settings = await this.deps.resetIceServers();
	}

	private begin(role: Role, localTabId: string | null, mode: ShareMode): SharePeer {
		if (!this.settings.enabled) throw new Error('Sharing is turned off');
		this.reset();
		this.share = { role, phase: 'preparing', localTabId, localMode: mode, myCode: '', failure: null, remote: null };
		const peer: SharePeer = new SharePeer(
			$state.snapshot(this.settings.iceServers) as IceServerEntry[],
			role,
			{
				state: (state) => this.peerState(peer, state),
				frame: (frame) => this.peerFrame(peer, frame),
				failure: (failure) => this.peerFailure(peer, failure)
			},
			this.deps.connect
		);
		this.peer = peer;
		this.owner = peer;
		return peer;
	}

	async host(localTabId: string | null, mode: ShareMode): Promise<void> {
		const peer = this.begin('host', localTabId, mode);
		try {
			const code = await peer.createOffer();
			if (this.owner !== peer || !this.share) return;
			this.share.myCode = code;
			this.share.phase = 'exchanging';
		} catch (error) {
			this.startFailed(peer, error);
		}
	}

	async join(code: string, localTabId: string | null, mode: ShareMode): Promise<void> {
		const peer = this.begin('guest', localTabId, mode);
		try {
			const answer = await peer.acceptOffer(code);
			if (this.owner !== peer || !this.share) return;
			this.share.myCode = answer;
			this.share.phase = 'exchanging';
		} catch (error) {
			this.startFailed(peer, error);
		}
	}

	async acceptAnswer(code: string): Promise<void> {
		const peer = this.peer;
		if (!peer || !this.share || this.share.role !== 'host') return;
		this.share.failure = null;
		try {
			await peer.acceptAnswer(code);
			if (this.owner === peer && this.share && this.share.phase === 'exchanging') this.share.phase = 'connecting';
		} catch {
			// The failure callback has recorded it.
		}
	}

	setLocalMode(mode: ShareMode): void {
		if (!this.share) return;
		this.share.localMode = mode;
		if (this.share.phase === 'connected') void this.peer?.send({ type: 'mode', mode });
	}

	typeIntoRemote(data: Uint8Array): void {
		if (this.share?.phase !== 'connected' || this.share.remote?.mode !== 'read-write') return;
		void this.peer?.send({ type: 'in', data });
	}

	/** Hands over kept output, then passes each piece straight on; returns the detach function. */
	attachViewer(viewer: (data: Uint8Array) => void): () => void {
		for (const piece of this.kept) viewer(piece);
		this.kept = [];
		this.keptBytes = 0;
		this.viewer = viewer;
		return () => {
			if (this.viewer === viewer) this.viewer = null;
		};
	}

	/**
	 * Output of a tab's terminal. For the shared tab of a connected share it leaves as `out` frames;
	 * the answer is then a promise the view waits for before acknowledging the output, while 1 MiB
	 * or more waits to reach the other side, until that has drained to 256 KiB. Null otherwise.
	 */
	tapOutput(tabId: string, data: string | Uint8Array): Promise<void> | null {
		const peer = this.peer;
		if (!peer || !this.streaming || this.share?.localTabId !== tabId) return null;
		const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
		void peer.send({ type: 'out', data: bytes });
		return peer.backlog() >= PAUSE_BYTES ? peer.drained() : null;
	}

	end(): void {
		const peer = this.peer;
		this.cleanup();
		void peer?.close();
		if (this.share && this.share.phase !== 'failed') this.share.phase = 'ended';
	}

	reset(): void {
		this.end();
		this.owner = null;
		this.share = null;
	}

	get remoteSharing(): boolean {
		return this.share?.phase === 'connected' && this.share.remote?.sharing === true;
	}

	private startFailed(peer: SharePeer, error: unknown): void {
		if (this.owner !== peer || !this.share) return;
		if (!this.share.failure)
			this.share.failure = { kind: 'bad-code', detail: error instanceof Error ? error.message : String(error) };
		this.share.phase = this.share.failure.kind === 'bad-code' ? 'idle' : 'failed';
		this.cleanup();
		// The record stays as it is now: the closing peer's own reports are not wanted.
		this.owner = null;
		void peer.close();
	}

	private peerState(peer: SharePeer, state: PeerState): void {
		if (this.owner !== peer || !this.share) return;
		const share = this.share;
		switch (state) {
			case 'gathering':
				share.phase = 'preparing';
				break;
			case 'awaiting-answer':
				share.phase = 'exchanging';
				break;
			case 'connecting':
				if (share.phase !== 'exchanging') share.phase = 'connecting';
				break;
			case 'connected':
				share.phase = 'connected';
				this.startStreaming(peer);
				break;
			case 'closed':
				if (share.phase !== 'failed') share.phase = 'ended';
				this.cleanup();
				break;
			case 'failed':
				share.phase = 'failed';
				this.cleanup();
				break;
		}
	}

	private peerFailure(peer: SharePeer, failure: Failure): void {
		if (this.owner !== peer || !this.share) return;
		this.share.failure = failure;
		if (failure.kind !== 'bad-code') {
			this.share.phase = 'failed';
			this.cleanup();
		}
	}

	private peerFrame(peer: SharePeer, frame: Frame): void {
		if (this.owner !== peer || !this.share) return;
		const share = this.share;
		switch (frame.type) {
			case 'hello':
				share.remote = {
					title: frame.title,
					cols: frame.cols,
					rows: frame.rows,
					mode: frame.mode,
					sharing: frame.sharing
				};
				break;
			case 'out':
				this.deliver(frame.data);
				break;
			case 'in':
				if (share.localMode === 'read-write' && share.localTabId) this.deps.write(share.localTabId, frame.data);
				break;
			case 'resize':
				if (share.remote) {
					share.remote.cols = frame.cols;
					share.remote.rows = frame.rows;
				}
				break;
			case 'mode':
				if (share.remote) share.remote.mode = frame.mode;
				break;
		}
	}

	private deliver(data: Uint8Array): void {
		if (this.viewer) return this.viewer(data);
		this.kept.push(data);
		this.keptBytes += data.length;
		while (this.keptBytes > KEEP_BYTES && this.kept.length > 1) this.keptBytes -= this.kept.shift()!.length;
		if (this.keptBytes > KEEP_BYTES) {
			const only = this.kept[0];
			this.kept[0] = only.subarray(only.length - KEEP_BYTES);
			this.keptBytes = KEEP_BYTES;
		}
	}

	private startStreaming(peer: SharePeer): void {
		const share = this.share!;
		const tab = share.localTabId;
		const size = (tab && this.deps.size(tab)) || DEFAULT_SIZE;
		this.lastSize = size;
		void peer.send({
			type: 'hello',
			mode: share.localMode,
			cols: size.cols,
			rows: size.rows,
			title: tab ? this.deps.title(tab) : '',
			sharing: tab !== null
		});
		if (!tab) return;
		this.streaming = true;
		this.poll = setInterval(() => {
			const now = this.deps.size(tab);
			if (!now || (now.cols === this.lastSize?.cols && now.rows === this.lastSize?.rows)) return;
			this.lastSize = now;
			void peer.send({ type: 'resize', cols: now.cols, rows: now.rows });
		}, SIZE_POLL_MS);
	}

	private cleanup(): void {
		this.streaming = false;
		if (this.poll) clearInterval(this.poll);
		this.poll = null;
		this.lastSize = null;
		this.peer = null;
		this.kept = [];
		this.keptBytes = 0;
	}
}
