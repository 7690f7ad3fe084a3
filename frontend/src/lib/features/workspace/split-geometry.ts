// The geometry of the split work area: where the two panes and the divider sit, how the divider
// moves, and which drop zone a dragged tab is over. Pure functions; the page applies them.
import { clampRatio, type Split, type SplitDirection } from '$lib/stores/tabs.svelte';

/** Below this window width only the active tab is shown, even when a split is stored. */
export const SPLIT_MIN_WIDTH = 900;
export const MIN_RATIO = 0.2;
export const MAX_RATIO = 0.8;

export interface SplitLayout {
	first: string;
	second: string;
	divider: string;
}

/** CSS of the two panes and the divider for `ratio` (r percent with three decimals, 6 px gap). */
export function splitLayout(direction: SplitDirection, ratio: number): SplitLayout {
	const r = `${(clampRatio(ratio) * 100).toFixed(3)}%`;
	if (direction === 'right') {
		return {
			first: `left: 0; top: 0; bottom: 0; width: calc(${r} - 3px);`,
			second: `left: calc(${r} + 3px); top: 0; bottom: 0; right: 0;`,
			divider: `left: calc(${r} - 3px); top: 0; bottom: 0; width: 6px;`
		};
	}
	return {
		first: `top: 0; left: 0; right: 0; height: calc(${r} - 3px);`,
		second: `top: calc(${r} + 3px); left: 0; right: 0; bottom: 0;`,
		divider: `top: calc(${r} - 3px); left: 0; right: 0; height: 6px;`
	};
}

/** Whether a stored split is shown: a wide enough window and both of its tabs open. */
export function splitShown(split: Split | null, windowWidth: number, tabIds: readonly string[]): boolean {
	if (!split || windowWidth < SPLIT_MIN_WIDTH) return false;
	return split.first !== split.second && tabIds.includes(split.first) && tabIds.includes(split.second);
}

/** The ratio for a pointer at `position` over an area starting at `start` of length `size`. */
export function ratioAt(position: number, start: number, size: number): number {
	if (!(size > 0)) return 0.5;
	return clampRatio((position - start) / size);
}

/** The divider's ratio after a key (null: the key does not move it). */
export function ratioAfterKey(ratio: number, direction: SplitDirection, key: string, shift: boolean): number | null {
	const step = shift ? 0.1 : 0.02;
	const back = direction === 'right' ? 'ArrowLeft' : 'ArrowUp';
	const forward = direction === 'right' ? 'ArrowRight' : 'ArrowDown';
	if (key === 'Home') return MIN_RATIO;
	if (key === 'End') return MAX_RATIO;
	if (key === back) return clampRatio(Math.round((ratio - step) * 1000) / 1000);
	if (key === forward) return clampRatio(Math.round((ratio + step) * 1000) / 1000);
	return null;
}

/**
 * The drop zone of a dragged tab at the fractions `fx`, `fy` of the area: 'right' on the right
 * third, 'down' on the bottom third, in the corner the one exceeded by more ('right' on a tie).
 */
export function dropZone(fx: number, fy: number, windowWidth: number): SplitDirection | null {
	if (windowWidth < SPLIT_MIN_WIDTH) return null;
	if (!(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)) return null;
	const edge = 2 / 3;
	const right = fx >= edge;
	const down = fy >= edge;
	if (right && down) return fy - edge > fx - edge ? 'down' : 'right';
	if (right) return 'right';
	if (down) return 'down';
	return null;
}

/** The tab a split shortcut acts on: the next tab after the active one, else the one before, else itself. */
export function shortcutTarget(tabIds: readonly string[], activeId: string | undefined): string | undefined {
	const at = activeId === undefined ? -1 : tabIds.indexOf(activeId);
	if (at < 0) return tabIds[0];
	return tabIds[at + 1] ?? tabIds[at - 1] ?? tabIds[at];
}

/**
 * A tab title after the shell set `shellTitle`: when the new title has an "@" after its first
 * character, its user part replaces the tab title's user part (the tab's host part stays); a tab
 * title without "@" is left alone. Null when nothing changes.
 */
export function titleFromShell(tabTitle: string, shellTitle: string): string | null {
	const at = shellTitle.indexOf('@', 1);
	if (at < 1) return null;
	const user = shellTitle.slice(0, at).trim();
	const tabAt = tabTitle.indexOf('@');
	if (!user || tabAt < 0) return null;
	const next = `${user}@${tabTitle.slice(tabAt + 1)}`;
	return next === tabTitle ? null : next;
}
