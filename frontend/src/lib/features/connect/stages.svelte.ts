// The connection steps of SSH attempts: one listener for the whole page keeps the latest known
// step of every connection id, and the steps view reads it.
import { SvelteMap } from 'svelte/reactivity';
import { listen, type UnlistenFn } from '$lib/ipc';

export const STAGES = ['connect', 'kex', 'hostkey', 'auth', 'shell'] as const;
export type Stage = (typeof STAGES)[number];
export type StepState = 'done' | 'current' | 'failed' | 'pending';

/** Latest step per connection id. */
export const connectStages = new SvelteMap<string, Stage>();

const isStage = (value: unknown): value is Stage => STAGES.includes(value as Stage);

/** Takes one "ssh-connect-stage" payload; other step names are ignored. */
export function noteStage(payload: unknown): void {
	const p = payload as { id?: unknown; stage?: unknown } | null;
	if (p && typeof p.id === 'string' && isStage(p.stage)) connectStages.set(p.id, p.stage);
}

/** Every step's state for an attempt at `stage` (failed: the attempt ended there). */
export function stepStates(stage: Stage, failed: boolean): StepState[] {
	const at = STAGES.indexOf(stage);
	return STAGES.map((_, i) => (i < at ? 'done' : i === at ? (failed ? 'failed' : 'current') : 'pending'));
}

let listening: Promise<UnlistenFn> | null = null;

/** Starts the page's one listener (again only after `stopStageListener`). */
export function startStageListener(): void {
	listening ??= listen('ssh-connect-stage', ({ payload }) => noteStage(payload));
}

export function stopStageListener(): void {
	const running = listening;
	listening = null;
	void running?.then((stop) => stop()).catch(() => {});
}
