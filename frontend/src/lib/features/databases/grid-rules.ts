// The result grid's rules apart from its markup: row geometry, column widths, how a cell reads,
// the selection and what Ctrl+C copies.

export const ROW_HEIGHT = 26;
export const OVERSCAN = 12;
export const ROW_NUMBER_WIDTH = 52;
export const MIN_COLUMN_WIDTH = 40;
const CELL_CUT = 300;

type Cell = string | null;

/** A column's starting width: max(70, min(420, 7.4 × c + 20)), c the longest of header + 2 and the first 60 values (each at most 60). */
export function columnWidth(header: string, values: readonly Cell[]): number {
	let longest = header.length + 2;
	for (const value of values.slice(0, 60)) longest = Math.max(longest, Math.min(60, (value ?? 'NULL').length));
	return Math.max(70, Math.min(420, 7.4 * longest + 20));
}

/** The starting widths of every column of a result. */
export function columnWidths(names: readonly string[], rows: readonly Cell[][]): number[] {
	return names.map((name, i) =>
		columnWidth(
			name,
			rows.slice(0, 60).map((row) => row[i] ?? null)
		)
	);
}

/** A cell as the grid shows it: NULL, long values cut with "…", line breaks as "⏎ ". */
export function cellText(value: Cell): string {
	if (value === null) return 'NULL';
	const cut = value.length > CELL_CUT ? value.slice(0, CELL_CUT) + '…' : value;
	return cut.replace(/\r\n|\r|\n/g, '⏎ ');
}

/** The rows to draw for a scroll position: the visible ones and the overscan on both sides. */
export function visibleRange(scrollTop: number, viewHeight: number, rowCount: number) {
	const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
	const last = Math.min(rowCount, Math.ceil((scrollTop + viewHeight) / ROW_HEIGHT) + OVERSCAN);
	return { first, last };
}

/** A rectangle of cells, corners inclusive; `wholeRows` when chosen by row numbers. */
export interface Selection {
	anchor: { row: number; col: number };
	focus: { row: number; col: number };
	wholeRows: boolean;
}

export function selectionBounds(selection: Selection) {
	return {
		top: Math.min(selection.anchor.row, selection.focus.row),
		bottom: Math.max(selection.anchor.row, selection.focus.row),
		left: Math.min(selection.anchor.col, selection.focus.col),
		right: Math.max(selection.anchor.col, selection.focus.col)
	};
}

const flat = (value: Cell) => (value ?? '').replace(/[\t\r\n]/g, ' ');

/**
 * The selection as tab-separated lines (tabs and line feeds in values become blanks); whole rows
 * of more than one row start with a header line of the column names.
 */
export function selectionTsv(selection: Selection, columns: readonly string[], rows: readonly Cell[][]): string {
	const { top, bottom, left, right } = selectionBounds(selection);
	const [from, to] = selection.wholeRows ? [0, columns.length - 1] : [left, right];
	const lines: string[] = [];
	if (selection.wholeRows && bottom > top)
		lines.push(
			columns
				.slice(from, to + 1)
				.map(flat)
				.join('\t')
		);
	for (let r = top; r <= bottom && r < rows.length; r += 1) {
		lines.push(
			rows[r]
				.slice(from, to + 1)
				.map(flat)
				.join('\t')
		);
	}
	return lines.join('\n');
}

/** Where a key moves the focus (null: not a moving key). */
export function moveFocus(
	key: string,
	shift: boolean,
	at: { row: number; col: number },
	size: { rows: number; cols: number },
	pageRows: number
): { row: number; col: number } | null {
	const clampRow = (r: number) => Math.max(0, Math.min(size.rows - 1, r));
	const clampCol = (c: number) => Math.max(0, Math.min(size.cols - 1, c));
	switch (key) {
		case 'ArrowUp':
			return { row: clampRow(at.row - 1), col: at.col };
		case 'ArrowDown':
			return { row: clampRow(at.row + 1), col: at.col };
		case 'ArrowLeft':
			return { row: at.row, col: clampCol(at.col - 1) };
		case 'ArrowRight':
			return { row: at.row, col: clampCol(at.col + 1) };
		case 'Tab':
			return { row: at.row, col: clampCol(at.col + (shift ? -1 : 1)) };
		case 'PageUp':
			return { row: clampRow(at.row - pageRows), col: at.col };
		case 'PageDown':
			return { row: clampRow(at.row + pageRows), col: at.col };
		default:
			return null;
	}
}
