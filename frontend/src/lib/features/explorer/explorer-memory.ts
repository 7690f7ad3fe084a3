// What the explorer remembers per connection for the page's lifetime: the folder and its entries.
import type { RemoteEntry } from './explorer-rules';

export interface Remembered {
	path: string;
	entries: RemoteEntry[];
}

export class ExplorerMemory {
	private readonly byConnection = new Map<string, Remembered>();

	get(connectionId: string): Remembered {
		return this.byConnection.get(connectionId) ?? { path: '/', entries: [] };
	}

	/** Whether the explorer showed this connection before (else it starts in the home folder). */
	has(connectionId: string): boolean {
		return this.byConnection.has(connectionId);
	}

	set(connectionId: string, path: string, entries: RemoteEntry[]): void {
		this.byConnection.set(connectionId, { path, entries });
	}
}
