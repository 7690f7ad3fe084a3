import { describe, expect, it } from 'vitest';
import { FakeChannel, FakeNetwork } from './fake-rtc';
import { PAUSE_BYTES } from './peer';
import { ShareStore, shareSettingsOf, type ShareDeps, type ShareSettings } from './share-store.svelte';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
async function until(fn: () => boolean, what: string) {
	for (let i = 0; i < 300; i++) {
		if (fn()) return;
		await settle();
	}
	throw new Error(`never: ${what}`);
}

function store(network: FakeNetwork, tab = 'tab-1') {
	const written: { tab: string; data: number[] }[] = [];
	let settings: ShareSettings = { enabled: true, iceServers: [] };
	const deps: ShareDeps = {
		load: async () => settings,
		setEnabled: async (enabled) => (settings = { ...settings, enabled }),
		setIceServers: async (iceServers) => (settings = { ...settings, iceServers }),
		resetIceServers: async () => (settings = { ...settings, iceServers: [] }),
		size: (id) => (id === tab ? { cols: 100, rows: 30 } : null),
		title: (id) => (id === tab ? 'build box' : ''),
		write: (id, data) => written.push({ tab: id, data: [...data] }),
		connect: network.factory
	};
	return { store: new ShareStore(deps), written };
}

async function connectedPair(hostMode: 'read-only' | 'read-write' = 'read-only', guestMode = hostMode) {
	const network = new FakeNetwork();
	const host = store(network, 'h-tab');
	const guest = store(network, 'g-tab');
	await host.store.load();
	await guest.store.load();
	await host.store.host('h-tab', hostMode);
	expect(host.store.share?.phase).toBe('exchanging');
	await guest.store.join(host.store.share!.myCode, null, guestMode);
	expect(guest.store.share?.phase).toBe('exchanging');
	await host.store.acceptAnswer(guest.store.share!.myCode);
	await until(() => host.store.share?.phase === 'connected' && guest.store.share?.phase === 'connected', 'connected');
	await until(() => guest.store.share?.remote !== null && host.store.share?.remote !== null, 'hellos');
	return { network, host, guest };
}

describe('the sharing store', () => {
	it('refuses to host or join while sharing is turned off', async () => {
		const { store: s } = store(new FakeNetwork());
		await expect(s.host('tab-1', 'read-only')).rejects.toThrow('Sharing is turned off');
		await expect(s.join('QUORV-x', null, 'read-only')).rejects.toThrow('Sharing is turned off');
		expect(s.share).toBe(null);
	});

	it('exchanges hellos: the host names its tab and size, the watching guest shares nothing', async () => {
		const { host, guest } = await connectedPair();
		expect(guest.store.share!.remote).toEqual({
			title: 'build box',
			cols: 100,
			rows: 30,
			mode: 'read-only',
			sharing: true
		});
		expect(host.store.share!.remote).toEqual({ title: '', cols: 80, rows: 24, mode: 'read-only', sharing: false });
		expect(guest.store.remoteSharing).toBe(true);
		expect(host.store.remoteSharing).toBe(false);
	});

	it('keeps output for a viewer that is not attached yet: the last 256 KiB, oldest chunks dropped', async () => {
		const { network, host, guest } = await connectedPair();
		const channel = network.connections[0].channel as FakeChannel;
		const before = channel.sent.length;
		for (let i = 0; i < 10; i++) void host.store.tapOutput('h-tab', new Uint8Array(32768).fill(i));
		expect(host.store.tapOutput('other-tab', new Uint8Array(5))).toBe(null);
		await until(() => channel.sent.length === before + 10, 'sent');
		await new Promise((resolve) => setTimeout(resolve, 100));
		const kept: number[] = [];
		guest.store.attachViewer((d) => kept.push(d[0], d.length));
		expect(kept).toEqual([2, 32768, 3, 32768, 4, 32768, 5, 32768, 6, 32768, 7, 32768, 8, 32768, 9, 32768]);
		const live: number[] = [];
		const detach = guest.store.attachViewer((d) => live.push(d[0]));
		for (let i = 10; i < 12; i++) void host.store.tapOutput('h-tab', new Uint8Array(1).fill(i));
		await until(() => live.length === 2, 'live output');
		expect(live).toEqual([10, 11]);
		detach();
		expect(kept.length).toBe(16);
	});

	it('typing into a read-only remote is dropped; into read-write it reaches the host after a mode change', async () => {
		const { host, guest } = await connectedPair('read-only');
		guest.store.typeIntoRemote(new TextEncoder().encode('ls\r'));
		await settle();
		await settle();
		expect(host.written).toEqual([]);
		host.store.setLocalMode('read-write');
		await until(() => guest.store.share!.remote!.mode === 'read-write', 'mode frame');
		guest.store.typeIntoRemote(new TextEncoder().encode('ls\r'));
		await until(() => host.written.length === 1, 'input written');
		expect(host.written[0]).toEqual({ tab: 'h-tab', data: [0x6c, 0x73, 0x0d] });
	});

	it('in frames are not written while the local mode is read-only, even if the other side sends them', async () => {
		const { host, guest } = await connectedPair('read-write');
		host.store.setLocalMode('read-only');
		// The guest has not seen the mode frame yet: its send goes, the host must drop it.
		guest.store.typeIntoRemote(new Uint8Array([0x61]));
		await settle();
		await settle();
		await settle();
		expect(host.written).toEqual([]);
	});

	it('a bad answer keeps the host exchanging with the failure; the right answer connects', async () => {
		const network = new FakeNetwork();
		const host = store(network, 'h-tab');
		const guest = store(network);
		await host.store.load();
		await guest.store.load();
		await host.store.host('h-tab', 'read-only');
		await guest.store.join(host.store.share!.myCode, null, 'read-only');
		await host.store.acceptAnswer('QUORV-nonsense!');
		expect(host.store.share).toMatchObject({ phase: 'exchanging', failure: { kind: 'bad-code' } });
		await host.store.acceptAnswer(guest.store.share!.myCode);
		expect(host.store.share!.failure).toBe(null);
		await until(() => host.store.share?.phase === 'connected', 'connected');
	});

	it('a bad offer code leaves the guest idle with a bad-code failure', async () => {
		const { store: s } = store(new FakeNetwork());
		await s.load();
		await s.join('QUORV-AQ', null, 'read-only');
		expect(s.share).toMatchObject({
			role: 'guest',
			phase: 'idle',
			failure: { kind: 'bad-code', detail: 'That does not look like a share code' }
		});
	});

	it('ending on one side shows ended on both; turning sharing off ends a share', async () => {
		const { host, guest } = await connectedPair();
		host.store.end();
		expect(host.store.share!.phase).toBe('ended');
		await until(() => guest.store.share?.phase === 'ended', 'guest ended');
		expect(guest.store.share!.failure).toBe(null);
		const again = await connectedPair();
		await again.guest.store.setEnabled(false);
		expect(again.guest.store.share!.phase).toBe('ended');
		await until(() => again.host.store.share?.phase === 'ended', 'host ended');
	});

	it("holds back the shared tab's acknowledgements while 1 MiB waits, until 256 KiB is left", async () => {
		const { network, host } = await connectedPair();
		const channel = network.connections[0].channel as FakeChannel;
		channel.bufferedAmount = PAUSE_BYTES - 100;
		expect(host.store.tapOutput('h-tab', new Uint8Array(50))).toBe(null);
		const hold = host.store.tapOutput('h-tab', new Uint8Array(100));
		expect(hold).toBeInstanceOf(Promise);
		let released = false;
		void hold!.then(() => (released = true));
		await settle();
		channel.bufferedAmount = 300_000;
		channel.emit('bufferedamountlow');
		await settle();
		expect(released).toBe(false);
		channel.bufferedAmount = 200_000;
		channel.emit('bufferedamountlow');
		await until(() => released, 'released');
	});

	it('reads settings replies as objects or JSON text', () => {
		expect(shareSettingsOf('{"enabled":true,"iceServers":[{"urls":["stun:a"]}]}')).toEqual({
			enabled: true,
			iceServers: [{ urls: ['stun:a'] }]
		});
		expect(shareSettingsOf({ enabled: 'true' })).toEqual({ enabled: false, iceServers: [] });
	});
});
