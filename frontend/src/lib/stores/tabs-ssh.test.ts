import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setIpcClient } from '$lib/ipc';
import { createHarness, flush, type Harness } from '$lib/testing/fake-socket';
import { TabStore } from './tabs.svelte';

let harness: Harness;

beforeEach(() => {
	harness = createHarness();
	setIpcClient(harness.client);
	harness.client.start();
	harness.socket().open();
});
afterEach(() => setIpcClient(null));

/** The connection ids that ssh_disconnect was sent for, in order. */
async function disconnects(): Promise<unknown[]> {
	await flush();
	return harness.socket().sentArgument('ssh_disconnect', 'connectionId');
}

describe('SSH connections of tabs', () => {
	it('disconnects once, when the last of two tabs sharing a connection closes', async () => {
		const s = new TabStore();
		const a = s.openTab('ssh', { connectionId: 'c1' });
		const b = s.openTab('ssh', { connectionId: 'c1' });
		s.closeTab(a);
		expect(await disconnects()).toEqual([]);
		s.closeTab(b);
		s.closeTab(b);
		expect(await disconnects()).toEqual(['c1']);
	});

	it('lets go of the old connection when a reconnect gives the tab a new id', async () => {
		const s = new TabStore();
		const a = s.openTab('ssh', { connectionId: 'old' });
		s.update(a, { connectionId: 'new' });
		s.update(a, { title: 'renamed' });
		expect(await disconnects()).toEqual(['old']);
		s.closeTab(a);
		expect(await disconnects()).toEqual(['old', 'new']);
	});

	it('keeps a connection that another tab still holds after a reconnect', async () => {
		const s = new TabStore();
		const a = s.openTab('ssh', { connectionId: 'c1' });
		s.openTab('ssh', { connectionId: 'c1' });
		s.update(a, { connectionId: 'c2' });
		expect(await disconnects()).toEqual([]);
	});

	it('closes every connection of a closed group once', async () => {
		const s = new TabStore();
		const a = s.openTab('ssh', { connectionId: 'c1' });
		const b = s.openTab('ssh', { connectionId: 'c1' });
		const c = s.openTab('ssh', { connectionId: 'c2' });
		const d = s.openTab('local');
		const group = s.newGroup(a)!;
		s.addToGroup(b, group);
		s.addToGroup(c, group);
		s.addToGroup(d, group);
		s.closeGroup(group);
		expect(await disconnects()).toEqual(['c1', 'c2']);
		expect(s.tabs).toHaveLength(0);
	});

	it('keeps the connect parameters on the tab for a reconnect', () => {
		const s = new TabStore();
		const params = { id: 'c1', host: 'h' } as never;
		const a = s.openTab('ssh', { connectionId: 'c1', sshConnectParams: params });
		const tab = s.tabs.find((t) => t.id === a);
		expect(tab?.type === 'ssh' ? tab.sshConnectParams : undefined).toEqual(params);
	});
});
