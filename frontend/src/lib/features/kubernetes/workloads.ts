// Which pods belong to a workload: a StatefulSet's or DaemonSet's pods name it as their owner, a
// Deployment's pods name one of its ReplicaSets ("<deployment>-<hash>").
import type { PodRow } from '$lib/api/generated/contract';

export function ownedBy(pod: Pick<PodRow, 'owner'>, kind: string, name: string): boolean {
	const owner = pod.owner ?? '';
	if (owner === `${kind}/${name}`) return true;
	if (kind !== 'Deployment' || !owner.startsWith(`ReplicaSet/${name}-`)) return false;
	// The ReplicaSet's own suffix holds no further dash.
	return !owner.slice(`ReplicaSet/${name}-`.length).includes('-');
}
