// The database client's commands: saved connections, opening and closing them, the catalogue,
// running statements, paging tables, and the backup and restore jobs with their events.
//
// Every record here is the generated contract's: the functions below only spread the page's
// positional values into each command's argument record (generated/commands.ts), and each answers
// the command's own reply.
import { listen, type ArgsOf, type ReplyOf, type UnlistenFn } from '$lib/ipc';
import * as commands from '$lib/api/generated/commands';
import type { DbEngine, JobEvent, TableDesign } from '$lib/api/generated/contract';

// The connections, the catalogue, the results and a table's design: the generated records.
export type {
	AnalyzedStatement,
	CheckDef,
	ColumnDef,
	DbConnection,
	DbConnectionView,
	DbEngine,
	DbObject,
	DetectedDatabase,
	DumpOptions,
	EditPreview,
	ExecuteReply,
	ExportFormat,
	ForeignKeyDef,
	IndexColumn,
	IndexDef,
	ObjectKind,
	QueryResult,
	ResultColumn,
	Risk,
	RouteSummary,
	RoutePreview,
	RowEdit,
	ServerInfo,
	ServerSession,
	SortKey,
	StatementError,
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

/** How a connection talks TLS, and how the server is reached: the generated records' members. */
export type { TlsMode as DbTls, Route as DbRoute, Cell as EditCell } from '$lib/api/generated/contract';

/** What connecting learned about the server. */
export type ConnectResult = ReplyOf<'db_connect'>;
/** One page of a table's rows and the table's row count when known. */
export type TableRows = ReplyOf<'db_table_rows'>;
/** The editor's completion material: each table or view of a schema with its column names. */
export type CompletionMap = ReplyOf<'db_completion'>;
/** [database number, key count], by number. */
export type RedisDatabaseList = ReplyOf<'db_redis_databases'>;
/** INFO: [section, [[field, value], ...]], in the server's order. */
export type RedisInfoSections = ReplyOf<'db_redis_info'>;

/** A database of a connection, and the schema of it the call is about (null: none). */
/** What a query tab's run sends (db_execute). */
export type ExecuteArgs = ArgsOf<'db_execute'>;

export type ObjectPlace = Pick<ArgsOf<'db_objects'>, 'id' | 'database'> & { schema: string | null };
export type TableRef = ObjectPlace & { table: string };

/** One of the members `K` of the record `T`, given, and none of the others. */
type OneOf<T, K extends keyof T, All extends keyof T = K> = K extends keyof T
	? { [M in K]-?: NonNullable<T[M]> } & { [M in Exclude<All, K>]?: never }
	: never;

/** What an export writes: a whole table, or the rows of one SELECT. */
export type ExportSource = OneOf<ArgsOf<'db_export'>, 'table' | 'query'>;

/** What db_redis_command sends: a typed line, arguments as text, or arguments as hex digits. */
export type RedisCommandInput = OneOf<ArgsOf<'db_redis_command'>, 'line' | 'args' | 'argBytes'>;

type Connection = ArgsOf<'db_save_connection'>['connection'];

export const dbListConnections = commands.dbListConnections;
export const dbSaveConnection = (connection: Connection, keepPassword: boolean) =>
	commands.dbSaveConnection({ connection, keepPassword });
export const dbDeleteConnection = (id: string) => commands.dbDeleteConnection({ id });
export const dbTestConnection = (connection: Connection, keepPassword: boolean) =>
	commands.dbTestConnection({ connection, keepPassword });
export const dbConnect = (id: string, connection: Connection | null) => commands.dbConnect({ id, connection });
export const dbDisconnect = (id: string) => commands.dbDisconnect({ id });
export const dbSchemas = (id: string, database: string) => commands.dbSchemas({ id, database });
export const dbObjects = (place: ObjectPlace) => commands.dbObjects({ ...place });
export const dbDefinition = (place: ObjectPlace, name: string, kind: ArgsOf<'db_definition'>['kind']) =>
	commands.dbDefinition({ ...place, name, kind });
export const dbAnalyze = (engine: DbEngine, script: string) => commands.dbAnalyze({ engine, script });
export const dbExecute = commands.dbExecute;
export const dbCancel = (id: string, database: string, owner: string) => commands.dbCancel({ id, database, owner });
export const dbCloseSession = (id: string, database: string, owner: string) =>
	commands.dbCloseSession({ id, database, owner });
export const dbTableRows = commands.dbTableRows;
export const dbTableDesign = (place: ObjectPlace, table: string) => commands.dbTableDesign({ ...place, table });
export const dbRoutePreview = (sessionId: string) => commands.dbRoutePreview({ sessionId });
export const dbDetect = (connectionId: string | null) => commands.dbDetect({ connectionId });
export const dbSessions = (id: string) => commands.dbSessions({ id });
export const dbKill = (id: string, serverId: number, onlyQuery: boolean) =>
	commands.dbKill({ id, serverId, onlyQuery });
export const dbCompletion = (place: ObjectPlace) => commands.dbCompletion({ ...place });
export const dbServerInfo = (id: string, database: string) => commands.dbServerInfo({ id, database });
export const dbPreviewEdits = (ref: TableRef, edits: ArgsOf<'db_preview_edits'>['edits']) =>
	commands.dbPreviewEdits({ ...ref, edits });
export const dbApplyEdits = (ref: TableRef, edits: ArgsOf<'db_apply_edits'>['edits']) =>
	commands.dbApplyEdits({ ...ref, edits });
export const dbExport = (
	place: ObjectPlace,
	source: ExportSource,
	format: ArgsOf<'db_export'>['format'],
	path: string
) =>
	commands.dbExport({
		...place,
		table: source.table ?? null,
		query: source.query ?? null,
		format,
		path
	});
export const dbCsvPreview = (path: string, delimiter: string) => commands.dbCsvPreview({ path, delimiter });
/** The statements that create `next` (no `old`: a new table) or turn the loaded `old` into it; nothing runs. */
export const dbPreviewDesign = (engine: DbEngine, old: TableDesign | null, next: TableDesign) =>
	commands.dbPreviewDesign({ engine, old, new: next });
/** Carries the design out on the database's own session and answers the table's design as it now is. */
export const dbApplyDesign = (id: string, database: string, old: TableDesign | null, next: TableDesign) =>
	commands.dbApplyDesign({ id, database, old, new: next });
/** Each answers the job id at once; the job reports on "db-job-<id>". */
export const dbBackup = commands.dbBackup;
export const dbRestore = commands.dbRestore;
export const dbImportCsv = commands.dbImportCsv;
export const dbCancelJob = (job: string) => commands.dbCancelJob({ job });

/** Follows a job's events: progress, then exactly one `done` or `failed`. */
export const listenDbJob = (job: string, handler: (event: JobEvent) => void): Promise<UnlistenFn> =>
	listen(`db-job-${job}`, (event) => handler(event.payload));

// The Redis browser: each logical database `db` has its own client connection on the back end.
export const dbRedisDatabases = (id: string) => commands.dbRedisDatabases({ id });
/** One SCAN page; pass the returned cursor for the next one ("0": the scan is complete). */
export const dbRedisScan = (id: string, db: number, pattern: string, cursor: string, count: number) =>
	commands.dbRedisScan({ id, db, pattern, cursor, count });
/** `keyBytes`: the hex digits a listed key that is not UTF-8 carries (they win over `key`). */
export const dbRedisGet = (id: string, db: number, key: string, keyBytes: string | null = null) =>
	commands.dbRedisGet({ id, db, key, keyBytes });
/**
 * A typed `line`, ready `args`, or `argBytes` (each argument's bytes as hex digits, for a key that is
 * not UTF-8); `confirmed` after the user agreed to a "confirm" answer.
 */
export const dbRedisCommand = (id: string, db: number, command: RedisCommandInput, confirmed: boolean) =>
	commands.dbRedisCommand({
		id,
		db,
		line: 'line' in command ? command.line : null,
		args: 'args' in command ? command.args : null,
		argBytes: 'argBytes' in command ? command.argBytes : null,
		confirmed
	});
export const dbRedisInfo = (id: string) => commands.dbRedisInfo({ id });
export const dbRedisClients = (id: string) => commands.dbRedisClients({ id });

/** Every wrapper above under one name, for the screens that take them as `db.<wrapper>`. */
export const dbApi = {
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
