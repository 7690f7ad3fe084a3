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

const KIB = 1024;
const MIB = 1024 * KIB;
const GIB = 1024 * MIB;

/** Done and total bytes in the unit that suits the total: whole bytes below 1 KB, else KB, MB or
 * GB with one decimal ("34 / 34 B", "1.5 / 10.0 MB"). */
function bytesPair(done: number, total: number): string {
	if (total < KIB) return `${Math.round(done)} / ${Math.round(total)} B`;
	const [unit, name] = total < MIB ? [KIB, 'KB'] : total < GIB ? [MIB, 'MB'] : [GIB, 'GB'];
	return `${(done / unit).toFixed(1)} / ${(total / unit).toFixed(1)} ${name}`;
}

/** The progress words of one entry. */
export function progressText(
	entry: TransferEntry,
	words: { working: string; files: (done: number, total: number) => string }
): string {
	if (entry.status === 'archiving') {
		return entry.filesTotal != null ? words.files(entry.filesDone ?? 0, entry.filesTotal) : words.working;
	}
	if (entry.totalBytes > 0) return bytesPair(entry.bytesTransferred, entry.totalBytes);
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
