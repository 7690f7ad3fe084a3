// What the overview counts: running and problem pods, workloads not ready, node readiness, recent
// warnings, and the problem items it lists (pods first, then workloads).
import type { EventRow, ObjectRow, PodRow, WorkloadRow } from '$lib/api/generated/contract';
import type { Pill } from '$lib/features/devops/pills';
import type { Translate } from '$lib/features/devops/translate';
import { nodeIsProblem, podIsProblem, podPill, workloadIsProblem, workloadPill } from './pills';

export interface ProblemItem {
	id: string;
	label: string;
	pill: Pill;
}

export interface OverviewFacts {
	totalPods: number;
	runningPods: number;
	problemPods: number;
	notReadyWorkloads: number;
	/** null when the nodes cannot be listed. */
	nodes: { ready: number; total: number } | null;
	warnings: EventRow[];
	problems: ProblemItem[];
}

export function overviewFacts(
	pods: readonly PodRow[],
	workloads: readonly WorkloadRow[],
	events: readonly EventRow[],
	nodes: readonly ObjectRow[] | null,
	t: Translate
): OverviewFacts {
	const badPods = pods.filter((pod) => podIsProblem(pod, t));
	const badWorkloads = workloads.filter(workloadIsProblem);
	return {
		totalPods: pods.length,
		runningPods: pods.filter((pod) => pod.status === 'Running').length,
		problemPods: badPods.length,
		notReadyWorkloads: badWorkloads.length,
		nodes: nodes ? { ready: nodes.filter((n) => !nodeIsProblem(n.summary)).length, total: nodes.length } : null,
		warnings: events.filter((event) => event.kind === 'Warning'),
		problems: [
			...badPods.map((pod) => ({
				id: `Pod/${pod.namespace}/${pod.name}`,
				label: `${pod.namespace}/${pod.name}`,
				pill: podPill(pod, t)
			})),
			...badWorkloads.map((w) => ({
				id: `${w.kind}/${w.namespace}/${w.name}`,
				label: `${w.kind} ${w.namespace}/${w.name}`,
				pill: workloadPill(w, t)
			}))
		]
	};
}
