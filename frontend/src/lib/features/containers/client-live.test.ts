import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Tab } from '$lib/stores/tabs.svelte';

// The container commands the page calls, recorded; every engine opens as Docker 20.10.
// With `stall` set the lists answer only once their signal aborts, as a stalled engine's are
// cancelled ("Cancelled."); `signals` holds the signal each list was given.
const backend = vi.hoisted(() => ({
	calls: [] as string[][],
	stall: false,
	signals: [] as (AbortSignal | undefined)[]
}));
const tabs = vi.hoisted(() => ({ tabs: [] as Tab[] }));

vi.mock('$lib/stores/tabs.svelte', () => ({ tabStore: tabs }));
vi.mock('$lib/api/container', () => {
	const opened = (key: string) => ({
		key,
		readOnly: false,
		info: { engine: 'docker', version: '20.10.24', apiVersion: '1.41', os: 'linux', arch: 'amd64', compose: false }
	});
	const list = (name: string) => async (key: string, signal?: AbortSignal) => {
		backend.calls.push([name, key]);
		backend.signals.push(signal);
		if (!backend.stall) return [];
		return new Promise((_resolve, reject) => {
			signal?.addEventListener('abort', () => reject(new Error('Cancelled.')));
		});
	};
	return {
		containerApi: {
			ctrHosts: async () => [
				{
					id: 'saved-1',
					name: 'Saved',
					route: { kind: 'direct' },
					engine: 'docker',
					environment: 'none',
					readOnly: false,
					lastUsedAt: 0
				}
			],
			ctrOpen: async (id: string, signal?: AbortSignal) => {
				backend.calls.push(['ctr_open', id]);
				backend.signals.push(signal);
				if (!backend.stall) return opened(id);
				return new Promise((_resolve, reject) => {
					signal?.addEventListener('abort', () => reject(new Error('Cancelled.')));
				});
			},
			ctrOpenLive: async (connectionId: string, engine: string, signal?: AbortSignal) => {
				backend.calls.push(['ctr_open_live', connectionId, engine]);
				backend.signals.push(signal);
				if (!backend.stall) return opened(`live:${engine}:${connectionId}`);
				return new Promise((_resolve, reject) => {
					signal?.addEventListener('abort', () => reject(new Error('Cancelled.')));
				});
			},
			ctrClose: async (key: string) => {
				backend.calls.push(['ctr_close', key]);
				return null;
			},
			ctrContainers: list('ctr_containers'),
			ctrProjects: list('ctr_projects'),
			ctrImages: list('ctr_images'),
			ctrVolumes: list('ctr_volumes'),
			ctrNetworks: list('ctr_networks')
		}
	};
});

const stored = new Map<string, string>();
vi.stubGlobal('localStorage', {
	getItem: (key: string) => stored.get(key) ?? null,
	setItem: (key: string, value: string) => void stored.set(key, value),
	clear: () => stored.clear()
});

const { containers, HOST_KEY } = await import('./client.svelte');

const sshTab = (connectionId: string, title: string): Tab =>
	({ id: `tab-${connectionId}`, title, active: true, type: 'ssh', connectionId, link: 'up' }) as Tab;

describe('the host picker of the containers page', () => {
	beforeEach(async () => {
		backend.calls = [];
		backend.stall = false;
		tabs.tabs = [sshTab('c1', 'web')];
		localStorage.clear();
		await containers.load();
		backend.calls = [];
	});

	it('offers the saved hosts, then each open connection with each engine', () => {
		expect(containers.choices.map((h) => [h.id, h.name])).toEqual([
			['saved-1', 'Saved'],
			['live:docker:c1', 'web · Docker'],
			['live:podman:c1', 'web · Podman']
		]);
	});

	it('opens a live connection through ctr_open_live with its engine, and does not remember it', async () => {
		await containers.open('live:podman:c1');
		expect(backend.calls[0]).toEqual(['ctr_open_live', 'c1', 'podman']);
		expect(backend.calls.some((c) => c[0] === 'ctr_open')).toBe(false);
		expect(containers.key).toBe('live:podman:c1');
		expect(containers.host?.route).toEqual({ kind: 'live', connectionId: 'c1' });
		expect(localStorage.getItem(HOST_KEY)).toBe('saved-1');
		expect(backend.calls.map((c) => c[0])).toContain('ctr_containers');
	});

	it('opens the live connection shown before when the page loads again (after the switch was off)', async () => {
		await containers.open('live:docker:c1');
		backend.calls = [];
		await containers.load();
		expect(backend.calls[0]).toEqual(['ctr_open_live', 'c1', 'docker']);
		expect(containers.key).toBe('live:docker:c1');
	});

	it('says so when the tab of a chosen connection has gone, and opens nothing', async () => {
		tabs.tabs = [];
		await containers.open('live:docker:c1');
		expect(backend.calls).toEqual([]);
		expect(containers.openError).toBe('That terminal tab is no longer connected');
		expect(containers.engine).toBeNull();
	});

	it("closes a live connection's engine once its last tab has gone, and chooses nothing", async () => {
		await containers.open('live:docker:c1');
		backend.calls = [];
		expect(await containers.dropGoneLive()).toBe(false);
		tabs.tabs = [];
		expect(await containers.dropGoneLive()).toBe(true);
		expect(backend.calls).toEqual([['ctr_close', 'live:docker:c1']]);
		expect(containers.hostId).toBeNull();
		expect(containers.engine).toBeNull();
		expect(containers.containers).toEqual([]);
		// A saved host is never dropped so.
		await containers.open('saved-1');
		expect(await containers.dropGoneLive()).toBe(false);
	});

	it('gives up an open stalled on a saved host once another host is chosen, and shows the other', async () => {
		backend.stall = true;
		backend.signals = [];
		const stalled = containers.open('saved-1');
		expect(backend.signals.length).toBe(1);
		expect(backend.signals[0]?.aborted).toBe(false);
		backend.stall = false;
		await containers.open('live:docker:c1');
		expect(backend.signals[0]?.aborted).toBe(true);
		await stalled;
		expect(containers.key).toBe('live:docker:c1');
		expect(containers.openError).toBeNull();
	});

	it("gives up an open stalled on a terminal tab's engine once another host is chosen, and shows the other", async () => {
		backend.stall = true;
		backend.signals = [];
		const stalled = containers.open('live:podman:c1');
		expect(backend.signals.length).toBe(1);
		expect(backend.signals[0]?.aborted).toBe(false);
		backend.stall = false;
		await containers.open('saved-1');
		expect(backend.signals[0]?.aborted).toBe(true);
		await stalled;
		expect(containers.key).toBe('saved-1');
		expect(containers.openError).toBeNull();
	});

	it("gives up the lists stalled on a host once another host opens or the host's tab has gone", async () => {
		await containers.open('live:docker:c1');
		backend.stall = true;
		backend.signals = [];
		const stalled = containers.refresh();
		expect(backend.signals.length).toBe(2);
		expect(backend.signals.every((signal) => signal && !signal.aborted)).toBe(true);
		backend.stall = false;
		await containers.open('saved-1');
		await stalled;
		expect(backend.signals.slice(0, 2).every((signal) => signal?.aborted)).toBe(true);
		expect(containers.key).toBe('saved-1');
		expect(containers.listError).toBeNull();

		await containers.open('live:docker:c1');
		backend.stall = true;
		backend.signals = [];
		const orphaned = containers.refresh();
		tabs.tabs = [];
		expect(await containers.dropGoneLive()).toBe(true);
		await orphaned;
		expect(backend.signals.every((signal) => signal?.aborted)).toBe(true);
		backend.stall = false;
	});

	it('opens a saved host through ctr_open as before', async () => {
		await containers.open('saved-1');
		expect(backend.calls[0]).toEqual(['ctr_open', 'saved-1']);
	});
});
