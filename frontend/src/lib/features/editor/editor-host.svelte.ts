// Where the editor's files come from and what closing it does. The editor window takes them from
// the back end (the pending file, then "editor-open-file") and hides itself through it; the editor
// shown inside a page without editor windows (a browser tab) takes them from the page.
import * as commands from '$lib/api/generated/commands';
import { listen } from '$lib/ipc';
import type { FileToOpen } from './open-files';
import type { Settled } from './quit-check';

export interface EditorHost {
	/** Hands every file to open to `open` until the returned function is called. */
	follow(open: (file: FileToOpen | null) => void): () => void;
	hide(): void;
	/** Shows the editor, which is about to ask the user about its unsaved edits. */
	bringForward(): void;
	/** How the page asks the editor about its unsaved edits before it is left, until the returned
	 * function is called. */
	settleWith(settle: () => Promise<Settled>): () => void;
}

export const windowHost: EditorHost = {
	follow(open) {
		let off: (() => void) | null = null;
		let gone = false;
		void listen('editor-open-file', (event) => open(event.payload)).then((unlisten) => {
			if (gone) unlisten();
			else off = unlisten;
		});
		commands
			.editorGetPendingFile()
			.then(open, (error) => console.error('Failed to get the pending editor file:', error));
		return () => {
			gone = true;
			off?.();
		};
	},
	hide() {
		commands.editorHideWindow().catch(() => {});
	},
	// The back end brings the window forward, and asks it through "editor-quit-check".
	bringForward() {},
	settleWith() {
		return () => {};
	}
};

/** The editor inside the page: shown from the first file until it is closed, its files kept. */
export class PageEditor implements EditorHost {
	shown = $state(false);
	/** Whether the editor has been opened once (it stays loaded from then on). */
	started = $state(false);
	private waiting: FileToOpen[] = [];
	private target: ((file: FileToOpen | null) => void) | null = null;
	private settle: (() => Promise<Settled>) | null = null;

	open(file: FileToOpen): void {
		this.started = true;
		this.shown = true;
		if (this.target) this.target(file);
		else this.waiting.push(file);
	}

	follow(open: (file: FileToOpen | null) => void): () => void {
		this.target = open;
		for (const file of this.waiting.splice(0)) open(file);
		return () => {
			if (this.target === open) this.target = null;
		};
	}

	hide(): void {
		this.shown = false;
	}

	bringForward(): void {
		this.shown = true;
	}

	settleWith(settle: () => Promise<Settled>): () => void {
		this.settle = settle;
		return () => {
			if (this.settle === settle) this.settle = null;
		};
	}

	/** Asks the editor about its unsaved edits before the page is left; "clean" while it has
	 * never been opened. */
	settleBeforeLeaving(): Promise<Settled> {
		return this.settle ? this.settle() : Promise.resolve('clean');
	}
}

/** The page's own editor (used only where the back end opens no editor window). */
export const pageEditor = new PageEditor();
