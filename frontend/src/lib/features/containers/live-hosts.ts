// The terminal tabs' live SSH connections as hosts of the containers page: each connection once
// (several tabs may share one), offered with each engine, under the key the back end gives an engine
// opened through it ("live:<engine>:<connection id>"). Such a host is not saved: it has no
// environment, is not read-only, and goes when its connection's last tab closes.
import type { ContainerHost, Engine } from '$lib/api/container-types';
import type { Tab } from '$lib/stores/tabs.svelte';
import { ENGINE_NAMES } from './actions';

const PREFIX = 'live:';
const ENGINES: Engine[] = ['docker', 'podman'];

/** The picker's value of the live host for `connectionId` and `engine`. */
export function liveHostId(engine: Engine, connectionId: string): string {
	return `${PREFIX}${engine}:${connectionId}`;
}

/** Whether a picker value names a live host rather than a saved one. */
export function isLiveHostId(id: string): boolean {
	return id.startsWith(PREFIX);
}

/** The SSH tabs' connections (those that are not down), each with each engine, in tab order. */
export function liveHosts(tabs: readonly Tab[]): ContainerHost[] {
	const seen = new Set<string>();
	const hosts: ContainerHost[] = [];
	for (const tab of tabs) {
		if (tab.type !== 'ssh' || !tab.connectionId || tab.link === 'down' || seen.has(tab.connectionId)) continue;
		seen.add(tab.connectionId);
		for (const engine of ENGINES)
			hosts.push({
				id: liveHostId(engine, tab.connectionId),
				name: `${tab.title} · ${ENGINE_NAMES[engine]}`,
				route: { kind: 'live', connectionId: tab.connectionId },
				engine,
				environment: 'none',
				readOnly: false,
				lastUsedAt: 0
			});
	}
	return hosts;
}
