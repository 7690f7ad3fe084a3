// Status pills of the Kubernetes page (pods, workloads, nodes, Helm releases, events) and which rows
// count for "Problems only".
import type { PodRow, WorkloadRow } from '$lib/api/generated/contract';
import type { Pill, PillTone } from '$lib/features/devops/pills';
import type { Translate } from '$lib/features/devops/translate';

const IMAGE_PROBLEMS = ['ImagePullBackOff', 'ErrImagePull', 'InvalidImageName'];
const CONFIG_PROBLEMS = ['CreateContainerConfigError', 'CreateContainerError'];

/** The pill of a pod from its status word and restart count. */
export function podPill(pod: Pick<PodRow, 'status' | 'restarts'>, t: Translate): Pill {
	const raw = pod.status;
	const pill = (tone: PillTone, label: string): Pill => ({ tone, label, raw });
	const crashLoop = () => pill('bad', t('status.crash_loop', { count: pod.restarts }));
	switch (raw) {
		case 'Running':
			return pill('ok', t('status.running'));
		case 'Completed':
		case 'Succeeded':
			return pill('idle', t('k8s.pill_completed'));
		case 'Pending':
		case 'ContainerCreating':
		case 'PodInitializing':
			return pill('busy', t('k8s.pill_starting'));
		case 'Terminating':
			return pill('busy', t('k8s.pill_stopping'));
		case 'CrashLoopBackOff':
			return crashLoop();
		case 'OOMKilled':
			return pill('bad', t('k8s.pill_oom'));
		case 'Error':
		case 'Failed':
			return pod.restarts > 0 ? crashLoop() : pill('bad', t('k8s.pill_error'));
		case 'Evicted':
			return pill('bad', t('k8s.pill_evicted'));
	}
	if (IMAGE_PROBLEMS.includes(raw)) return pill('bad', t('k8s.pill_image'));
	if (CONFIG_PROBLEMS.includes(raw)) return pill('bad', t('k8s.pill_config'));
	if (raw.startsWith('Init:')) return pill('busy', t('k8s.pill_initialising'));
	return pill('warn', raw);
}

/** "r/n" as two numbers; null when the text is not of that form. */
export function readyCounts(ready: string): { ready: number; total: number } | null {
	const found = /^(\d+)\/(\d+)$/.exec(ready.trim());
	return found ? { ready: Number(found[1]), total: Number(found[2]) } : null;
}

/** A pod is a problem when its pill is bad or warn, or when it runs with fewer containers ready than it has. */
export function podIsProblem(pod: PodRow, t: Translate): boolean {
	const tone = podPill(pod, t).tone;
	if (tone === 'bad' || tone === 'warn') return true;
	const counts = readyCounts(pod.ready);
	return tone === 'ok' && counts !== null && counts.ready < counts.total;
}

export function workloadPill(row: Pick<WorkloadRow, 'desired' | 'ready'>, t: Translate): Pill {
	const raw = `${row.ready}/${row.desired}`;
	if (row.desired === 0) return { tone: 'idle', label: t('k8s.pill_scaled_zero'), raw };
	const label = t('k8s.pill_ready_of', { ready: row.ready, desired: row.desired });
	if (row.ready >= row.desired) return { tone: 'ok', label, raw };
	if (row.ready === 0) return { tone: 'bad', label, raw };
	return { tone: 'warn', label, raw };
}

export const workloadIsProblem = (row: Pick<WorkloadRow, 'desired' | 'ready'>) => row.ready < row.desired;

/** A node's pill from the first word of its summary ("Ready v1.32.0"). */
export function nodePill(summary: string, t: Translate): Pill {
	const word = summary.trim().split(/\s+/)[0] ?? '';
	if (word === 'Ready') return { tone: 'ok', label: t('k8s.pill_node_ready'), raw: summary };
	if (word === 'NotReady') return { tone: 'bad', label: t('k8s.pill_node_not_ready'), raw: summary };
	return { tone: 'warn', label: t('k8s.pill_unknown'), raw: summary };
}

export const nodeIsProblem = (summary: string) => (summary.trim().split(/\s+/)[0] ?? '') !== 'Ready';

export function helmPill(status: string, t: Translate): Pill {
	const pill = (tone: PillTone, key: string): Pill => ({ tone, label: t(key), raw: status });
	if (status === 'deployed') return pill('ok', 'k8s.helm_deployed');
	if (status === 'superseded') return pill('idle', 'k8s.helm_superseded');
	if (status === 'failed') return pill('bad', 'k8s.helm_failed');
	if (status === 'uninstalled') return pill('idle', 'k8s.helm_uninstalled');
	if (status.startsWith('pending')) return pill('busy', 'k8s.helm_in_progress');
	return { tone: 'warn', label: status || '?', raw: status };
}

export const helmIsProblem = (status: string) => status !== 'deployed' && status !== 'superseded';

export function eventPill(kind: string, t: Translate): Pill {
	return kind === 'Warning'
		? { tone: 'warn', label: t('k8s.event_warning'), raw: kind }
		: { tone: 'idle', label: t('k8s.event_normal'), raw: kind };
}

export const eventIsProblem = (kind: string) => kind === 'Warning';

/** The order of "problems first": bad, warn, busy, idle, ok. */
export const TONE_ORDER: Record<PillTone, number> = { bad: 0, warn: 1, busy: 2, idle: 3, ok: 4 };
