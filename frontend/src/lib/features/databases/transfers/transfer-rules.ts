// The rules of the backup, restore and CSV import dialogs, as pure functions: file names, what a
// backup writes, when it may start, the progress line of a job, and how the columns of a CSV file
// are read and mapped onto a table's columns.
import type { DumpOptions } from '$lib/api/db';
import type { ColumnDef, JobEvent } from '$lib/api/generated/contract';

/** What the backup dialog's switches say. */
export interface BackupChoice {
	structure: boolean;
	data: boolean;
	views: boolean;
	routines: boolean;
	/** "Only some tables": just the tables in `chosen`. */
	onlySome: boolean;
	chosen: readonly string[];
}

const two = (n: number) => String(n).padStart(2, '0');

/** "<name>-<YYYY-MM-DD-HH-MM>.sql" at `now` in UTC. */
export function defaultBackupName(name: string, now: Date): string {
	const stamp = [
		now.getUTCFullYear(),
		two(now.getUTCMonth() + 1),
		two(now.getUTCDate()),
		two(now.getUTCHours()),
		two(now.getUTCMinutes())
	].join('-');
	return `${name}-${stamp}.sql`;
}

/** The options record a backup sends: `tables` null means every table. */
export function backupOptions(choice: BackupChoice): DumpOptions {
	return {
		tables: choice.onlySome ? [...choice.chosen] : null,
		structure: choice.structure,
		data: choice.data,
		views: choice.views,
		routines: choice.routines
	};
}

/** A backup starts with a file chosen and at least the structure or the rows to write. */
export function canStartBackup(path: string, choice: BackupChoice): boolean {
	return path.trim() !== '' && (choice.structure || choice.data);
}

/** The delimiters offered for a CSV file, as sent. */
export const DELIMITERS: readonly string[] = [',', ';', '\t', '|'];

/** The delimiter once `path` is chosen: a .tsv file is tab-separated, anything else keeps `current`. */
export function delimiterForFile(path: string, current: string): string {
	return path.trim().toLowerCase().endsWith('.tsv') ? '\t' : current;
}

/** How many data rows the preview shows. */
export const PREVIEW_ROWS = 5;

/** The rows the preview shows: five data rows, after the header row when there is one. */
export function previewRows(records: readonly string[][], header: boolean): string[][] {
	const start = header ? 1 : 0;
	return records.slice(start, start + PREVIEW_ROWS);
}

/** The number of columns of a file: the widest of the records read. */
export function fileColumnCount(records: readonly string[][]): number {
	return records.reduce((widest, record) => Math.max(widest, record.length), 0);
}

/** The columns a file column may go into: every column that is not generated. */
export function mappableColumns(columns: readonly ColumnDef[]): string[] {
	return columns.filter((column) => column.generated === null).map((column) => column.name);
}

/**
 * The first mapping of each file column: with a header, the table column whose name equals the
 * column's title (case-insensitive, trimmed); without one, nothing.
 */
export function initialMapping(
	records: readonly string[][],
	header: boolean,
	columns: readonly string[]
): (string | null)[] {
	const count = fileColumnCount(records);
	const titles = header ? (records[0] ?? []) : [];
	return Array.from({ length: count }, (_, i) => {
		const title = titles[i]?.trim().toLowerCase();
		if (!title) return null;
		return columns.find((column) => column.trim().toLowerCase() === title) ?? null;
	});
}

/** True when at least one file column goes into a table column. */
export const mapsAColumn = (mapping: readonly (string | null)[]) => mapping.some((column) => column !== null);

type Progress = Extract<JobEvent, { kind: 'progress' }>;

/** The share of a job done, 0 to 100 (0 while the total is 0). */
export function progressPercent(done: number, total: number): number {
	if (total <= 0) return 0;
	return Math.min(100, Math.max(0, (done / total) * 100));
}

/** "<step> · <done>/<total>", and " · <rows> <rowsWord>" once rows were counted. */
export function progressLine(progress: Progress, rowsWord: string, locale?: string): string {
	const line = `${progress.step} · ${progress.done}/${progress.total}`;
	return progress.rows > 0 ? `${line} · ${progress.rows.toLocaleString(locale)} ${rowsWord}` : line;
}
