// The window's one list of transfers: downloads, uploads and archive runs, with their progress.

export type TransferStatus = 'uploading' | 'downloading' | 'archiving' | 'completed' | 'error';

export interface TransferEntry {
	/** The back end's transfer id, or the archive operation id. */
	id: string;
	filename: string;
	bytesTransferred: number;
	totalBytes: number;
	percent: number;
	status: TransferStatus;
	error: string | null;
	/** Archive runs: files counted so far, and the total when measurable (else null). */
	filesDone?: number;
	filesTotal?: number | null;
	cancel?: () => void;
}

export const isRunning = (status: TransferStatus) =>
	status === 'uploading' || status === 'downloading' || status === 'archiving';

/** Running transfers first; otherwise the order in which they were added. */
export function orderTransfers(list: readonly TransferEntry[]): TransferEntry[] {
	return [...list.filter((t) => isRunning(t.status)), ...list.filter((t) => !isRunning(t.status))];
}

const MIB = 1024 * 1024;

/** The progress words of one entry. */
export function progressText(
	entry: TransferEntry,
	words: { working: string; files: (done: number, total: number) => string }
): string {
	if (entry.status === 'archiving') {
		return entry.filesTotal != null ? words.files(entry.filesDone ?? 0, entry.filesTotal) : words.working;
	}
	if (entry.totalBytes > 0) {
		return `${(entry.bytesTransferred / MIB).toFixed(1)} / ${(entry.totalBytes / MIB).toFixed(1)} MB`;
	}
	return `${Math.round(entry.percent)}%`;
}

class TransferList {
	entries = $state<TransferEntry[]>([]);

	get ordered(): TransferEntry[] {
		return orderTransfers(this.entries);
	}

	add(
		entry: Omit<TransferEntry, 'bytesTransferred' | 'totalBytes' | 'percent' | 'error'> & Partial<TransferEntry>
	): void {
		this.entries.push({ bytesTransferred: 0, totalBytes: 0, percent: 0, error: null, ...entry });
	}

	find(id: string): TransferEntry | undefined {
		return this.entries.find((t) => t.id === id);
	}

	update(id: string, change: Partial<TransferEntry>): void {
		const entry = this.find(id);
		if (entry) Object.assign(entry, change);
	}

	remove(id: string): void {
		const index = this.entries.findIndex((t) => t.id === id);
		if (index >= 0) this.entries.splice(index, 1);
	}

	/** Removes the entries that have ended. */
	clearFinished(): void {
		this.entries = this.entries.filter((t) => isRunning(t.status));
	}
}

export const transfers = new TransferList();
