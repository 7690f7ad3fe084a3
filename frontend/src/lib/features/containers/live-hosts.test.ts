import { describe, expect, it } from 'vitest';
import type { Tab } from '$lib/stores/tabs.svelte';
import { isLiveHostId, liveHostId, liveHosts } from './live-hosts';

const ssh = (id: string, title: string, connectionId?: string, link?: Tab['link']): Tab =>
	({ id, title, active: false, type: 'ssh', connectionId, link }) as Tab;
const local = (id: string): Tab => ({ id, title: 'Local', active: false, type: 'local' }) as Tab;

describe('live hosts of the containers page', () => {
	it.each([
		{ name: 'no tabs', tabs: [], ids: [] },
		{ name: 'a local terminal is no connection', tabs: [local('l')], ids: [] },
		{ name: 'an SSH tab not connected yet', tabs: [ssh('a', 'web')], ids: [] },
		{ name: 'a connection that is down', tabs: [ssh('a', 'web', 'c1', 'down')], ids: [] },
		{
			name: 'one connection, each engine',
			tabs: [ssh('a', 'web', 'c1', 'up')],
			ids: ['live:docker:c1', 'live:podman:c1']
		},
		{
			name: 'a reconnecting tab and two tabs of one connection, in tab order, each connection once',
			tabs: [ssh('a', 'db', 'c2', 'reconnecting'), local('l'), ssh('b', 'web', 'c1'), ssh('c', 'web 2', 'c2')],
			ids: ['live:docker:c2', 'live:podman:c2', 'live:docker:c1', 'live:podman:c1']
		}
	])('$name', ({ tabs, ids }) => {
		expect(liveHosts(tabs).map((h) => h.id)).toEqual(ids);
	});

	it('stands for the connection as an unsaved, writable host named after its first tab', () => {
		expect(liveHosts([ssh('a', 'web', 'c1'), ssh('b', 'other', 'c1')])[1]).toEqual({
			id: 'live:podman:c1',
			name: 'web · Podman',
			route: { kind: 'live', connectionId: 'c1' },
			engine: 'podman',
			environment: 'none',
			readOnly: false,
			lastUsedAt: 0
		});
	});

	it('tells live picker values from saved host ids', () => {
		expect(isLiveHostId(liveHostId('docker', 'c1'))).toBe(true);
		expect(isLiveHostId('7d1f9a60-2b1c-4a57-9f2e-1d2a3b4c5d6e')).toBe(false);
	});
});
