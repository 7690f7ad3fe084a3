// Window dragging from elements marked `data-quorv-drag-region` (the splash and the title bar):
// moving the pointer with the primary button held down from there asks the native window to follow
// it, and a double click maximises the window (or gives it its size back), as a title bar does.
// The drag starts only once the pointer moves, so that a plain click or double click stays the
// page's (a window manager that takes the pointer for a move would swallow the second click). In
// a browser the first "not available" answer switches both off for the rest of the page's life.
import { CommandError } from '$lib/ipc';
import { startDragging, toggleMaximize } from './window';

interface WindowMoves {
	startDragging: () => Promise<unknown>;
	toggleMaximize: () => Promise<unknown>;
}

/** How far (CSS pixels) the pointer moves with the button down before the window follows it. */
export const DRAG_THRESHOLD_PX = 4;

export function installDragRegions(
	doc: Document = document,
	moves: WindowMoves = { startDragging, toggleMaximize }
): () => void {
	let available = true;
	let pressed: { x: number; y: number } | null = null;
	const ask = (move: () => Promise<unknown>) =>
		move().catch((error) => {
			if (error instanceof CommandError && error.unavailable) available = false;
		});
	const onDown = (event: MouseEvent) => {
		pressed = null;
		if (!available || event.button !== 0 || event.detail > 2) return;
		const target = event.target as Element | null;
		if (!target?.closest?.('[data-quorv-drag-region]')) return;
		if (target.closest('button, input, select, textarea, a')) return;
		if (event.detail === 2) void ask(moves.toggleMaximize);
		else pressed = { x: event.clientX, y: event.clientY };
	};
	const onMove = (event: MouseEvent) => {
		if (!pressed) return;
		if ((event.buttons & 1) === 0) {
			pressed = null;
			return;
		}
		if (Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) < DRAG_THRESHOLD_PX) return;
		pressed = null;
		if (available) void ask(moves.startDragging);
	};
	const onUp = () => (pressed = null);
	doc.addEventListener('mousedown', onDown);
	doc.addEventListener('mousemove', onMove);
	doc.addEventListener('mouseup', onUp);
	return () => {
		doc.removeEventListener('mousedown', onDown);
		doc.removeEventListener('mousemove', onMove);
		doc.removeEventListener('mouseup', onUp);
	};
}
