// The shared registry of terminal readers: the assistant (and the page's test hooks) read a
// terminal's size and text by its id (the connection id of an SSH terminal).

export interface TerminalReader {
	size(): { cols: number; rows: number };
	/** Lines `start` .. `start + count` (no start: the last `count` lines, 50 by default), trimmed. */
	read(start?: number, count?: number): string;
	lineCount(): number;
}

const readers = new Map<string, TerminalReader>();

/** Registers `reader` under `id`; returns the function that removes it (only if still the same). */
export function registerReader(id: string, reader: TerminalReader): () => void {
	readers.set(id, reader);
	return () => {
		if (readers.get(id) === reader) readers.delete(id);
	};
}

export const terminalReaders = {
	get: (id: string): TerminalReader | undefined => readers.get(id),
	ids: (): string[] => [...readers.keys()]
};
