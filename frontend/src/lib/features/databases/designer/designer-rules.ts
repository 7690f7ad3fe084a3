// The table designer's rules as pure functions over a design record: a new table per engine, the
// column edits (add, insert, delete, move, key toggle, rename carried into keys, indexes and
// foreign keys), generated part names, the index-column text, the lists per engine, trigger
// skeletons, the field parsers and the comparison that makes a design tab dirty.
import type { CheckDef, ColumnDef, DbEngine, ForeignKeyDef, IndexColumn, IndexDef, TableDesign } from '$lib/api/db';
import { ENGINE_TYPES } from '../engines';

export const isMysqlLike = (engine: DbEngine) => engine === 'mysql' || engine === 'mariadb';

export const STORAGE_ENGINES = ['InnoDB', 'MyISAM', 'MEMORY', 'ARCHIVE', 'CSV', 'Aria'] as const;

export const REFERENTIAL_ACTIONS = ['NO ACTION', 'RESTRICT', 'CASCADE', 'SET NULL', 'SET DEFAULT'] as const;

const INDEX_METHODS: Partial<Record<DbEngine, readonly string[]>> = {
	postgres: ['btree', 'hash', 'gin', 'gist', 'brin', 'spgist'],
	mysql: ['btree', 'hash', 'fulltext', 'spatial'],
	mariadb: ['btree', 'hash', 'fulltext', 'spatial'],
	mssql: ['nonclustered', 'clustered']
};

/** The index methods an engine offers; none (SQLite) hides the choice. */
export const indexMethods = (engine: DbEngine): readonly string[] => INDEX_METHODS[engine] ?? [];

/** The type a new column takes: the engine's first, else "text". */
export const firstType = (engine: DbEngine): string => ENGINE_TYPES[engine].types[0] ?? 'text';

const typeKey = (type: string) => type.trim().toLowerCase();

/** Whether the engine's type takes a length. */
export const isSized = (engine: DbEngine, type: string) => ENGINE_TYPES[engine].sized.includes(typeKey(type));

/** Whether the engine's type takes decimals. */
export const isScaled = (engine: DbEngine, type: string) => ENGINE_TYPES[engine].scaled.includes(typeKey(type));

/** A column with nothing set but its name and type. */
export function blankColumn(name: string, dataType: string): ColumnDef {
	return {
		original: null,
		name,
		dataType,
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
		generated: null,
		generatedStored: false,
		defaultConstraint: null
	};
}

const ID_TYPES: Partial<Record<DbEngine, string>> = { mysql: 'int', mariadb: 'int', mssql: 'int', sqlite: 'integer' };

/**
 * A new table's design: one column `id` (int, integer or bigint by engine), not null,
 * auto-increment and the primary key; its schema is the tab's, for MySQL and MariaDB the database,
 * which also get the storage engine InnoDB.
 */
export function newTableDesign(engine: DbEngine, database: string, schema: string | null): TableDesign {
	const mysql = isMysqlLike(engine);
	return {
		schema: mysql ? database : schema,
		originalName: null,
		name: '',
		columns: [{ ...blankColumn('id', ID_TYPES[engine] ?? 'bigint'), notNull: true, autoIncrement: true }],
		primaryKey: ['id'],
		primaryKeyName: null,
		indexes: [],
		foreignKeys: [],
		checks: [],
		triggers: [],
		comment: null,
		options: { engine: mysql ? 'InnoDB' : null, charset: null, collation: null, autoIncrement: null }
	};
}

/** `<prefix>_<table or "table">_<N>` with the first N from 1 that no name in `taken` has. */
export function nextName(prefix: string, table: string, taken: readonly string[]): string {
	const base = `${prefix}_${table.trim() || 'table'}_`;
	const used = new Set(taken);
	let n = 1;
	while (used.has(base + n)) n++;
	return base + n;
}

/** A name `column_<N>` no column has yet. */
function newColumnName(design: TableDesign): string {
	const used = new Set(design.columns.map((c) => c.name));
	let n = 1;
	while (used.has(`column_${n}`)) n++;
	return `column_${n}`;
}

/**
 * Adds a column of the engine's first type: above the column at `above`, or at the end when that
 * is null. Answers the design and the new column's position.
 */
export function addColumn(engine: DbEngine, design: TableDesign, above: number | null): [TableDesign, number] {
	const column = blankColumn(newColumnName(design), firstType(engine));
	const at = above === null || above < 0 || above > design.columns.length ? design.columns.length : above;
	const columns = [...design.columns.slice(0, at), column, ...design.columns.slice(at)];
	return [{ ...design, columns }, at];
}

/** Removes the column at `at`, and its name from the primary key. */
export function deleteColumn(design: TableDesign, at: number): TableDesign {
	const gone = design.columns[at];
	if (!gone) return design;
	return {
		...design,
		columns: design.columns.filter((_, i) => i !== at),
		primaryKey: design.primaryKey.filter((name) => name !== gone.name)
	};
}

/** Columns move only on MySQL/MariaDB (AFTER/FIRST) or while the table is not created yet. */
export const canMoveColumns = (engine: DbEngine, created: boolean) => isMysqlLike(engine) || !created;

/** The column at `at` moved one place up (-1) or down (+1); unchanged at either end. */
export function moveColumn(design: TableDesign, at: number, by: -1 | 1): TableDesign {
	const to = at + by;
	if (at < 0 || at >= design.columns.length || to < 0 || to >= design.columns.length) return design;
	const columns = [...design.columns];
	[columns[at], columns[to]] = [columns[to], columns[at]];
	return { ...design, columns };
}

/** Puts the column at `at` in or out of the primary key; a key column becomes not null. */
export function togglePrimaryKey(design: TableDesign, at: number): TableDesign {
	const column = design.columns[at];
	if (!column) return design;
	if (design.primaryKey.includes(column.name)) {
		return { ...design, primaryKey: design.primaryKey.filter((name) => name !== column.name) };
	}
	return {
		...design,
		primaryKey: [...design.primaryKey, column.name],
		columns: design.columns.map((c, i) => (i === at ? { ...c, notNull: true } : c))
	};
}

/** Renames the column at `at`, and with it its name in the primary key, index and foreign-key columns. */
export function renameColumn(design: TableDesign, at: number, name: string): TableDesign {
	const column = design.columns[at];
	if (!column || column.name === name) return design;
	const old = column.name;
	const swap = (n: string) => (n === old ? name : n);
	return {
		...design,
		columns: design.columns.map((c, i) => (i === at ? { ...c, name } : c)),
		primaryKey: design.primaryKey.map(swap),
		indexes: design.indexes.map((index) => ({
			...index,
			columns: index.columns.map((c) => ({ ...c, name: swap(c.name) }))
		})),
		foreignKeys: design.foreignKeys.map((fk) => ({ ...fk, columns: fk.columns.map(swap) }))
	};
}

/** A new index named `idx_<table>_<N>` on the selected column (none: no column yet). */
export function newIndex(design: TableDesign, column: string | null): IndexDef {
	return {
		original: null,
		name: nextName(
			'idx',
			design.name,
			design.indexes.map((i) => i.name)
		),
		columns: column ? [{ name: column, descending: false, length: null, expression: false }] : [],
		unique: false,
		constraint: false,
		method: null,
		whereClause: null,
		comment: null
	};
}

/** A new foreign key on the selected column referencing `id`. */
export function newForeignKey(design: TableDesign, column: string | null): ForeignKeyDef {
	return {
		original: null,
		name: nextName(
			'fk',
			design.name,
			design.foreignKeys.map((f) => f.name)
		),
		columns: column ? [column] : [],
		refSchema: null,
		refTable: '',
		refColumns: ['id'],
		onDelete: null,
		onUpdate: null
	};
}

export function newCheck(design: TableDesign): CheckDef {
	return {
		original: null,
		name: nextName(
			'chk',
			design.name,
			design.checks.map((c) => c.name)
		),
		expression: ''
	};
}

/** A new trigger named `trg_<table>_<N>`, its definition a skeleton for the engine. */
export function newTrigger(engine: DbEngine, design: TableDesign) {
	const name = nextName(
		'trg',
		design.name,
		design.triggers.map((t) => t.name)
	);
	return { original: null, name, definition: triggerSkeleton(engine, name, design.schema, design.name || 'table') };
}

/** The statement a new trigger starts from. */
export function triggerSkeleton(engine: DbEngine, name: string, schema: string | null, table: string): string {
	switch (engine) {
		case 'postgres': {
			const on = schema ? `${schema}.${table}` : table;
			return `CREATE TRIGGER ${name}\nBEFORE UPDATE ON ${on}\nFOR EACH ROW\nEXECUTE FUNCTION function_name();`;
		}
		case 'mssql': {
			const owner = schema || 'dbo';
			return (
				`CREATE TRIGGER ${owner}.${name}\nON ${owner}.${table}\nAFTER UPDATE\nAS\nBEGIN\n` + `    SET NOCOUNT ON;\nEND;`
			);
		}
		case 'sqlite':
			return `CREATE TRIGGER ${name}\nAFTER UPDATE ON ${table}\nBEGIN\n    SELECT 1;\nEND;`;
		default:
			return `CREATE TRIGGER ${name}\nBEFORE UPDATE ON ${table}\nFOR EACH ROW\nSET NEW.updated_at = NOW();`;
	}
}

/** The index columns as one text: `name(len) DESC, …`, an expression in parentheses. */
export function indexColumnsText(columns: readonly IndexColumn[]): string {
	return columns
		.map(
			(c) =>
				(c.expression ? `(${c.name})` : c.name) +
				(c.length !== null ? `(${c.length})` : '') +
				(c.descending ? ' DESC' : '')
		)
		.join(', ');
}

/** The text split at the commas outside parentheses and quotes. */
function topLevelParts(text: string): string[] {
	const parts: string[] = [];
	let depth = 0;
	let quote = '';
	let start = 0;
	for (let i = 0; i < text.length; i++) {
		const c = text[i];
		if (quote) {
			if (c === quote) quote = '';
		} else if (c === "'" || c === '"' || c === '`') quote = c;
		else if (c === '(') depth++;
		else if (c === ')') depth = Math.max(0, depth - 1);
		else if (c === ',' && depth === 0) {
			parts.push(text.slice(start, i));
			start = i + 1;
		}
	}
	parts.push(text.slice(start));
	return parts;
}

/** Where the parenthesis opening at 0 closes, or -1. */
function closingParen(text: string): number {
	let depth = 0;
	let quote = '';
	for (let i = 0; i < text.length; i++) {
		const c = text[i];
		if (quote) {
			if (c === quote) quote = '';
		} else if (c === "'" || c === '"' || c === '`') quote = c;
		else if (c === '(') depth++;
		else if (c === ')' && --depth === 0) return i;
	}
	return -1;
}

/**
 * Reads the index-column text back: a trailing ASC/DESC (any case), a `(N)` at the end is the
 * length; a part wrapped in parentheses, or holding any other parenthesis, is an expression.
 */
export function parseIndexColumns(text: string): IndexColumn[] {
	const out: IndexColumn[] = [];
	for (const part of topLevelParts(text)) {
		let rest = part.trim();
		let descending = false;
		const order = /^(.*?)\s+(asc|desc)$/is.exec(rest);
		if (order) {
			rest = order[1].trim();
			descending = order[2].toLowerCase() === 'desc';
		}
		if (rest.startsWith('(') && closingParen(rest) === rest.length - 1) {
			const inner = rest.slice(1, -1).trim();
			if (inner !== '') out.push({ name: inner, descending, length: null, expression: true });
			continue;
		}
		let length: number | null = null;
		const sized = /^(.*?)\s*\((\d+)\)$/.exec(rest);
		if (sized) {
			rest = sized[1].trim();
			length = Number(sized[2]);
		}
		const expression = rest.includes('(');
		if (rest !== '') out.push({ name: rest, descending, length, expression });
	}
	return out;
}

/** A list of names as text and back ("a, b"). */
export const namesText = (names: readonly string[]) => names.join(', ');
export const parseNames = (text: string) =>
	text
		.split(',')
		.map((s) => s.trim())
		.filter((s) => s !== '');

/** A blank text is null; anything else is kept as typed. */
export const blankToNull = (text: string): string | null => (text.trim() === '' ? null : text);

/** A whole number, or null for anything else. */
export function parseInteger(text: string): number | null {
	const trimmed = text.trim();
	return /^-?\d+$/.test(trimmed) ? Number(trimmed) : null;
}

/** A referential action as stored: NO ACTION is no value. */
export const actionValue = (choice: string): string | null => (choice === 'NO ACTION' || choice === '' ? null : choice);
export const actionChoice = (value: string | null): string => value ?? 'NO ACTION';

/** The same record text whatever order its keys were written in. */
function canonical(value: unknown): string {
	if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
	if (value && typeof value === 'object') {
		const entries = Object.entries(value as Record<string, unknown>)
			.filter(([, v]) => v !== undefined)
			.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
		return `{${entries.map(([k, v]) => `${JSON.stringify(k)}:${canonical(v)}`).join(',')}}`;
	}
	return JSON.stringify(value ?? null);
}

/** Whether two designs hold the same values (the tab is dirty while they differ). */
export const sameDesign = (a: TableDesign, b: TableDesign) => canonical(a) === canonical(b);

/** What the SQL preview shows: nothing yet, the need for a name, the statements, or why it failed. */
export type PreviewState =
	| { kind: 'waiting' }
	| { kind: 'needs-name' }
	| { kind: 'statements'; statements: string[] }
	| { kind: 'error'; message: string };

/** Whether any statement drops something (the review is danger-styled). */
export const dropsSomething = (statements: readonly string[]) => statements.some((s) => /\bDROP\b/i.test(s));
