// The sharing bench in one page: the same bytes through a bare RTCDataChannel (with the same
// 1 MiB / 256 KiB flow control) and through two SharePeers (sealed, framed, flow-controlled),
// each between two peer connections of this page.
import { SharePeer, type PeerState } from '../../frontend/src/lib/features/sharing/peer';
import { PAUSE_BYTES, RESUME_BYTES } from '../../frontend/src/lib/features/sharing/peer';

const CHUNK = 65_536;

function gathered(pc: RTCPeerConnection): Promise<void> {
	if (pc.iceGatheringState === 'complete') return Promise.resolve();
	return new Promise((resolve) =>
		pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && resolve())
	);
}

function payload(total: number): Uint8Array[] {
	const chunk = new Uint8Array(CHUNK);
	for (let i = 0; i < CHUNK; i++) chunk[i] = 32 + (i % 90);
	return Array.from({ length: Math.ceil(total / CHUNK) }, () => chunk);
}

/** Milliseconds for `total` bytes over a bare channel between two local peer connections. */
async function bare(total: number): Promise<number> {
	const a = new RTCPeerConnection({
		iceServers: [],
		bundlePolicy: 'max-bundle'
	});
	const b = new RTCPeerConnection({
		iceServers: [],
		bundlePolicy: 'max-bundle'
	});
	const channel = a.createDataChannel('bench', { ordered: true });
	channel.binaryType = 'arraybuffer';
	let received = 0;
	const done = new Promise<number>((resolve) => {
		b.addEventListener('datachannel', (event) => {
			event.channel.binaryType = 'arraybuffer';
			event.channel.addEventListener('message', (m) => {
				received += (m.data as ArrayBuffer).byteLength;
				if (received >= total) resolve(performance.now());
			});
		});
	});
	await a.setLocalDescription(await a.createOffer());
	await gathered(a);
	await b.setRemoteDescription(a.localDescription!);
	await b.setLocalDescription(await b.createAnswer());
	await gathered(b);
	await a.setRemoteDescription(b.localDescription!);
	await new Promise((resolve) => channel.addEventListener('open', resolve));
	const start = performance.now();
	for (const piece of payload(total)) {
		for (let at = 0; at < piece.length; at += 32_768) {
			if (channel.bufferedAmount >= PAUSE_BYTES) {
				channel.bufferedAmountLowThreshold = RESUME_BYTES;
				await new Promise((resolve) =>
					channel.addEventListener('bufferedamountlow', resolve, {
						once: true
					})
				);
			}
			channel.send(piece.subarray(at, at + 32_768));
		}
	}
	const end = await done;
	a.close();
	b.close();
	return end - start;
}

/** Milliseconds for `total` bytes of terminal output from a host SharePeer to a guest one. */
async function shared(total: number): Promise<number> {
	let received = 0;
	let finished: (t: number) => void = () => {};
	const done = new Promise<number>((resolve) => (finished = resolve));
	const states: Record<string, PeerState> = {};
	const watch = (name: string) => ({
		state: (s: PeerState) => (states[name] = s),
		frame: (frame: { type: string; data?: Uint8Array }) => {
			if (frame.type !== 'out' || !frame.data) return;
			received += frame.data.length;
			if (received >= total) finished(performance.now());
		},
		failure: (f: unknown) => console.error(name, JSON.stringify(f))
	});
	const host = new SharePeer([], 'host', watch('host'));
	const guest = new SharePeer([], 'guest', watch('guest'));
	const offer = await host.createOffer();
	const answer = await guest.acceptOffer(offer);
	await host.acceptAnswer(answer);
	while (states.host !== 'connected' || states.guest !== 'connected') await new Promise((r) => setTimeout(r, 5));
	const start = performance.now();
	// As the terminal view hands output over: each piece queued, then held while 1 MiB waits.
	for (const piece of payload(total)) {
		void host.send({ type: 'out', data: piece });
		if (host.backlog() >= PAUSE_BYTES) await host.drained();
	}
	const end = await done;
	await host.close();
	return end - start;
}

declare global {
	interface Window {
		runShareBench(total: number): Promise<{ bareMs: number; sharedMs: number }>;
	}
}

window.runShareBench = async (total) => {
	const bareMs = await bare(total);
	console.log(`bare channel: ${bareMs.toFixed(0)} ms`);
	const sharedMs = await shared(total);
	console.log(`SharePeer: ${sharedMs.toFixed(0)} ms`);
	return { bareMs, sharedMs };
};
