// The sharing bench in one page: the same bytes through a bare RTCDataChannel (with the same
// 1 MiB / 256 KiB flow control) and through two SharePeers (sealed, framed, flow-controlled),
// each between two peer connections of this page. Every wait has a deadline: a side that stops
// moving for STALL_MS, or a set-up step that takes longer than SETUP_MS, ends the run with a
// sentence naming the side, the step and how far it got.
import { SharePeer, type PeerState } from '../../frontend/src/lib/features/sharing/peer';
import { PAUSE_BYTES, RESUME_BYTES } from '../../frontend/src/lib/features/sharing/peer';

const CHUNK = 65_536;
const SETUP_MS = 60_000;
const STALL_MS = 30_000;
const MIB = 1024 * 1024;

const mib = (bytes: number) => (bytes / MIB).toFixed(2);

/** Where one side is: what it has delivered and what is still waiting, for progress and stall lines. */
type Progress = () => { delivered: number; text: string };

/**
 * Resolves with `work`, or rejects with a sentence once `progress` has not moved for STALL_MS.
 * With `verbose`, logs the progress line every two seconds.
 */
function watched<T>(side: string, total: number, work: Promise<T>, progress: Progress, verbose: boolean): Promise<T> {
	let last = -1;
	let since = performance.now();
	let timer: ReturnType<typeof setInterval> | undefined;
	const stalled = new Promise<never>((_, reject) => {
		timer = setInterval(() => {
			const now = performance.now();
			const { delivered, text } = progress();
			if (verbose) console.log(`${side}: ${mib(delivered)} of ${mib(total)} MiB delivered; ${text}`);
			if (delivered !== last) {
				last = delivered;
				since = now;
			} else if (now - since >= STALL_MS)
				reject(
					new Error(
						`${side} stalled: nothing delivered for ${STALL_MS / 1000} s after ${mib(delivered)} of ${mib(total)} MiB (${text})`
					)
				);
		}, 2_000);
	});
	return Promise.race([work, stalled]).finally(() => clearInterval(timer));
}

/** `step` of `side`, or a rejection naming both once SETUP_MS has passed. */
function inTime<T>(side: string, step: string, work: Promise<T>): Promise<T> {
	let timer: ReturnType<typeof setTimeout> | undefined;
	const late = new Promise<never>((_, reject) => {
		timer = setTimeout(() => reject(new Error(`${side}: ${step} took longer than ${SETUP_MS / 1000} s`)), SETUP_MS);
	});
	return Promise.race([work, late]).finally(() => clearTimeout(timer));
}

function gathered(pc: RTCPeerConnection): Promise<void> {
	if (pc.iceGatheringState === 'complete') return Promise.resolve();
	return new Promise((resolve) => {
		const check = () => {
			if (pc.iceGatheringState !== 'complete') return;
			pc.removeEventListener('icegatheringstatechange', check);
			resolve();
		};
		pc.addEventListener('icegatheringstatechange', check);
	});
}

function payload(total: number): Uint8Array[] {
	const chunk = new Uint8Array(CHUNK);
	for (let i = 0; i < CHUNK; i++) chunk[i] = 32 + (i % 90);
	return Array.from({ length: Math.ceil(total / CHUNK) }, () => chunk);
}

/** Milliseconds for `total` bytes over a bare channel between two local peer connections. */
async function bare(total: number, verbose: boolean): Promise<number> {
	const side = 'bare channel';
	const a = new RTCPeerConnection({ iceServers: [], bundlePolicy: 'max-bundle' });
	const b = new RTCPeerConnection({ iceServers: [], bundlePolicy: 'max-bundle' });
	try {
		const channel = a.createDataChannel('bench', { ordered: true });
		channel.binaryType = 'arraybuffer';
		let received = 0;
		let sent = 0;
		let pausedAt = -1;
		const opened = new Promise((resolve) => channel.addEventListener('open', resolve));
		const done = new Promise<number>((resolve) => {
			b.addEventListener('datachannel', (event) => {
				event.channel.binaryType = 'arraybuffer';
				event.channel.addEventListener('message', (m) => {
					received += (m.data as ArrayBuffer).byteLength;
					if (received >= total) resolve(performance.now());
				});
			});
		});
		await inTime(side, 'making the offer', a.setLocalDescription(await a.createOffer()));
		await inTime(side, 'gathering the offer side', gathered(a));
		await inTime(side, 'taking the offer', b.setRemoteDescription(a.localDescription!));
		await inTime(side, 'making the answer', b.setLocalDescription(await b.createAnswer()));
		await inTime(side, 'gathering the answer side', gathered(b));
		await inTime(side, 'taking the answer', a.setRemoteDescription(b.localDescription!));
		await inTime(side, `opening the channel (ICE ${a.iceConnectionState}/${b.iceConnectionState})`, opened);
		const start = performance.now();
		const sending = (async () => {
			for (const piece of payload(total)) {
				for (let at = 0; at < piece.length; at += 32_768) {
					if (channel.bufferedAmount >= PAUSE_BYTES) {
						channel.bufferedAmountLowThreshold = RESUME_BYTES;
						pausedAt = channel.bufferedAmount;
						await new Promise((resolve) => channel.addEventListener('bufferedamountlow', resolve, { once: true }));
						pausedAt = -1;
					}
					channel.send(piece.subarray(at, at + 32_768));
					sent += Math.min(32_768, piece.length - at);
				}
			}
			return done;
		})();
		const end = await watched(
			side,
			total,
			sending,
			() => ({
				delivered: received,
				text: `${mib(sent)} MiB handed to the channel, ${channel.bufferedAmount} bytes buffered, threshold ${channel.bufferedAmountLowThreshold}, ${pausedAt >= 0 ? `waiting for bufferedamountlow since ${pausedAt}` : 'not waiting'}, channel ${channel.readyState}, connection ${a.connectionState}/${b.connectionState}`
			}),
			verbose
		);
		return end - start;
	} finally {
		a.close();
		b.close();
	}
}

/** What the bench reads of a SharePeer's insides for its progress lines. */
interface PeerInsides {
	queued: number;
	channel: RTCDataChannel | null;
	drainWaiters: unknown[];
}

/** Milliseconds for `total` bytes of terminal output from a host SharePeer to a guest one. */
async function shared(total: number, verbose: boolean): Promise<number> {
	const side = 'SharePeer';
	let received = 0;
	let finished: (t: number) => void = () => {};
	const done = new Promise<number>((resolve) => (finished = resolve));
	let ended: (error: Error) => void = () => {};
	const failed = new Promise<never>((_, reject) => (ended = reject));
	failed.catch(() => {});
	const states: Record<string, PeerState> = {};
	const watch = (name: string) => ({
		state: (s: PeerState) => {
			states[name] = s;
			if (s === 'failed' || s === 'closed')
				ended(new Error(`${side}: the ${name} went ${s} after ${mib(received)} MiB`));
		},
		frame: (frame: { type: string; data?: Uint8Array }) => {
			if (frame.type !== 'out' || !frame.data) return;
			received += frame.data.length;
			if (received >= total) finished(performance.now());
		},
		failure: (f: unknown) => console.error(name, JSON.stringify(f))
	});
	const host = new SharePeer([], 'host', watch('host'));
	const guest = new SharePeer([], 'guest', watch('guest'));
	const insides = host as unknown as PeerInsides;
	try {
		const offer = await inTime(side, 'making the offer', host.createOffer());
		const answer = await inTime(side, 'taking the offer', guest.acceptOffer(offer));
		await inTime(side, 'taking the answer', host.acceptAnswer(answer));
		const both = new Promise<void>((resolve) => {
			const check = () =>
				states.host === 'connected' && states.guest === 'connected' ? resolve() : setTimeout(check, 5);
			check();
		});
		await inTime(side, 'connecting', Promise.race([both, failed]));
		let handed = 0;
		let draining = false;
		const start = performance.now();
		// As the terminal view hands output over: each piece queued, then held while 1 MiB waits.
		const sending = (async () => {
			for (const piece of payload(total)) {
				void host.send({ type: 'out', data: piece });
				handed += piece.length;
				if (host.backlog() >= PAUSE_BYTES) {
					draining = true;
					await host.drained();
					draining = false;
				}
			}
			return Promise.race([done, failed]);
		})();
		const end = await watched(
			side,
			total,
			sending,
			() => {
				const channel = insides.channel;
				return {
					delivered: received,
					text: `${mib(handed)} MiB handed to the host, ${insides.queued} bytes queued, ${channel?.bufferedAmount ?? '-'} bytes buffered, threshold ${channel?.bufferedAmountLowThreshold ?? '-'}, ${draining ? `waiting in drained() (${insides.drainWaiters.length} waiters)` : 'not waiting'}, channel ${channel?.readyState ?? 'none'}, states ${states.host}/${states.guest}`
				};
			},
			verbose
		);
		return end - start;
	} finally {
		await host.close();
		await guest.close();
	}
}

declare global {
	interface Window {
		runShareBench(total: number, verbose?: boolean): Promise<{ bareMs: number; sharedMs: number }>;
	}
}

window.runShareBench = async (total, verbose = false) => {
	const bareMs = await bare(total, verbose);
	console.log(`bare channel: ${bareMs.toFixed(0)} ms`);
	const sharedMs = await shared(total, verbose);
	console.log(`SharePeer: ${sharedMs.toFixed(0)} ms`);
	return { bareMs, sharedMs };
};
