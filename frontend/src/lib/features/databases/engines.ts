// The engines the database client knows: names, badge colours, default ports and users, the SQL
// dialect of the editor, and the rule that carries port and user over when the engine changes.
import type { DbEngine } from '$lib/api/db';

export type Dialect = 'PostgreSQL' | 'MySQL' | 'MariaSQL' | 'SQLite' | 'MSSQL' | 'none';

export interface EngineInfo {
	id: DbEngine;
	name: string;
	short: string;
	color: string;
	port: number;
	dialect: Dialect;
	user: string;
}

export const ENGINES: readonly EngineInfo[] = [
	{
		id: 'postgres',
		name: 'PostgreSQL',
		short: 'PG',
		color: '#336791',
		port: 5432,
		dialect: 'PostgreSQL',
		user: 'postgres'
	},
	{ id: 'mysql', name: 'MySQL', short: 'My', color: '#00758f', port: 3306, dialect: 'MySQL', user: 'root' },
	{ id: 'mariadb', name: 'MariaDB', short: 'Ma', color: '#c0765a', port: 3306, dialect: 'MariaSQL', user: 'root' },
	{ id: 'sqlite', name: 'SQLite', short: 'SL', color: '#4c8bbf', port: 0, dialect: 'SQLite', user: '' },
	{ id: 'mssql', name: 'SQL Server', short: 'MS', color: '#a91d22', port: 1433, dialect: 'MSSQL', user: 'sa' },
	{ id: 'redis', name: 'Redis', short: 'Rd', color: '#d82c20', port: 6379, dialect: 'none', user: '' }
];

/** The engine's row; an unknown id is read as the first one. */
export function engineInfo(id: string): EngineInfo {
	return ENGINES.find((engine) => engine.id === id) ?? ENGINES[0];
}

/** Engines whose databases hold schemas (the tree shows a schema level). */
export function hasSchemas(id: DbEngine): boolean {
	return id === 'postgres' || id === 'mssql';
}

/** The badge's font size for a badge of `size` px. */
export function badgeFontSize(size: number): number {
	return Math.round(size * 0.46);
}

export interface EndpointFields {
	engine: DbEngine;
	port: number;
	username: string;
}

/**
 * The fields after switching to `next`: port and user take the new engine's defaults only where
 * they still hold the old engine's; anything the user typed stays.
 */
export function switchEngine<T extends EndpointFields>(fields: T, next: DbEngine): T {
	const before = engineInfo(fields.engine);
	const after = engineInfo(next);
	return {
		...fields,
		engine: after.id,
		port: fields.port === before.port ? after.port : fields.port,
		username: fields.username === before.user ? after.user : fields.username
	};
}

export const SYSTEM_DATABASES = new Set([
	'information_schema',
	'performance_schema',
	'mysql',
	'sys',
	'master',
	'model',
	'msdb',
	'tempdb',
	'postgres'
]);

/** A database shown as a system one (unless it is the connection's default). */
export function isSystemDatabase(name: string, defaultDatabase: string): boolean {
	return name !== defaultDatabase && SYSTEM_DATABASES.has(name);
}

/**
 * The column types the table designer offers for an engine, first the one a new column takes;
 * `sized` types take a length, `scaled` ones also decimals. Redis has no tables and no types.
 */
export interface EngineTypes {
	types: readonly string[];
	sized: readonly string[];
	scaled: readonly string[];
}

const MYSQL_TYPES: EngineTypes = {
	types: [
		'int',
		'bigint',
		'smallint',
		'tinyint',
		'mediumint',
		'decimal',
		'float',
		'double',
		'bit',
		'varchar',
		'char',
		'text',
		'mediumtext',
		'longtext',
		'binary',
		'varbinary',
		'blob',
		'longblob',
		'date',
		'datetime',
		'timestamp',
		'time',
		'year',
		'json',
		'enum',
		'set'
	],
	sized: [
		'varchar',
		'char',
		'binary',
		'varbinary',
		'decimal',
		'float',
		'double',
		'bit',
		'datetime',
		'timestamp',
		'time'
	],
	scaled: ['decimal', 'float', 'double']
};

export const ENGINE_TYPES: Record<DbEngine, EngineTypes> = {
	postgres: {
		types: [
			'integer',
			'bigint',
			'smallint',
			'serial',
			'bigserial',
			'numeric',
			'real',
			'double precision',
			'boolean',
			'text',
			'varchar',
			'char',
			'bytea',
			'date',
			'time',
			'timestamp',
			'timestamptz',
			'interval',
			'uuid',
			'json',
			'jsonb',
			'bit',
			'varbit',
			'inet',
			'cidr'
		],
		sized: ['varchar', 'char', 'bit', 'varbit', 'numeric'],
		scaled: ['numeric']
	},
	mysql: MYSQL_TYPES,
	mariadb: MYSQL_TYPES,
	sqlite: {
		types: ['integer', 'text', 'real', 'blob', 'numeric', 'varchar'],
		sized: ['varchar', 'numeric'],
		scaled: []
	},
	mssql: {
		types: [
			'int',
			'bigint',
			'smallint',
			'tinyint',
			'bit',
			'decimal',
			'numeric',
			'float',
			'real',
			'money',
			'varchar',
			'nvarchar',
			'char',
			'nchar',
			'text',
			'ntext',
			'varbinary',
			'binary',
			'date',
			'time',
			'datetime',
			'datetime2',
			'datetimeoffset',
			'uniqueidentifier',
			'xml'
		],
		sized: ['varchar', 'nvarchar', 'char', 'nchar', 'varbinary', 'binary', 'decimal', 'numeric'],
		scaled: ['decimal', 'numeric']
	},
	redis: { types: [], sized: [], scaled: [] }
};
