import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeChannel, FakeNetwork } from './fake-rtc';
import type { Frame } from './frames';
import { PAUSE_BYTES, RESUME_BYTES, SharePeer, sharingSupported, type Failure, type PeerState } from './peer';

interface Seen {
	states: PeerState[];
	frames: Frame[];
	failures: Failure[];
}

function makePeer(network: FakeNetwork, role: 'host' | 'guest') {
	const seen: Seen = { states: [], frames: [], failures: [] };
	const peer = new SharePeer(
		[{ urls: 'stun:stun.example.org' }],
		role,
		{
			state: (s) => seen.states.push(s),
			frame: (f) => seen.frames.push(f),
			failure: (f) => seen.failures.push(f)
		},
		network.factory
	);
	return { peer, seen };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
async function until(fn: () => boolean, what: string) {
	for (let i = 0; i < 200; i++) {
		if (fn()) return;
		await settle();
	}
	throw new Error(`never: ${what}`);
}

async function connected(network = new FakeNetwork()) {
	const host = makePeer(network, 'host');
	const guest = makePeer(network, 'guest');
	const offer = await host.peer.createOffer();
	const answer = await guest.peer.acceptOffer(offer);
	await host.peer.acceptAnswer(answer);
	await until(() => host.peer.state === 'connected' && guest.peer.state === 'connected', 'both connected');
	return { network, host, guest, offer, answer };
}

afterEach(() => vi.useRealTimers());

describe('SharePeer on a fake peer connection', () => {
	it('goes through its states on both sides and carries frames both ways, in order', async () => {
		const { network, host, guest } = await connected();
		expect(network.connections[0].config).toMatchObject({ bundlePolicy: 'max-bundle' });
		expect(host.seen.states).toEqual(['gathering', 'awaiting-answer', 'connecting', 'connected']);
		expect(guest.seen.states).toEqual(['gathering', 'connecting', 'connected']);
		expect([...host.peer.gathered]).toEqual(['host']);
		const data = Uint8Array.from({ length: 70000 }, (_, i) => i & 0xff);
		await host.peer.send({ type: 'out', data });
		await guest.peer.send({ type: 'in', data: new Uint8Array([0x71]) });
		await until(() => guest.seen.frames.length === 3 && host.seen.frames.length === 1, 'frames');
		expect(guest.seen.frames.map((f) => (f as { data: Uint8Array }).data.length)).toEqual([32768, 32768, 4464]);
		expect((guest.seen.frames[2] as { data: Uint8Array }).data[4463]).toBe(69999 & 0xff);
		expect(host.seen.frames).toEqual([{ type: 'in', data: new Uint8Array([0x71]) }]);
	});

	it('a channel that opens while the answer is being set stays connected', async () => {
		const network = new FakeNetwork();
		network.openAtOnce = true;
		const host = makePeer(network, 'host');
		const guest = makePeer(network, 'guest');
		const answer = await guest.peer.acceptOffer(await host.peer.createOffer());
		await host.peer.acceptAnswer(answer);
		expect(host.peer.state).toBe('connected');
		expect(host.seen.states).toEqual(['gathering', 'awaiting-answer', 'connected']);
	});

	it('refuses to accept an answer while still gathering', async () => {
		const network = new FakeNetwork();
		const host = makePeer(network, 'host');
		const offering = host.peer.createOffer();
		await until(
			() => network.connections[0]?.iceGatheringState === 'complete' || host.peer.state === 'gathering',
			'gathering'
		);
		network.connections[0].holdGathering = true;
		// The first gathering may have completed already: start a held one to be sure.
		const held = makePeer(network, 'host');
		network.connections[1].holdGathering = true;
		const heldOffer = held.peer.createOffer();
		await until(() => held.peer.state === 'gathering', 'gathering');
		await expect(held.peer.acceptAnswer('QUORV-AQID')).rejects.toThrow('Cannot do that while gathering');
		network.connections[1].finishGathering();
		await heldOffer;
		await offering;
		await expect(host.peer.acceptOffer('x')).rejects.toThrow('Cannot do that while awaiting-answer');
	});

	it('a bad answer code keeps awaiting-answer with a bad-code failure; the right one then connects', async () => {
		const network = new FakeNetwork();
		const host = makePeer(network, 'host');
		const guest = makePeer(network, 'guest');
		const offer = await host.peer.createOffer();
		const answer = await guest.peer.acceptOffer(offer);
		const other = makePeer(network, 'host');
		const otherOffer = await other.peer.createOffer();
		const stranger = makePeer(network, 'guest');
		const foreign = await stranger.peer.acceptOffer(otherOffer);
		await expect(host.peer.acceptAnswer(foreign)).rejects.toThrow('That answer was not made for this share');
		await expect(host.peer.acceptAnswer('hello')).rejects.toThrow('A share code starts with QUORV-');
		expect(host.peer.state).toBe('awaiting-answer');
		expect(host.seen.failures.map((f) => f.kind)).toEqual(['bad-code', 'bad-code']);
		await host.peer.acceptAnswer(answer);
		await until(() => host.peer.state === 'connected', 'connected');
	});

	it('a bad offer code is a bad-code failure and leaves the guest idle', async () => {
		const { peer, seen } = makePeer(new FakeNetwork(), 'guest');
		await expect(peer.acceptOffer('QUORV-Ag')).rejects.toThrow('That does not look like a share code');
		expect(seen.failures).toEqual([{ kind: 'bad-code', detail: 'That does not look like a share code' }]);
		expect(peer.state).toBe('idle');
	});

	it('bye from one side closes the other side as closed, not failed', async () => {
		const { host, guest } = await connected();
		await host.peer.close();
		await until(() => guest.peer.state === 'closed', 'guest closed');
		expect(host.peer.state).toBe('closed');
		expect(guest.seen.failures).toEqual([]);
		expect(guest.seen.states.at(-1)).toBe('closed');
		await host.peer.close();
		expect(host.seen.states.filter((s) => s === 'closed')).toHaveLength(1);
	});

	it('pauses sending while the channel holds 1 MiB, until the buffered-amount-low notice', async () => {
		const { network, host, guest } = await connected();
		const channel = network.connections[0].channel as FakeChannel;
		channel.bufferedAmount = PAUSE_BYTES;
		const before = channel.sent.length;
		let passed = false;
		const sending = host.peer.send({ type: 'out', data: new Uint8Array(10) }).then(() => (passed = true));
		await settle();
		await settle();
		expect(channel.sent.length).toBe(before);
		expect(passed).toBe(false);
		expect(channel.bufferedAmountLowThreshold).toBe(RESUME_BYTES);
		expect(host.peer.backlog()).toBe(PAUSE_BYTES + 10);
		let drained = false;
		void host.peer.drained().then(() => (drained = true));
		channel.bufferedAmount = RESUME_BYTES;
		channel.emit('bufferedamountlow');
		await sending;
		expect(channel.sent.length).toBe(before + 1);
		await until(() => drained, 'drained');
		await until(() => guest.seen.frames.length === 1, 'the frame arrives');
	});

	it('a held terminal resumes once 256 KiB is left, also when the 1 MiB came from the queue and not the channel', async () => {
		const { network, host, guest } = await connected();
		const channel = network.connections[0].channel as FakeChannel;
		// Just under the pause mark: the frame goes straight to the channel, never pausing there.
		channel.bufferedAmount = PAUSE_BYTES - 1000;
		const sending = host.peer.send({ type: 'out', data: new Uint8Array(65_536) });
		expect(host.peer.backlog()).toBeGreaterThanOrEqual(PAUSE_BYTES);
		let drained = false;
		void host.peer.drained().then(() => (drained = true));
		await sending;
		channel.bufferedAmount = PAUSE_BYTES + 64_000;
		await settle();
		expect(drained).toBe(false);
		channel.drainTo(RESUME_BYTES);
		await until(() => drained, 'the held output resumes at 256 KiB');
		await host.peer.send({ type: 'out', data: new Uint8Array([0x41]) });
		await until(() => guest.seen.frames.length === 3, 'every frame arrives');
	});

	it('output the open channel refuses ends the share with a sentence instead of leaving a hole', async () => {
		const { network, host, guest } = await connected();
		const channel = network.connections[0].channel as FakeChannel;
		channel.send = () => {
			throw new Error('RTCDataChannel send queue is full');
		};
		await host.peer.send({ type: 'out', data: new Uint8Array(100) });
		await until(() => host.peer.state === 'failed', 'the host ends the share');
		expect(host.seen.failures).toEqual([
			{ kind: 'dropped', detail: 'The share could not send to the other side: RTCDataChannel send queue is full' }
		]);
		await until(() => guest.peer.state !== 'connected', 'the guest sees the end');
		expect(guest.seen.frames).toEqual([]);
	});

	it('a tampered or replayed frame fails the receiver with tampered', async () => {
		const { network, host, guest } = await connected();
		const channel = network.connections[0].channel as FakeChannel;
		await host.peer.send({ type: 'out', data: new Uint8Array([1]) });
		await until(() => guest.seen.frames.length === 1, 'first frame');
		channel.partner!.receive(channel.sent.at(-1)!.slice().buffer);
		await until(() => guest.peer.state === 'failed', 'guest failed');
		expect(guest.seen.failures).toEqual([{ kind: 'tampered', detail: 'Frame counter did not advance (replay?)' }]);
		await until(() => host.peer.state === 'failed', 'host sees the channel go');
		expect(host.seen.failures).toEqual([{ kind: 'dropped', detail: 'The channel closed.' }]);
	});

	it('a text message is a non-binary frame', async () => {
		const { network, guest } = await connected();
		network.connections[0].channel!.partner!.receive('hi');
		await until(() => guest.peer.state === 'failed', 'failed');
		expect(guest.seen.failures[0]).toEqual({ kind: 'tampered', detail: 'Non-binary frame' });
	});

	it('the channel closing while connected is dropped; a failed connection is no-path', async () => {
		const { network, host, guest } = await connected();
		network.connections[1].channel!.readyState = 'closed';
		network.connections[1].channel!.emit('close');
		await until(() => guest.peer.state === 'failed', 'guest failed');
		expect(guest.seen.failures).toEqual([{ kind: 'dropped', detail: 'The channel closed.' }]);
		const second = makePeer(network, 'host');
		void second.peer.createOffer();
		await until(() => second.peer.state === 'awaiting-answer', 'offer');
		network.connections.at(-1)!.setConnectionState('failed');
		expect(second.seen.failures).toEqual([{ kind: 'no-path', detail: 'The connection could not be established.' }]);
		expect(host.peer.state === 'connected' || host.peer.state === 'failed').toBe(true);
	});

	it('the guest times out 30 s after giving its answer when the host never connects', async () => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		const network = new FakeNetwork();
		network.unreachable = true;
		const host = makePeer(network, 'host');
		const guest = makePeer(network, 'guest');
		const offer = await host.peer.createOffer();
		await guest.peer.acceptOffer(offer);
		vi.advanceTimersByTime(29_999);
		expect(guest.peer.state).toBe('connecting');
		vi.advanceTimersByTime(1);
		expect(guest.peer.state).toBe('failed');
		expect(guest.seen.failures[0].kind).toBe('timeout');
	});

	it('knows whether the page can share at all', () => {
		expect(sharingSupported({ crypto: globalThis.crypto, RTCPeerConnection: function () {} })).toBe(true);
		expect(sharingSupported({ crypto: globalThis.crypto })).toBe(false);
		expect(sharingSupported({ RTCPeerConnection: function () {} })).toBe(false);
	});
});
