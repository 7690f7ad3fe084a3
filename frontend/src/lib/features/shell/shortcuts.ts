// The global keyboard shortcuts of the main window: a table walked in order by one capture-phase
// key handler on the document; the first matching entry runs and the event is swallowed.

export interface Shortcut {
	key: string;
	mod: boolean;
	shift?: boolean;
	alt?: boolean;
	run: () => void;
}

export interface KeyLike {
	key: string;
	ctrlKey: boolean;
	metaKey: boolean;
	shiftKey: boolean;
	altKey: boolean;
}

/** Keys of a Russian layout that stand for the Latin keys of the shortcuts. */
const LAYOUT_ALIASES: Record<string, string> = { ф: 'a', ц: 'w', е: 't', з: 'p', б: ',' };

export function matches(entry: Shortcut, event: KeyLike, mac: boolean): boolean {
	const mod = mac ? event.metaKey : event.ctrlKey;
	if (mod !== entry.mod) return false;
	if (event.shiftKey !== (entry.shift ?? false)) return false;
	if (entry.alt && !event.altKey) return false;
	const lower = event.key.toLowerCase();
	const mapped = LAYOUT_ALIASES[lower] ?? lower;
	return mapped === entry.key.toLowerCase() || event.key === entry.key;
}

export function findShortcut(table: readonly Shortcut[], event: KeyLike, mac: boolean): Shortcut | undefined {
	return table.find((entry) => matches(entry, event, mac));
}

/** Installs the handler; returns the function that removes it. */
export function installShortcuts(table: readonly Shortcut[], mac: boolean, target: Document = document): () => void {
	const onKey = (event: KeyboardEvent) => {
		const entry = findShortcut(table, event, mac);
		if (!entry) return;
		event.preventDefault();
		event.stopPropagation();
		entry.run();
	};
	target.addEventListener('keydown', onKey, true);
	return () => target.removeEventListener('keydown', onKey, true);
}
