// SQL texts the client writes itself: quoted names, the statement to run under the cursor, the
// Explain form, the statements that change the catalogue, and the questions the AI actions ask.
import type { AnalyzedStatement, DbEngine } from '$lib/api/db';

/** One name quoted for the engine: back quotes for MySQL/MariaDB, brackets for SQL Server, else double quotes. */
export function quoteName(engine: DbEngine, name: string): string {
	if (engine === 'mysql' || engine === 'mariadb') return '`' + name.replaceAll('`', '``') + '`';
	if (engine === 'mssql') return '[' + name.replaceAll(']', ']]') + ']';
	return '"' + name.replaceAll('"', '""') + '"';
}

/** The quoted name, schema-qualified when a schema applies. */
export function qualifiedName(engine: DbEngine, schema: string | null, name: string): string {
	const quoted = quoteName(engine, name);
	return schema ? `${quoteName(engine, schema)}.${quoted}` : quoted;
}

/** "SELECT * FROM <name>;" and a line feed, for "Query this…" on tables and views. */
export function selectAllOf(engine: DbEngine, schema: string | null, name: string): string {
	return `SELECT * FROM ${qualifiedName(engine, schema, name)};\n`;
}

/**
 * The statement to run: the selection when it is not blank; else the statement holding the
 * cursor, else the last one ending before it, else the first. Positions are UTF-16 offsets.
 */
export function statementToRun(
	selection: string,
	cursor: number,
	statements: readonly Pick<AnalyzedStatement, 'sql' | 'from' | 'to'>[]
): string | null {
	if (selection.trim() !== '') return selection;
	if (statements.length === 0) return null;
	const holding = statements.find((s) => cursor >= s.from && cursor <= s.to);
	if (holding) return holding.sql;
	const before = statements.filter((s) => s.to <= cursor);
	return (before.length ? before[before.length - 1] : statements[0]).sql;
}

/** The Explain form of a statement: the engine's prefix, without a trailing ";". */
export function explainOf(engine: DbEngine, sql: string): string {
	const body = sql.trim().replace(/;\s*$/, '').trimEnd();
	return (engine === 'sqlite' ? 'EXPLAIN QUERY PLAN ' : 'EXPLAIN ') + body;
}

/** Whether a statement changes the catalogue (CREATE, DROP, ALTER, RENAME), so cached lists go stale. */
export function changesCatalogue(sql: string): boolean {
	return /^\s*(create|drop|alter|rename)\b/i.test(sql);
}

/** On production, a dangerous statement needs the connection's name typed before it runs. */
export function needsTypedName(production: boolean, statements: readonly Pick<AnalyzedStatement, 'risk'>[]): boolean {
	return production && statements.some((s) => s.risk.kind === 'danger');
}

/** The statements of the confirmation as copied: each trimmed, with one ";", one per line. */
export function statementsText(statements: readonly Pick<AnalyzedStatement, 'sql'>[]): string {
	return statements.map((s) => s.sql.trim().replace(/[;\s]+$/, '') + ';').join('\n');
}

const KIND_WORDS: Record<string, string> = { materializedView: 'MATERIALIZED VIEW' };

/**
 * "DROP <kind> <name>": functions and procedures by their schema-qualified plain name, other
 * objects by the quoted one.
 */
export function dropStatement(engine: DbEngine, kind: string, schema: string | null, name: string): string {
	const word = KIND_WORDS[kind] ?? kind.toUpperCase();
	const target =
		kind === 'function' || kind === 'procedure'
			? schema
				? `${schema}.${name}`
				: name
			: qualifiedName(engine, schema, name);
	return `DROP ${word} ${target}`;
}

export function truncateStatement(engine: DbEngine, schema: string | null, name: string): string {
	return `TRUNCATE TABLE ${qualifiedName(engine, schema, name)}`;
}

/** What the query tab's AI actions ask the assistant about a statement. */
export type AiQuestion = 'explain' | 'optimise';

/** The message an AI action sends: the question naming the engine, a blank line, then the SQL. */
export function aiQuestionOf(question: AiQuestion, engineName: string, sql: string): string {
	const ask =
		question === 'explain'
			? `Explain what this ${engineName} SQL does, step by step, and point out anything risky:`
			: `Suggest how to make this ${engineName} query faster. Mention indexes that would help and show the rewritten SQL:`;
	return `${ask}\n\n${sql}`;
}
