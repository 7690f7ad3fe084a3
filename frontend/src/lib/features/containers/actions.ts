// Which container, stack and resource actions ask first and with what, which buttons the detail
// pane offers, the shell line of a container on this computer, and what a compose action reports.
import type {
	ComposeAction,
	ComposeProject,
	ContainerAction,
	Engine,
	Environment,
	ResourceKind
} from '$lib/api/container-types';
import type { Question } from '$lib/features/devops/question';
import type { Translate } from '$lib/features/devops/translate';

export type { Question } from '$lib/features/devops/question';

export const ENGINE_NAMES: Record<Engine, string> = { docker: 'Docker', podman: 'Podman' };

/** Networks every engine has: they cannot be removed. */
export const BUILT_IN_NETWORKS = ['bridge', 'host', 'none', 'podman'];

export const SHELL_SCRIPT = 'if command -v bash >/dev/null 2>&1; then exec bash; else exec sh; fi';

/** The `unix://` address of the socket at the absolute path `path`: every path segment
 * percent-encoded, so that a space, "%", "?" or "#" in a folder name stays part of the path. */
export function socketUrl(path: string): string {
	return `unix://${path.split('/').map(encodeURIComponent).join('/')}`;
}

/** The program and arguments of a shell in container `id` on this computer; a Podman host with a
 * socket of its own (`socketPath`) is reached through that socket, its address one argument. */
export function localShell(engine: Engine, id: string, socketPath = ''): { program: string; args: string[] } {
	const exec = ['exec', '-it', id, 'sh', '-c', SHELL_SCRIPT];
	if (engine === 'podman' && socketPath !== '')
		return { program: engine, args: ['--url', socketUrl(socketPath), ...exec] };
	return { program: engine, args: exec };
}

/** The catalogue key of a container action's button. */
export const ACTION_KEYS: Record<ContainerAction, string> = {
	start: 'ctr.start',
	stop: 'ctr.stop',
	restart: 'ctr.restart',
	pause: 'ctr.pause',
	unpause: 'ctr.resume',
	kill: 'ctr.kill',
	remove: 'ctr.remove'
};

/** The question before `action` on container `name`; null when it runs at once. */
export function containerQuestion(
	action: ContainerAction,
	name: string,
	environment: Environment,
	t: Translate
): Question | null {
	if (action === 'remove')
		return {
			title: t('ctr.remove_container_title'),
			message: t('ctr.remove_container_message'),
			note: t('ctr.remove_container_note'),
			items: [name],
			confirmLabel: t('ctr.remove')
		};
	if (action === 'kill')
		return { title: t('ctr.kill_title'), message: t('ctr.kill_message'), items: [name], confirmLabel: t('ctr.kill') };
	if ((action === 'stop' || action === 'restart' || action === 'pause') && environment === 'production')
		return {
			title: t('ctr.action_title', { action: t(ACTION_KEYS[action]) }),
			message: t('ctr.action_message'),
			items: [name],
			typeText: '',
			confirmLabel: t(ACTION_KEYS[action])
		};
	return null;
}

/** The question before a compose action on a stack; null when it runs at once. */
export function composeQuestion(
	action: ComposeAction,
	project: ComposeProject,
	environment: Environment,
	t: Translate
): Question | null {
	const label = t(`ctr.compose_${action}`);
	const items = project.services.map((service) => `${project.name} / ${service}`);
	if (action === 'down')
		return {
			title: t('ctr.compose_title', { action: label, name: project.name }),
			message: t('ctr.down_message'),
			items,
			note: t('ctr.down_note'),
			confirmLabel: label
		};
	if ((action === 'restart' || action === 'stop') && environment === 'production')
		return {
			title: t('ctr.compose_title', { action: label, name: project.name }),
			message: t('ctr.action_message'),
			items,
			typeText: '',
			confirmLabel: label
		};
	return null;
}

/** The question before removing an image, volume or network: always; a volume's name must be typed. */
export function resourceQuestion(kind: ResourceKind, name: string, t: Translate): Question {
	return {
		title: t(`ctr.remove_${kind}_title`),
		message: t('ctr.remove_resource_message'),
		items: [name],
		typeText: kind === 'volume' ? name : undefined,
		confirmLabel: t('ctr.remove')
	};
}

/** The actions the detail pane offers for a container in `state`. */
export function detailActions(state: string): ContainerAction[] {
	const actions: ContainerAction[] = [];
	if (state === 'running' || state === 'restarting') actions.push('stop', 'restart');
	else if (state === 'paused') actions.push('unpause');
	else actions.push('start');
	if (state === 'running') actions.push('pause', 'kill');
	return actions;
}

/** Start resumes a paused container. */
export const startAction = (state: string): ContainerAction => (state === 'paused' ? 'unpause' : 'start');

/** The last line of `output` that is not blank ('' when none). */
export function lastOutputLine(output: string): string {
	const lines = output.split('\n').map((line) => line.trim());
	return lines.filter((line) => line !== '').at(-1) ?? '';
}

/** The toast after a compose action. */
export function composeDoneText(action: ComposeAction, name: string, output: string, t: Translate): string {
	const done = t('ctr.compose_done', { action: t(`ctr.compose_${action}`), name });
	const last = lastOutputLine(output);
	return last ? `${done} — ${last}` : done;
}

/** The tabs of the detail pane. */
export type DetailTab = 'logs' | 'details' | 'inspect';

export const COMPOSE_ACTIONS: ComposeAction[] = ['up', 'restart', 'stop', 'pull', 'down'];
