import { describe, expect, it } from 'vitest';
import {
	NO_EDITS,
	addRow,
	canEdit,
	cellChanged,
	committedValue,
	deleteRows,
	duplicateRow,
	editCount,
	editList,
	editsNeedTypedName,
	filterByValue,
	rowMark,
	setCell,
	shownRows,
	type EditColumn
} from './row-edits';

const columns: EditColumn[] = [
	{ name: 'id', serverFilled: true },
	{ name: 'name', serverFilled: false },
	{ name: 'note', serverFilled: false },
	{ name: 'total', serverFilled: true }
];
const loaded = [
	['1', 'anvil', null, '10'],
	['2', 'bellows', 'old', '20'],
	['3', 'chisel', 'x', '30']
];
const key = ['id'];

describe('row edits', () => {
	it('needs a key and a connection that is not read-only', () => {
		expect(canEdit(['id'], false)).toBe(true);
		expect(canEdit([], false)).toBe(false);
		expect(canEdit(['id'], true)).toBe(false);
	});

	it('an emptied null cell stays null; other texts are stored as typed', () => {
		expect(committedValue(null, '')).toBeNull();
		expect(committedValue('a', '')).toBe('');
		expect(committedValue(null, 'x')).toBe('x');
	});

	it('a cell set back to its loaded value is no longer changed', () => {
		const once = setCell(loaded, NO_EDITS, 1, 2, 'new');
		expect(cellChanged(3, once, 1, 2)).toBe(true);
		expect(rowMark(3, once, 1)).toBe('changed');
		const back = setCell(loaded, once, 1, 2, 'old');
		expect(back.changed).toEqual({});
		expect(editCount(back)).toBe(0);
	});

	it('duplicating leaves the server-filled columns null; deleting a new row removes it', () => {
		let edits = duplicateRow(loaded, NO_EDITS, 1, columns);
		expect(edits.added).toEqual([[null, 'bellows', 'old', null]]);
		edits = addRow(edits, 4);
		expect(shownRows(loaded, edits)).toHaveLength(5);
		expect(rowMark(3, edits, 4)).toBe('new');
		edits = deleteRows(3, edits, [3]);
		expect(edits.added).toEqual([[null, null, null, null]]);
		expect(edits.deleted).toEqual([]);
	});

	it('a deleted loaded row drops its changes and is sent by key', () => {
		let edits = setCell(loaded, NO_EDITS, 0, 1, 'hammer');
		edits = deleteRows(3, edits, [0, 0]);
		expect(rowMark(3, edits, 0)).toBe('deleted');
		expect(editList(loaded, edits, columns, key)).toEqual([{ kind: 'delete', key: [{ column: 'id', value: '1' }] }]);
	});

	it('the edit list: deletes, updates with the changed columns by the loaded key, inserts without nulls', () => {
		let edits = setCell(loaded, NO_EDITS, 2, 2, null);
		edits = setCell(loaded, edits, 2, 0, '33');
		edits = setCell(loaded, edits, 2, 1, 'saw');
		edits = deleteRows(3, edits, [1]);
		edits = addRow(edits, 4);
		edits = setCell(loaded, edits, 3, 0, '');
		edits = setCell(loaded, edits, 3, 1, 'vice');
		edits = setCell(loaded, edits, 3, 2, '');
		expect(editCount(edits)).toBe(3);
		expect(editList(loaded, edits, columns, key)).toEqual([
			{ kind: 'delete', key: [{ column: 'id', value: '2' }] },
			{
				kind: 'update',
				key: [{ column: 'id', value: '3' }],
				values: [
					{ column: 'id', value: '33' },
					{ column: 'name', value: 'saw' },
					{ column: 'note', value: null }
				]
			},
			{
				kind: 'insert',
				values: [
					{ column: 'name', value: 'vice' },
					{ column: 'note', value: '' }
				]
			}
		]);
	});

	it('on production only a change that deletes rows asks for the name', () => {
		const del = [{ kind: 'delete' as const, key: [] }];
		const ins = [{ kind: 'insert' as const, values: [] }];
		expect(editsNeedTypedName(true, del)).toBe(true);
		expect(editsNeedTypedName(true, ins)).toBe(false);
		expect(editsNeedTypedName(false, del)).toBe(false);
	});

	it.each([
		['postgres', 'name', "O'Brien", `"name" = 'O''Brien'`],
		['mariadb', 'note', null, '`note` IS NULL'],
		['mssql', 'a]b', 'x', "[a]]b] = 'x'"]
	] as const)('filter by value on %s', (engine, column, value, expected) => {
		expect(filterByValue(engine, column, value)).toBe(expected);
	});
});
