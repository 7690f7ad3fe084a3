// The database client's commands: saved connections, opening and closing them, the catalogue,
// running statements, paging tables, and the backup and restore jobs with their events.
//
// Typed here until the back end registers it: every command of this file. The generated contract
// lists their names without argument or reply types yet (a name that is not built always rejects
// with "... is not available in this build yet."), so the records below are written by hand from
// the back end's JSON forms, and `dbApi` gives each wrapper its reply; once the commands are
// registered, these records give way to the generated ones.
import { invoke, listen, type UnlistenFn } from '$lib/ipc';
import type { JobEvent, SecretRef } from '$lib/api/generated/contract';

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

/** The part of a table's design this page reads: the key columns. */
export interface TableDesignKey {
	columns: { name: string }[];
	primaryKey: string[];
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
export const dbBackup = (args: BackupArgs) => invoke('db_backup', { ...args });
export const dbRestore = (args: RestoreArgs) => invoke('db_restore', { ...args });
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

export interface RestoreArgs {
	id: string;
	database: string;
	path: string;
	/** Go on after a failing statement, listing it in the summary. */
	keepGoing: boolean;
}

export interface ExecuteArgs {
	id: string;
	database: string;
	owner: string;
	script: string;
	confirmed: boolean;
	/** 1000 from the query tab; null: the back end's default. */
	maxRows: number | null;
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
	dbTableDesign(place: ObjectPlace, table: string): Promise<TableDesignKey>;
	dbRoutePreview(sessionId: string): Promise<RoutePreview>;
	dbDetect(connectionId: string | null): Promise<DetectedDatabase[]>;
	/** Each answers the job id at once; the job reports on "db-job-<id>". */
	dbBackup(args: BackupArgs): Promise<string>;
	dbRestore(args: RestoreArgs): Promise<string>;
	dbCancelJob(job: string): Promise<null>;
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
	dbBackup,
	dbRestore,
	dbCancelJob
};
