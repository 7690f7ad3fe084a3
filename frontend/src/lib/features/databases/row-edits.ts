// The table grid's pending edits, held in the page until saved: changed cells of loaded rows, rows
// flagged as deleted and new rows; the rows as the grid shows them, the edit list the back end
// applies, and the filter a cell's value gives.
import type { DbEngine, EditCell, RowEdit } from '$lib/api/db';
import { quoteName } from './sql-text';

type Cell = string | null;

/** What the edits need to know of a column. */
export interface EditColumn {
	name: string;
	/** Filled by the server: auto-increment or generated. */
	serverFilled: boolean;
}

/** The pending edits of a page of loaded rows. Rows count from 0: the loaded ones, then the new ones. */
export interface Edits {
	/** Changed cells by loaded row and column; each holds the new value. */
	changed: Readonly<Record<number, Readonly<Record<number, Cell>>>>;
	/** Loaded rows flagged as deleted. */
	deleted: readonly number[];
	/** The new rows, in the order they were added. */
	added: readonly (readonly Cell[])[];
}

export const NO_EDITS: Edits = { changed: {}, deleted: [], added: [] };

/** Editing needs a primary key and a connection that is not read-only. */
export function canEdit(keyColumns: readonly string[], readOnly: boolean): boolean {
	return keyColumns.length > 0 && !readOnly;
}

/** How many rows the edits touch: changed rows not deleted, deleted rows and new rows. */
export function editCount(edits: Edits): number {
	const changed = Object.keys(edits.changed).filter((row) => !edits.deleted.includes(Number(row))).length;
	return changed + edits.deleted.length + edits.added.length;
}

export const hasEdits = (edits: Edits) => editCount(edits) > 0;

/** The rows as the grid shows them: loaded rows with their changes, then the new rows. */
export function shownRows(loaded: readonly (readonly Cell[])[], edits: Edits): Cell[][] {
	const rows = loaded.map((row, r) => {
		const changes = edits.changed[r];
		return changes ? row.map((cell, c) => (c in changes ? changes[c] : cell)) : [...row];
	});
	return [...rows, ...edits.added.map((row) => [...row])];
}

export type RowMark = 'new' | 'deleted' | 'changed' | null;

export function rowMark(loadedCount: number, edits: Edits, row: number): RowMark {
	if (row >= loadedCount) return 'new';
	if (edits.deleted.includes(row)) return 'deleted';
	return edits.changed[row] ? 'changed' : null;
}

export function cellChanged(loadedCount: number, edits: Edits, row: number, col: number): boolean {
	if (row >= loadedCount) return false;
	const changes = edits.changed[row];
	return !!changes && col in changes;
}

/** The value an edit of `before` to `text` stores: emptying a null cell keeps it null. */
export function committedValue(before: Cell, text: string): Cell {
	return before === null && text === '' ? null : text;
}

/** Sets one cell; a loaded cell set back to its loaded value is no longer changed. */
export function setCell(
	loaded: readonly (readonly Cell[])[],
	edits: Edits,
	row: number,
	col: number,
	value: Cell
): Edits {
	if (row >= loaded.length) {
		const at = row - loaded.length;
		const added = edits.added.map((cells, i) =>
			i === at ? cells.map((cell, c) => (c === col ? value : cell)) : cells
		);
		return { ...edits, added };
	}
	const changes: Record<number, Cell> = { ...edits.changed[row] };
	if (loaded[row][col] === value) delete changes[col];
	else changes[col] = value;
	const changed: Record<number, Readonly<Record<number, Cell>>> = { ...edits.changed };
	if (Object.keys(changes).length === 0) delete changed[row];
	else changed[row] = changes;
	return { ...edits, changed };
}

/** A new row of nulls at the end. */
export function addRow(edits: Edits, columnCount: number): Edits {
	return { ...edits, added: [...edits.added, Array<Cell>(columnCount).fill(null)] };
}

/** A new row copied from a shown row, its server-filled columns left null. */
export function duplicateRow(
	loaded: readonly (readonly Cell[])[],
	edits: Edits,
	row: number,
	columns: readonly EditColumn[]
): Edits {
	const source = shownRows(loaded, edits)[row];
	if (!source) return edits;
	const copy = source.map((cell, c) => (columns[c]?.serverFilled ? null : cell));
	return { ...edits, added: [...edits.added, copy] };
}

/** Flags loaded rows as deleted (their changes dropped) and removes new ones. */
export function deleteRows(loadedCount: number, edits: Edits, rows: readonly number[]): Edits {
	const loadedRows = rows.filter((r) => r < loadedCount);
	const newRows = new Set(rows.filter((r) => r >= loadedCount).map((r) => r - loadedCount));
	const changed: Record<number, Readonly<Record<number, Cell>>> = { ...edits.changed };
	for (const r of loadedRows) delete changed[r];
	const deleted = [...new Set([...edits.deleted, ...loadedRows])].sort((a, b) => a - b);
	return { changed, deleted, added: edits.added.filter((_, i) => !newRows.has(i)) };
}

/**
 * The edit list sent: deletes by key, then updates by key with the changed columns only, then
 * inserts with the non-null values (empty strings of server-filled columns left out). Keys are
 * the loaded values of the key columns.
 */
export function editList(
	loaded: readonly (readonly Cell[])[],
	edits: Edits,
	columns: readonly EditColumn[],
	keyColumns: readonly string[]
): RowEdit[] {
	const keyOf = (row: number): EditCell[] =>
		keyColumns.map((name) => ({ column: name, value: loaded[row][columns.findIndex((c) => c.name === name)] ?? null }));
	const list: RowEdit[] = edits.deleted.map((row) => ({ kind: 'delete', key: keyOf(row) }));
	for (const [row, changes] of Object.entries(edits.changed)) {
		const r = Number(row);
		if (edits.deleted.includes(r)) continue;
		const values = Object.entries(changes)
			.map(([col, value]) => ({ col: Number(col), value }))
			.sort((a, b) => a.col - b.col)
			.map(({ col, value }) => ({ column: columns[col].name, value }));
		if (values.length) list.push({ kind: 'update', key: keyOf(r), values });
	}
	for (const row of edits.added) {
		const values: EditCell[] = [];
		row.forEach((value, c) => {
			if (value === null || (value === '' && columns[c].serverFilled)) return;
			values.push({ column: columns[c].name, value });
		});
		list.push({ kind: 'insert', values });
	}
	return list;
}

/** On production, saving edits that delete rows asks for the connection's name. */
export function editsNeedTypedName(production: boolean, list: readonly RowEdit[]): boolean {
	return production && list.some((edit) => edit.kind === 'delete');
}

/** The filter a cell gives: column = 'value' with quotes doubled, or column IS NULL. */
export function filterByValue(engine: DbEngine, column: string, value: Cell): string {
	const name = quoteName(engine, column);
	return value === null ? `${name} IS NULL` : `${name} = '${value.replace(/'/g, "''")}'`;
}

/** The whole rows a selection covers, in order. */
export function rowsBetween(top: number, bottom: number): number[] {
	return Array.from({ length: bottom - top + 1 }, (_, i) => top + i);
}
