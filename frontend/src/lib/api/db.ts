// The database client's commands: saved connections, opening and closing them, the catalogue,
// running statements, paging tables, and the backup and restore jobs with their events.
//
// Typed here until the back end registers it: every command of this file. The generated contract
// lists their names without argument or reply types yet (a name that is not built always rejects
// with "... is not available in this build yet."), so the records below are written by hand from
// the back end's JSON forms, and `dbApi` gives each wrapper its reply; once the commands are
// registered, these records give way to the generated ones.
import { invoke, listen, type UnlistenFn } from '$lib/ipc';
import type {
	EditPreview,
	ImportSpec,
	JobEvent,
	RedisKeyPage,
	RedisKeyPreview,
	RedisReply,
	SecretRef,
	TableDesign
} from '$lib/api/generated/contract';

// A table's design and the statements a change of it runs: the generated records.
export type {
	CheckDef,
	ColumnDef,
	EditPreview,
	ForeignKeyDef,
	IndexColumn,
	IndexDef,
	TableDesign,
	TableOptions,
	TriggerDef
} from '$lib/api/generated/contract';

// The Redis browser's records.
export type {
	RedisKeyEntry,
	RedisKeyPage,
	RedisKeyPreview,
	RedisPreviewValue,
	RedisReply
} from '$lib/api/generated/contract';

export type DbEngine = 'postgres' | 'mysql' | 'mariadb' | 'sqlite' | 'mssql' | 'redis';
export type DbTls = 'prefer' | 'require' | 'disable';

/** How the server is reached: from this device, through a saved SSH session, or a terminal tab's connection. */
export type DbRoute =
	{ kind: 'direct' } | { kind: 'session'; sessionId: string } | { kind: 'live'; connectionId: string };

/** A connection as the page sends it (save, test, connect without saving). */
export interface DbConnection {
	id: string;
	name: string;
	engine: DbEngine;
	host: string;
	port: number;
	username: string;
	/** null: unchanged (with `keepPassword`) or taken from the password manager. */
	password: string | null;
	/** Absent or null: none. */
	passwordRef?: SecretRef | null;
	/** null: the server's default; for Redis the database number. */
	database: string | null;
	filePath: string | null;
	route: DbRoute;
	/** What the route preview showed; never sent back by the back end. */
	routeContext?: string | null;
	tls: DbTls;
	color: string | null;
	readOnly: boolean;
	production: boolean;
	lastUsedAt: number;
}

/** A saved connection as the back end lists it: the password withheld, the route context left out
 * (it only ever goes to the back end), and the approval of its route when it has one. */
export interface DbConnectionView extends DbConnection {
	hasPassword: boolean;
	routeApproval?: string;
}

export interface ServerInfo {
	version: string;
	currentDatabase: string | null;
	currentUser: string | null;
}

/** What connecting learned about the server. */
export interface ConnectResult {
	engine: DbEngine;
	databases: string[];
	defaultDatabase: string;
	server?: ServerInfo;
}

export type ObjectKind = 'table' | 'view' | 'materializedView' | 'function' | 'procedure' | 'sequence' | 'trigger';

export interface DbObject {
	name: string;
	kind: ObjectKind;
	rows: number | null;
	comment: string | null;
}

export type Risk = { kind: 'read' } | { kind: 'session' } | { kind: 'write' } | { kind: 'danger'; reason: string };

/** One statement of a script; `from` and `to` count UTF-16 code units, like the editor's positions. */
export interface AnalyzedStatement {
	sql: string;
	risk: Risk;
	from: number;
	to: number;
}

export interface ResultColumn {
	name: string;
	typeName: string;
}

export interface QueryResult {
	statement: string;
	columns: ResultColumn[];
	rows: (string | null)[][];
	truncated: boolean;
	rowsAffected: number | null;
	elapsedMs: number;
}

export interface StatementError {
	index: number;
	statement: string;
	message: string;
}

export type ExecuteReply =
	| { status: 'confirm'; statements: AnalyzedStatement[] }
	| { status: 'done'; results: QueryResult[]; error: StatementError | null };

export interface SortKey {
	column: string;
	desc: boolean;
}

export interface TableRows {
	result: QueryResult;
	total: number | null;
}

export interface RouteSummary {
	session_id?: string;
	session_name?: string;
	username: string;
	host: string;
	port: number;
	jumps: string[];
	proxy: string | null;
	route_lines: string[];
}

export interface RoutePreview {
	route: RouteSummary;
	context: string;
}

export interface DetectedDatabase {
	engine: DbEngine;
	label: string | null;
	host: string;
	port: number;
}

/** One session connected to the server, as the monitor lists it. */
export interface ServerSession {
	id: string;
	user: string | null;
	database: string | null;
	client: string | null;
	state: string | null;
	seconds: number | null;
	query: string | null;
	/** One of this application's own sessions of the connection. */
	isSelf: boolean;
}

/** The editor's completion material: each table or view of a schema with its column names. */
export type CompletionMap = Record<string, string[]>;
/** One column value of a row edit; null is SQL NULL. */
export interface EditCell {
	column: string;
	value: string | null;
}

/** One pending change of a table grid's row; `key` holds the primary-key cells as loaded. */
export type RowEdit =
	| { kind: 'update'; key: EditCell[]; values: EditCell[] }
	| { kind: 'insert'; values: EditCell[] }
	| { kind: 'delete'; key: EditCell[] };

export type ExportFormat = 'csv' | 'json' | 'sql';

export interface TableRef extends ObjectPlace {
	table: string;
}

/** What an export writes: a whole table, or the rows of one SELECT. */
export type ExportSource = { table: string; query?: never } | { query: string; table?: never };

export interface ObjectPlace {
	id: string;
	database: string;
	schema: string | null;
}

export const dbListConnections = () => invoke('db_list_connections');
export const dbSaveConnection = (connection: DbConnection, keepPassword: boolean) =>
	invoke('db_save_connection', { connection, keepPassword });
export const dbDeleteConnection = (id: string) => invoke('db_delete_connection', { id });
export const dbTestConnection = (connection: DbConnection, keepPassword: boolean) =>
	invoke('db_test_connection', { connection, keepPassword });
export const dbConnect = (id: string, connection: DbConnection | null) => invoke('db_connect', { id, connection });
export const dbDisconnect = (id: string) => invoke('db_disconnect', { id });
export const dbSchemas = (id: string, database: string) => invoke('db_schemas', { id, database });
export const dbObjects = (place: ObjectPlace) => invoke('db_objects', { ...place });
export const dbDefinition = (place: ObjectPlace, name: string, kind: ObjectKind) =>
	invoke('db_definition', { ...place, name, kind });
export const dbAnalyze = (engine: DbEngine, script: string) => invoke('db_analyze', { engine, script });
export const dbExecute = (args: ExecuteArgs) => invoke('db_execute', { ...args });
export const dbCancel = (id: string, database: string, owner: string) => invoke('db_cancel', { id, database, owner });
export const dbCloseSession = (id: string, database: string, owner: string) =>
	invoke('db_close_session', { id, database, owner });
export const dbTableRows = (args: TableRowsArgs) => invoke('db_table_rows', { ...args });
export const dbTableDesign = (place: ObjectPlace, table: string) => invoke('db_table_design', { ...place, table });
export const dbRoutePreview = (sessionId: string) => invoke('db_route_preview', { sessionId });
export const dbDetect = (connectionId: string | null) => invoke('db_detect', { connectionId });
export const dbSessions = (id: string) => invoke('db_sessions', { id });
export const dbKill = (id: string, serverId: number, onlyQuery: boolean) =>
	invoke('db_kill', { id, serverId, onlyQuery });
export const dbCompletion = (place: ObjectPlace) => invoke('db_completion', { ...place });
export const dbServerInfo = (id: string, database: string) => invoke('db_server_info', { id, database });
export const dbPreviewEdits = (ref: TableRef, edits: RowEdit[]) => invoke('db_preview_edits', { ...ref, edits });
export const dbApplyEdits = (ref: TableRef, edits: RowEdit[]) => invoke('db_apply_edits', { ...ref, edits });
export const dbExport = (place: ObjectPlace, source: ExportSource, format: ExportFormat, path: string) =>
	invoke('db_export', {
		...place,
		table: source.table ?? null,
		query: source.query ?? null,
		format,
		path
	});
export const dbCsvPreview = (path: string, delimiter: string) => invoke('db_csv_preview', { path, delimiter });
/** The statements that create `next` (no `old`: a new table) or turn the loaded `old` into it; nothing runs. */
export const dbPreviewDesign = (engine: DbEngine, old: TableDesign | null, next: TableDesign) =>
	invoke('db_preview_design', { engine, old, new: next });
/** Carries the design out on the database's own session and answers the table's design as it now is. */
export const dbApplyDesign = (id: string, database: string, old: TableDesign | null, next: TableDesign) =>
	invoke('db_apply_design', { id, database, old, new: next });
export const dbBackup = (args: BackupArgs) => invoke('db_backup', { ...args });
export const dbRestore = (args: RestoreArgs) => invoke('db_restore', { ...args });
export const dbImportCsv = (args: ImportArgs) => invoke('db_import_csv', { ...args });
export const dbCancelJob = (job: string) => invoke('db_cancel_job', { job });

/** Follows a job's events: progress, then exactly one `done` or `failed`. */
export const listenDbJob = (job: string, handler: (event: JobEvent) => void): Promise<UnlistenFn> =>
	listen(`db-job-${job}`, (event) => handler(event.payload));

/** What a backup writes. */
export interface DumpOptions {
	/** Only these tables; null: every table. */
	tables: string[] | null;
	structure: boolean;
	data: boolean;
	views: boolean;
	routines: boolean;
}

export interface BackupArgs {
	id: string;
	database: string;
	/** PostgreSQL and SQL Server only; null: none. */
	schema: string | null;
	options: DumpOptions;
	/** The file to write; an earlier file of that name stays until the backup is complete. */
	path: string;
}

/** A CSV file into one table: `mapping` names the column of each field position (null: left out). */
export interface ImportArgs {
	id: string;
	database: string;
	schema: string | null;
	table: string;
	spec: ImportSpec;
}

export interface RestoreArgs {
	id: string;
	database: string;
	path: string;
	/** Go on after a failing statement, listing it in the summary. */
	keepGoing: boolean;
}

// The Redis browser: each logical database `db` has its own client connection on the back end.
export const dbRedisDatabases = (id: string) => invoke('db_redis_databases', { id });
/** One SCAN page; pass the returned cursor for the next one ("0": the scan is complete). */
export const dbRedisScan = (id: string, db: number, pattern: string, cursor: string, count: number) =>
	invoke('db_redis_scan', { id, db, pattern, cursor, count });
/** `keyBytes`: the hex digits a listed key that is not UTF-8 carries (they win over `key`). */
export const dbRedisGet = (id: string, db: number, key: string, keyBytes: string | null = null) =>
	invoke('db_redis_get', { id, db, key, keyBytes });
/**
 * A typed `line`, ready `args`, or `argBytes` (each argument's bytes as hex digits, for a key that is
 * not UTF-8); `confirmed` after the user agreed to a "confirm" answer.
 */
export const dbRedisCommand = (id: string, db: number, command: RedisCommandInput, confirmed: boolean) =>
	invoke('db_redis_command', {
		id,
		db,
		line: 'line' in command ? command.line : null,
		args: 'args' in command ? command.args : null,
		argBytes: 'argBytes' in command ? command.argBytes : null,
		confirmed
	});
export const dbRedisInfo = (id: string) => invoke('db_redis_info', { id });
export const dbRedisClients = (id: string) => invoke('db_redis_clients', { id });

/** What db_redis_command sends: a typed line, arguments as text, or arguments as hex digits. */
export type RedisCommandInput = { line: string } | { args: string[] } | { argBytes: string[] };

/** [database number, key count], by number. */
export type RedisDatabaseList = [number, number][];
/** INFO: [section, [[field, value], ...]], in the server's order. */
export type RedisInfoSections = [string, [string, string][]][];

export interface ExecuteArgs {
	id: string;
	database: string;
	owner: string;
	script: string;
	confirmed: boolean;
	/** 1000 from the query tab; null: the back end's default. */
	maxRows: number | null;
	/** The statement time limit in minutes (Settings → Databases), 0 for none; absent: 60. */
	timeLimitMinutes?: number | null;
}

export interface TableRowsArgs {
	id: string;
	database: string;
	schema: string | null;
	table: string;
	offset: number;
	limit: number;
	order: SortKey[];
	filter: string | null;
}

/** The replies the page reads from each command (see the note at the top of this file). */
export interface DbApi {
	dbListConnections(): Promise<DbConnectionView[]>;
	dbSaveConnection(connection: DbConnection, keepPassword: boolean): Promise<DbConnectionView>;
	dbDeleteConnection(id: string): Promise<null>;
	dbTestConnection(connection: DbConnection, keepPassword: boolean): Promise<ServerInfo>;
	dbConnect(id: string, connection: DbConnection | null): Promise<ConnectResult>;
	dbDisconnect(id: string): Promise<null>;
	dbSchemas(id: string, database: string): Promise<string[]>;
	dbObjects(place: ObjectPlace): Promise<DbObject[]>;
	dbDefinition(place: ObjectPlace, name: string, kind: ObjectKind): Promise<string>;
	dbAnalyze(engine: DbEngine, script: string): Promise<AnalyzedStatement[]>;
	dbExecute(args: ExecuteArgs): Promise<ExecuteReply>;
	dbCancel(id: string, database: string, owner: string): Promise<null>;
	dbCloseSession(id: string, database: string, owner: string): Promise<null>;
	dbTableRows(args: TableRowsArgs): Promise<TableRows>;
	dbTableDesign(place: ObjectPlace, table: string): Promise<TableDesign>;
	dbRoutePreview(sessionId: string): Promise<RoutePreview>;
	dbDetect(connectionId: string | null): Promise<DetectedDatabase[]>;
	dbSessions(id: string): Promise<ServerSession[]>;
	dbKill(id: string, serverId: number, onlyQuery: boolean): Promise<null>;
	dbCompletion(place: ObjectPlace): Promise<CompletionMap>;
	dbServerInfo(id: string, database: string): Promise<ServerInfo>;
	dbPreviewEdits(ref: TableRef, edits: RowEdit[]): Promise<string[]>;
	dbApplyEdits(ref: TableRef, edits: RowEdit[]): Promise<QueryResult[]>;
	dbExport(place: ObjectPlace, source: ExportSource, format: ExportFormat, path: string): Promise<number>;
	dbCsvPreview(path: string, delimiter: string): Promise<string[][]>;
	dbPreviewDesign(engine: DbEngine, old: TableDesign | null, next: TableDesign): Promise<EditPreview>;
	dbApplyDesign(id: string, database: string, old: TableDesign | null, next: TableDesign): Promise<TableDesign>;
	/** Each answers the job id at once; the job reports on "db-job-<id>". */
	dbBackup(args: BackupArgs): Promise<string>;
	dbRestore(args: RestoreArgs): Promise<string>;
	dbImportCsv(args: ImportArgs): Promise<string>;
	dbCancelJob(job: string): Promise<null>;
	dbRedisDatabases(id: string): Promise<RedisDatabaseList>;
	dbRedisScan(id: string, db: number, pattern: string, cursor: string, count: number): Promise<RedisKeyPage>;
	dbRedisGet(id: string, db: number, key: string, keyBytes?: string | null): Promise<RedisKeyPreview>;
	dbRedisCommand(id: string, db: number, command: RedisCommandInput, confirmed: boolean): Promise<RedisReply>;
	dbRedisInfo(id: string): Promise<RedisInfoSections>;
	dbRedisClients(id: string): Promise<Record<string, string>[]>;
}

/**
 * The wrappers with the replies above. While a command is not built its contract reply is `never`
 * (it always rejects), which fits any reply; once the generated contract types it, a reply that
 * differs from the one written here stops the build at this line.
 */
export const dbApi: DbApi = {
	dbListConnections,
	dbSaveConnection,
	dbDeleteConnection,
	dbTestConnection,
	dbConnect,
	dbDisconnect,
	dbSchemas,
	dbObjects,
	dbDefinition,
	dbAnalyze,
	dbExecute,
	dbCancel,
	dbCloseSession,
	dbTableRows,
	dbTableDesign,
	dbRoutePreview,
	dbDetect,
	dbSessions,
	dbKill,
	dbCompletion,
	dbServerInfo,
	dbPreviewEdits,
	dbApplyEdits,
	dbExport,
	dbCsvPreview,
	dbPreviewDesign,
	dbApplyDesign,
	dbBackup,
	dbRestore,
	dbImportCsv,
	dbCancelJob,
	dbRedisDatabases,
	dbRedisScan,
	dbRedisGet,
	dbRedisCommand,
	dbRedisInfo,
	dbRedisClients
};
