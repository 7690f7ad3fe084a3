// What the Kubernetes page asks before a change (delete, scale, restart, Helm rollback and
// uninstall), the hint a pod's status gives, and how a scale to zero is remembered for Restore.
import type { Environment } from '$lib/api/generated/contract';
import type { Question } from '$lib/features/devops/question';
import type { Translate } from '$lib/features/devops/translate';
import type { HelmAction } from './helm-types';

export type { Question } from '$lib/features/devops/question';

/** Deleting a pod: its owner brings a new one, a bare pod is gone. Production asks for the pod's name. */
export function deletePodQuestion(name: string, owner: string | null, t: Translate): Question {
	return {
		title: t('k8s.delete_pod_title'),
		message: owner ? t('k8s.delete_pod_owned', { owner }) : t('k8s.delete_pod_bare'),
		items: [name],
		confirmLabel: t('common.delete')
	};
}

export function deleteObjectQuestion(kind: string, name: string, t: Translate): Question {
	const note = kind === 'Namespace' ? t('k8s.delete_namespace_note') : kind === 'Node' ? t('k8s.delete_node_note') : '';
	return {
		title: t('k8s.delete_title', { kind }),
		message: t('k8s.delete_message'),
		items: [`${kind}/${name}`],
		note,
		typeText: undefined,
		confirmLabel: t('common.delete')
	};
}

export function scaleQuestion(name: string, from: number, to: number, t: Translate): Question {
	return {
		title: t('k8s.scale_title', { name }),
		message: to === 0 ? t('k8s.scale_zero_message', { name, from }) : t('k8s.scale_message', { name, from, to }),
		items: [name],
		typeText: '',
		confirmLabel: t('k8s.scale')
	};
}

/** A rollout restart asks only on production clusters, without typing. */
export function restartQuestion(name: string, environment: Environment, t: Translate): Question | null {
	if (environment !== 'production') return null;
	return {
		title: t('k8s.restart_title', { name }),
		message: t('k8s.restart_message'),
		items: [name],
		typeText: '',
		confirmLabel: t('k8s.restart')
	};
}

export interface HelmRun {
	action: HelmAction;
	name: string;
	namespace: string;
	from: number;
	to: number | null;
	/** The saved session helm runs on; null: this computer. */
	session: string | null;
}

export function helmQuestion(run: HelmRun, t: Translate): Question {
	const where = run.session ? t('k8s.helm_where_session', { session: run.session }) : t('k8s.helm_where_local');
	const rollback = run.action === 'rollback';
	return {
		title: rollback
			? t('k8s.helm_rollback_title', { name: run.name, from: run.from, to: run.to ?? '?' })
			: t('k8s.helm_uninstall_title', { name: run.name }),
		message: where,
		items: [`${run.namespace}/${run.name}`],
		note: rollback ? t('k8s.helm_rollback_note') : t('k8s.helm_uninstall_note'),
		typeText: rollback ? '' : undefined,
		confirmLabel: rollback ? t('k8s.helm_rollback') : t('k8s.helm_uninstall')
	};
}

const HINTS: Record<string, string> = {
	CrashLoopBackOff: 'k8s.hint_crash',
	Error: 'k8s.hint_crash',
	ImagePullBackOff: 'k8s.hint_image',
	ErrImagePull: 'k8s.hint_image',
	InvalidImageName: 'k8s.hint_image',
	OOMKilled: 'k8s.hint_oom',
	Pending: 'k8s.hint_pending',
	CreateContainerConfigError: 'k8s.hint_config',
	CreateContainerError: 'k8s.hint_config',
	Evicted: 'k8s.hint_evicted'
};

/** The catalogue key of the hint for a pod's status; null for none. */
export const podHint = (status: string): string | null => HINTS[status] ?? null;

/** Replica counts workloads had before they were scaled to zero (row id → count), for Restore. */
export class ScaledToZero {
	private before = new Map<string, number>();

	note(id: string, from: number, to: number): void {
		if (to === 0 && from > 0) this.before.set(id, from);
		else if (to > 0) this.before.delete(id);
	}

	restoreTo(id: string): number | null {
		return this.before.get(id) ?? null;
	}

	forget(id: string): void {
		this.before.delete(id);
	}
}
