// The views of the Kubernetes page, grouped as the navigation shows them, and the object kind each
// lists; nodes and namespaces are listed for the whole cluster.
import type { Kind } from '$lib/api/generated/contract';

export type View =
	| 'overview'
	| 'pods'
	| 'workloads'
	| 'jobs'
	| 'cronjobs'
	| 'services'
	| 'ingresses'
	| 'configmaps'
	| 'secrets'
	| 'pvcs'
	| 'helm'
	| 'events'
	| 'nodes'
	| 'namespaces';

export const NAV: readonly { group: string | null; views: readonly View[] }[] = [
	{ group: null, views: ['overview'] },
	{ group: 'workloads', views: ['pods', 'workloads', 'jobs', 'cronjobs'] },
	{ group: 'network', views: ['services', 'ingresses'] },
	{ group: 'config', views: ['configmaps', 'secrets'] },
	{ group: 'storage', views: ['pvcs'] },
	{ group: 'helm', views: ['helm'] },
	{ group: 'cluster', views: ['events', 'nodes', 'namespaces'] }
];

/** The object kind of a view listed with `k8s_objects`. */
export const OBJECT_KINDS: Partial<Record<View, Kind>> = {
	jobs: 'Job',
	cronjobs: 'CronJob',
	services: 'Service',
	ingresses: 'Ingress',
	configmaps: 'ConfigMap',
	secrets: 'Secret',
	pvcs: 'PersistentVolumeClaim',
	nodes: 'Node',
	namespaces: 'Namespace'
};

export const CLUSTER_WIDE: readonly View[] = ['nodes', 'namespaces'];

/** The views where "Problems only" means something. */
export const PROBLEM_VIEWS: readonly View[] = ['pods', 'workloads', 'nodes', 'events', 'helm'];

/** The view that lists objects of `kind` (an event's object link), or null. */
export function viewOfKind(kind: string): View | null {
	if (kind === 'Pod') return 'pods';
	if (kind === 'Deployment' || kind === 'StatefulSet' || kind === 'DaemonSet' || kind === 'ReplicaSet')
		return 'workloads';
	for (const [view, k] of Object.entries(OBJECT_KINDS)) if (k === kind) return view as View;
	return null;
}

/** An event's object ("Kind/name") taken apart; null when it has no slash. */
export function objectLink(object: string): { kind: string; name: string } | null {
	const at = object.indexOf('/');
	if (at <= 0 || at === object.length - 1) return null;
	return { kind: object.slice(0, at), name: object.slice(at + 1) };
}
