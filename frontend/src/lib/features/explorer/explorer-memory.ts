// What the explorer remembers per connection for the page's lifetime: the folder and its entries.
import type { RemoteEntry } from './explorer-rules';

export interface Remembered {
	path: string;
	/** The folder's exact bytes, when it was reached through a listing. */
	pathBytes?: number[];
	entries: RemoteEntry[];
}

export class ExplorerMemory {
	private readonly byConnection = new Map<string, Remembered>();

	get(connectionId: string): Remembered {
		return this.byConnection.get(connectionId) ?? { path: '/', entries: [] };
	}

	set(connectionId: string, path: string, entries: RemoteEntry[], pathBytes?: number[]): void {
		this.byConnection.set(connectionId, { path, entries, ...(pathBytes ? { pathBytes } : {}) });
	}
}
