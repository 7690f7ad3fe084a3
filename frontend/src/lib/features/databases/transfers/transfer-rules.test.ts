import { describe, expect, it } from 'vitest';
import type { ColumnDef } from '$lib/api/generated/contract';
import {
	backupOptions,
	canStartBackup,
	defaultBackupName,
	delimiterForFile,
	fileColumnCount,
	initialMapping,
	mappableColumns,
	mapsAColumn,
	previewRows,
	progressLine,
	progressPercent,
	type BackupChoice
} from './transfer-rules';

const ALL: BackupChoice = { structure: true, data: true, views: true, routines: true, onlySome: false, chosen: [] };

describe('the backup file name', () => {
	it.each<[string, string, string]>([
		['public', '2026-03-04T05:06:07Z', 'public-2026-03-04-05-06.sql'],
		['shop', '2026-12-31T23:59:59.999Z', 'shop-2026-12-31-23-59.sql'],
		// The time is UTC, whatever the offset it was written with.
		['shop', '2026-01-01T01:30:00+02:00', 'shop-2025-12-31-23-30.sql']
	])('%s at %s is %s', (name, at, expected) => {
		expect(defaultBackupName(name, new Date(at))).toBe(expected);
	});
});

describe('what a backup writes', () => {
	it.each<[Partial<BackupChoice>, ReturnType<typeof backupOptions>]>([
		[{}, { tables: null, structure: true, data: true, views: true, routines: true }],
		[
			{ onlySome: true, chosen: ['a', 'b'], views: false },
			{ tables: ['a', 'b'], structure: true, data: true, views: false, routines: true }
		],
		[
			{ onlySome: true, chosen: [] },
			{ tables: [], structure: true, data: true, views: true, routines: true }
		],
		[
			{ onlySome: false, chosen: ['a'], routines: false },
			{ tables: null, structure: true, data: true, views: true, routines: false }
		]
	])('%j gives %j', (choice, expected) => {
		expect(backupOptions({ ...ALL, ...choice })).toEqual(expected);
	});

	it.each<[string, Partial<BackupChoice>, boolean]>([
		['/tmp/a.sql', {}, true],
		['', {}, false],
		['   ', {}, false],
		['/tmp/a.sql', { structure: false }, true],
		['/tmp/a.sql', { data: false }, true],
		// Neither structure nor rows: nothing worth a file.
		['/tmp/a.sql', { structure: false, data: false }, false]
	])('a start with %j and %j is %s', (path, choice, allowed) => {
		expect(canStartBackup(path, { ...ALL, ...choice })).toBe(allowed);
	});
});

describe('a CSV file', () => {
	it.each<[string, string, string]>([
		['/data/people.tsv', ',', '\t'],
		['/data/PEOPLE.TSV', ';', '\t'],
		['/data/people.csv', ';', ';'],
		['/data/people.txt', '|', '|']
	])('%s after %j is delimited by %j', (path, current, expected) => {
		expect(delimiterForFile(path, current)).toBe(expected);
	});

	const records = [['id', 'name'], ...Array.from({ length: 8 }, (_, i) => [String(i + 1), `n${i + 1}`])];

	it('shows five data rows after the header row', () => {
		expect(previewRows(records, true)).toEqual(records.slice(1, 6));
		expect(previewRows(records, false)).toEqual(records.slice(0, 5));
		expect(previewRows([['id']], true)).toEqual([]);
	});

	it('is as wide as its widest record', () => {
		expect(fileColumnCount([['a'], ['a', 'b', 'c'], []])).toBe(3);
		expect(fileColumnCount([])).toBe(0);
	});
});

const column = (name: string, generated: string | null = null): ColumnDef => ({
	original: name,
	name,
	dataType: 'text',
	length: null,
	scale: null,
	notNull: false,
	default: null,
	autoIncrement: false,
	identityAlways: false,
	comment: null,
	collation: null,
	unsigned: false,
	onUpdate: null,
	generated,
	generatedStored: false,
	defaultConstraint: null
});

describe('mapping file columns onto table columns', () => {
	it('offers no generated column', () => {
		expect(mappableColumns([column('id'), column('total', 'a + b'), column('note'), column('x', '')])).toEqual([
			'id',
			'note'
		]);
	});

	const table = ['id', 'Name', 'email'];
	it.each<[string, string[][], boolean, (string | null)[]]>([
		['by the header, case and blanks aside', [[' ID ', 'name', 'EMAIL']], true, ['id', 'Name', 'email']],
		['only titles that name a column', [['id', 'age', 'e-mail', '']], true, ['id', null, null, null]],
		['nothing without a header', [['id', 'name', 'email']], false, [null, null, null]],
		['every column of the widest record', [['id'], ['1', 'x']], true, ['id', null]],
		['an empty file', [], true, []]
	])('%s', (_, rows, header, expected) => {
		expect(initialMapping(rows, header, table)).toEqual(expected);
	});

	it('needs at least one column mapped', () => {
		expect(mapsAColumn([null, null])).toBe(false);
		expect(mapsAColumn([null, 'id'])).toBe(true);
	});
});

describe('the progress of a job', () => {
	it.each<[number, number, number]>([
		[0, 0, 0],
		[5, 0, 0],
		[1, 4, 25],
		[4, 4, 100],
		[9, 4, 100]
	])('%i of %i is %i %', (done, total, percent) => {
		expect(progressPercent(done, total)).toBe(percent);
	});

	it.each<[number, string]>([
		[0, 'Copying orders · 2/5'],
		[1234, 'Copying orders · 2/5 · 1,234 rows']
	])('with %i rows reads %s', (rows, line) => {
		expect(progressLine({ kind: 'progress', step: 'Copying orders', done: 2, total: 5, rows }, 'rows', 'en')).toBe(
			line
		);
	});
});
