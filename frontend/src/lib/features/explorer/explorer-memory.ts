// What the explorer remembers per connection for the page's lifetime: the folder and its entries.
import type { RemoteEntry } from './explorer-rules';

export interface Remembered {
	path: string;
	/** The folder's exact bytes, when it was reached through a listing. */
	pathBytes?: number[];
	entries: RemoteEntry[];
	/** How many entries the host listed (more than `entries` holds past the explorer's ceiling). */
	total: number;
}

export class ExplorerMemory {
	private readonly byConnection = new Map<string, Remembered>();

	get(connectionId: string): Remembered {
		return this.byConnection.get(connectionId) ?? { path: '/', entries: [], total: 0 };
	}

	/** Whether the explorer showed this connection before (else it starts in the home folder). */
	has(connectionId: string): boolean {
		return this.byConnection.has(connectionId);
	}

	set(connectionId: string, path: string, entries: RemoteEntry[], pathBytes?: number[], total = entries.length): void {
		this.byConnection.set(connectionId, { path, entries, total, ...(pathBytes ? { pathBytes } : {}) });
	}
}
