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
