// Status pills of containers and Compose stacks: a tone, a short label and the engine's own text
// as the tooltip.
import type { Translate } from './translate';

export type PillTone = 'ok' | 'busy' | 'warn' | 'bad' | 'idle';

export interface Pill {
	tone: PillTone;
	label: string;
	raw: string;
}

export const PILL_MARKS: Record<PillTone, string> = { ok: '●', busy: '◌', warn: '▲', bad: '✕', idle: '■' };

/** The exit code of a status text such as "Exited (137) 2 minutes ago"; null without one. */
export function exitCode(status: string): number | null {
	const found = /Exited \((-?\d+)\)/i.exec(status);
	return found ? Number(found[1]) : null;
}

/** The pill of one container from its state word and status text. */
export function containerPill(state: string, status: string, t: Translate): Pill {
	const pill = (tone: PillTone, label: string): Pill => ({ tone, label, raw: status });
	switch (state) {
		case 'running':
			return /\([^)]*\bunhealthy\b[^)]*\)/i.test(status)
				? pill('warn', t('status.unhealthy'))
				: pill('ok', t('status.running'));
		case 'paused':
			return pill('idle', t('status.paused'));
		case 'restarting':
			return pill('warn', t('status.restarting'));
		case 'created':
			return pill('idle', t('status.created'));
		case 'removing':
			return pill('busy', t('status.removing'));
		case 'dead':
			return pill('bad', t('status.dead'));
		case 'exited': {
			const code = exitCode(status);
			if (code === null || code === 0) return pill('idle', t('status.stopped'));
			if (code === 137) return pill('bad', t('status.killed'));
			return pill('bad', t('status.failed', { code }));
		}
		default:
			return pill('idle', state || '?');
	}
}

/** The pill of a Compose stack from its members' pills and how many of them run. */
export function stackPill(members: readonly Pill[], running: number, total: number, t: Translate): Pill {
	const raw = `${running}/${total}`;
	const counts = { running, total };
	if (members.some((pill) => pill.tone === 'bad')) return { tone: 'bad', label: t('ctr.stack_problem', counts), raw };
	if (running === 0) return { tone: 'idle', label: t('status.stopped'), raw };
	if (running < total) return { tone: 'warn', label: t('ctr.running_of', counts), raw };
	return { tone: 'ok', label: t('ctr.running_of', counts), raw };
}

/** Whether the pill counts for the "Problems only" filter. */
export function isProblem(pill: Pill): boolean {
	return pill.tone === 'bad' || pill.tone === 'warn';
}
