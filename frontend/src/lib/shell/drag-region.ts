// Window dragging from elements marked `data-quorv-drag-region` (the splash and the title bar):
// a primary-button press there asks the native window to follow the pointer. In a browser the
// first "not available" answer switches it off for the rest of the page's life.
import { CommandError } from '$lib/ipc';
import { startDragging } from './window';

export function installDragRegions(doc: Document = document): () => void {
	let available = true;
	const onDown = (event: MouseEvent) => {
		if (!available || event.button !== 0 || event.detail > 1) return;
		const target = event.target as Element | null;
		if (!target?.closest?.('[data-quorv-drag-region]')) return;
		if (target.closest('button, input, select, textarea, a')) return;
		startDragging().catch((error) => {
			if (error instanceof CommandError && error.unavailable) available = false;
		});
	};
	doc.addEventListener('mousedown', onDown);
	return () => doc.removeEventListener('mousedown', onDown);
}
