import { describe, expect, it } from 'vitest';
import type { DbEngine, TableDesign } from '$lib/api/db';
import {
	actionChoice,
	actionValue,
	addColumn,
	blankColumn,
	blankToNull,
	canMoveColumns,
	deleteColumn,
	dropsSomething,
	indexColumnsText,
	isScaled,
	isSized,
	moveColumn,
	newForeignKey,
	newIndex,
	newTableDesign,
	newTrigger,
	nextName,
	parseIndexColumns,
	parseInteger,
	renameColumn,
	sameDesign,
	togglePrimaryKey
} from './designer-rules';

/** An "orders" table: id (key), customer, an index and a foreign key on id. */
function orders(): TableDesign {
	const design = newTableDesign('postgres', 'shop', 'public');
	return {
		...design,
		name: 'orders',
		columns: [...design.columns, blankColumn('customer', 'text')],
		indexes: [
			{
				original: null,
				name: 'idx_orders_1',
				columns: [
					{ name: 'customer', descending: false, length: null, expression: false },
					{ name: 'id', descending: true, length: null, expression: false }
				],
				unique: false,
				constraint: false,
				method: null,
				whereClause: null,
				comment: null
			}
		],
		foreignKeys: [{ ...newForeignKey(design, 'id'), name: 'fk_orders_1', refTable: 'users' }]
	};
}

describe('new table designs', () => {
	it.each<[DbEngine, string, string | null, string | null]>([
		['postgres', 'bigint', 'public', null],
		['mysql', 'int', 'shop', 'InnoDB'],
		['mariadb', 'int', 'shop', 'InnoDB'],
		['mssql', 'int', 'public', null],
		['sqlite', 'integer', 'public', null]
	])('%s: id is %s, schema %s, storage engine %s', (engine, type, schema, storage) => {
		const design = newTableDesign(engine, 'shop', 'public');
		expect(design.columns).toHaveLength(1);
		expect(design.columns[0]).toMatchObject({
			name: 'id',
			dataType: type,
			notNull: true,
			autoIncrement: true,
			original: null
		});
		expect(design.primaryKey).toEqual(['id']);
		expect(design.schema).toBe(schema);
		expect(design.options.engine).toBe(storage);
		expect(design.originalName).toBeNull();
	});
});

describe('column edits', () => {
	it('renaming id to user_id renames it in the primary key, indexes and foreign keys', () => {
		const renamed = renameColumn(orders(), 0, 'user_id');
		expect(renamed.columns.map((c) => c.name)).toEqual(['user_id', 'customer']);
		expect(renamed.primaryKey).toEqual(['user_id']);
		expect(renamed.indexes[0].columns.map((c) => c.name)).toEqual(['customer', 'user_id']);
		expect(renamed.indexes[0].columns[1].descending).toBe(true);
		expect(renamed.foreignKeys[0].columns).toEqual(['user_id']);
		expect(renamed.foreignKeys[0].refColumns).toEqual(['id']);
	});

	it.each<[DbEngine, string]>([
		['postgres', 'integer'],
		['mysql', 'int'],
		['sqlite', 'integer'],
		['mssql', 'int'],
		['redis', 'text']
	])('%s: an inserted column takes %s and goes above the selected one', (engine, type) => {
		const [design, at] = addColumn(engine, orders(), 1);
		expect(at).toBe(1);
		expect(design.columns.map((c) => c.name)).toEqual(['id', 'column_1', 'customer']);
		expect(design.columns[1].dataType).toBe(type);
		const [appended, end] = addColumn(engine, design, null);
		expect(end).toBe(3);
		expect(appended.columns[3].name).toBe('column_2');
	});

	it('deleting a key column takes it out of the primary key', () => {
		const design = deleteColumn(orders(), 0);
		expect(design.columns.map((c) => c.name)).toEqual(['customer']);
		expect(design.primaryKey).toEqual([]);
	});

	it('toggling the primary key makes the column not null, and back out of the key', () => {
		const keyed = togglePrimaryKey(orders(), 1);
		expect(keyed.primaryKey).toEqual(['id', 'customer']);
		expect(keyed.columns[1].notNull).toBe(true);
		expect(togglePrimaryKey(keyed, 1).primaryKey).toEqual(['id']);
	});

	it.each<[DbEngine, boolean, boolean]>([
		['postgres', false, true],
		['postgres', true, false],
		['sqlite', true, false],
		['mssql', true, false],
		['mysql', true, true],
		['mariadb', true, true]
	])('%s, created %s: columns move %s', (engine, created, moves) => {
		expect(canMoveColumns(engine, created)).toBe(moves);
	});

	it('moves a column one place and stays put at the ends', () => {
		const design = orders();
		expect(moveColumn(design, 1, -1).columns.map((c) => c.name)).toEqual(['customer', 'id']);
		expect(moveColumn(design, 0, -1)).toBe(design);
		expect(moveColumn(design, 1, 1)).toBe(design);
	});
});

describe('generated names', () => {
	it('a second new index on orders is idx_orders_2 when idx_orders_1 exists', () => {
		const index = newIndex(orders(), 'customer');
		expect(index.name).toBe('idx_orders_2');
		expect(index.columns).toEqual([{ name: 'customer', descending: false, length: null, expression: false }]);
		expect(index.original).toBeNull();
	});

	it.each([
		['idx', 'orders', ['idx_orders_2'], 'idx_orders_1'],
		['fk', '', [], 'fk_table_1'],
		['chk', 't', ['chk_t_1', 'chk_t_2', 'chk_t_4'], 'chk_t_3']
	])('%s on "%s" with %j taken is %s', (prefix, table, taken, expected) => {
		expect(nextName(prefix, table, taken)).toBe(expected);
	});

	it('a new foreign key takes the selected column and references id', () => {
		expect(newForeignKey(orders(), 'customer')).toMatchObject({
			name: 'fk_orders_2',
			columns: ['customer'],
			refColumns: ['id'],
			onDelete: null,
			onUpdate: null
		});
	});

	it.each<[DbEngine, RegExp]>([
		[
			'postgres',
			/^CREATE TRIGGER trg_orders_1\nBEFORE UPDATE ON public\.orders\nFOR EACH ROW\nEXECUTE FUNCTION function_name\(\);$/
		],
		['mssql', /^CREATE TRIGGER dbo\.trg_orders_1\nON dbo\.orders\nAFTER UPDATE\n[\s\S]*SET NOCOUNT ON;/],
		['sqlite', /AFTER UPDATE ON orders\nBEGIN\n {4}SELECT 1;\nEND;$/],
		['mariadb', /BEFORE UPDATE ON orders\nFOR EACH ROW\nSET NEW\.updated_at = NOW\(\);$/]
	])('%s trigger skeleton', (engine, pattern) => {
		const design = { ...orders(), schema: engine === 'postgres' ? 'public' : null };
		expect(newTrigger(engine, design).definition).toMatch(pattern);
	});
});

describe('index column text', () => {
	it.each([
		[
			'a, b DESC',
			[
				['a', false, null],
				['b', true, null]
			],
			'a, b DESC'
		],
		[
			'name(10) desc,  id asc',
			[
				['name', true, 10],
				['id', false, null]
			],
			'name(10) DESC, id'
		],
		[' code (4) DeSc ', [['code', true, 4]], 'code(4) DESC'],
		[
			'a,,b',
			[
				['a', false, null],
				['b', false, null]
			],
			'a, b'
		],
		['', [], '']
	] as const)('"%s" reads back as "%s"', (text, columns, written) => {
		const parsed = parseIndexColumns(text);
		expect(parsed.map((c) => [c.name, c.descending, c.length])).toEqual(columns);
		expect(indexColumnsText(parsed)).toBe(written);
		expect(parseIndexColumns(indexColumnsText(parsed))).toEqual(parsed);
	});

	it.each([
		[
			'(lower(note)) desc, coalesce(a, b), id',
			[
				['lower(note)', true, true],
				['coalesce(a, b)', false, true],
				['id', false, false]
			],
			'(lower(note)) DESC, (coalesce(a, b)), id'
		],
		['((qty * 2))', [['(qty * 2)', false, true]], '((qty * 2))'],
		["(a || ',') ASC", [["a || ','", false, true]], "(a || ',')"]
	] as const)('"%s" holds expressions', (text, columns, written) => {
		const parsed = parseIndexColumns(text);
		expect(parsed.map((c) => [c.name, c.descending, c.expression])).toEqual(columns);
		expect(indexColumnsText(parsed)).toBe(written);
		expect(parseIndexColumns(indexColumnsText(parsed))).toEqual(parsed);
	});
});

describe('fields', () => {
	it.each([
		['42', 42],
		[' -7 ', -7],
		['4.5', null],
		['', null],
		['12a', null]
	])('the number "%s" is %s', (text, value) => {
		expect(parseInteger(text)).toBe(value);
	});

	it('blank texts become null; others stay as typed', () => {
		expect(blankToNull('  ')).toBeNull();
		expect(blankToNull(' now() ')).toBe(' now() ');
	});

	it.each<[DbEngine, string, boolean, boolean]>([
		['postgres', 'numeric', true, true],
		['postgres', 'VARCHAR', true, false],
		['postgres', 'text', false, false],
		['mariadb', 'datetime', true, false],
		['mariadb', 'double', true, true],
		['sqlite', 'numeric', true, false],
		['mssql', 'nvarchar', true, false]
	])('%s %s: sized %s, scaled %s', (engine, type, sized, scaled) => {
		expect(isSized(engine, type)).toBe(sized);
		expect(isScaled(engine, type)).toBe(scaled);
	});

	it('NO ACTION is stored as no value', () => {
		expect(actionValue('NO ACTION')).toBeNull();
		expect(actionValue('CASCADE')).toBe('CASCADE');
		expect(actionChoice(null)).toBe('NO ACTION');
	});

	it('a statement with DROP makes the review dangerous', () => {
		expect(dropsSomething(['ALTER TABLE t ADD COLUMN a int'])).toBe(false);
		expect(dropsSomething(['ALTER TABLE t ADD COLUMN a int', 'ALTER TABLE t drop COLUMN b'])).toBe(true);
	});
});

describe('dirty', () => {
	it('a design equals itself rebuilt with its keys in another order, and differs after a change', () => {
		const loaded = orders();
		const reordered = JSON.parse(JSON.stringify(loaded, Object.keys(loaded).reverse())) as TableDesign;
		const copy: TableDesign = { ...reordered, ...JSON.parse(JSON.stringify(loaded)) };
		expect(sameDesign(loaded, copy)).toBe(true);
		expect(sameDesign(loaded, renameColumn(loaded, 1, 'client'))).toBe(false);
		expect(sameDesign(loaded, { ...loaded, comment: 'x' })).toBe(false);
		expect(sameDesign(loaded, renameColumn(renameColumn(loaded, 1, 'client'), 1, 'customer'))).toBe(true);
	});
});
