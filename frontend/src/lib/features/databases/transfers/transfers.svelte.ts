// The file-transfer dialogs of the database client (backup, restore, CSV import): which one is
// open, and for what. The tree and the table tab ask for one; the page shows it.

export type TransferDialog =
	| { kind: 'backup'; connId: string; database: string; schema: string | null; table: string | null }
	| { kind: 'restore'; connId: string; database: string }
	| { kind: 'import'; connId: string; database: string; schema: string | null; table: string };

class TransferStore {
	dialog = $state.raw<TransferDialog | null>(null);
	/** Counts the dialogs opened, so that a new one starts fresh. */
	opened = $state(0);

	open(dialog: TransferDialog): void {
		this.dialog = dialog;
		this.opened += 1;
	}

	close(): void {
		this.dialog = null;
	}
}

export const transfers = new TransferStore();
