// Dragging local files out of the window, and files dropped on the window from the system.
import * as commands from '$lib/api/generated/commands';
import { listen, type UnlistenFn } from '$lib/ipc';

/**
 * Starts a system drag of the local files `item`, showing the picture file `image`; it follows the
 * mouse button held now. Resolves when the drag is over.
 */
export function startDrag(item: string[], image: string): Promise<unknown> {
	return commands.dragStartDrag({ item, image, options: { mode: 'copy' } });
}

export interface DropHandlers {
	over: () => void;
	drop: (paths: string[]) => void;
	leave: () => void;
}

/** Follows the file drags over the window; answers the function that stops following. */
export function onFileDrop(handlers: DropHandlers): UnlistenFn {
	const stops = [
		listen('tauri://drag-enter', () => handlers.over()),
		listen('tauri://drag-over', () => handlers.over()),
		listen('tauri://drag-drop', (e) => handlers.drop(e.payload.paths)),
		listen('tauri://drag-leave', () => handlers.leave())
	];
	return () => {
		for (const stop of stops) void stop.then((fn) => fn());
	};
}
