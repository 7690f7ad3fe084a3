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

	set(connectionId: string, path: string, entries: RemoteEntry[]): void {
		this.byConnection.set(connectionId, { path, entries });
	}
}
