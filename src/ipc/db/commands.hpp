// The database commands built so far: the saved connections (list, save, delete, test), the route
// preview of a saved SSH session, the analysis of a script, opening and closing a connection and
// its sessions, running and stopping statements, the catalogue, the server monitor, the editor's
// completion and the server's facts. Every one refuses while the Databases switch
// is off; sentences of the steps below are answered unchanged. The other database names of the
// catalogue answer that they are not available yet.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/catalog/commands.hpp"
#include "db/catalog/records.hpp"
#include "db/catalog/table_rows.hpp"
#include "db/completion/completion.hpp"
#include "db/connection.hpp"
#include "db/csv/import.hpp"
#include "db/design/model.hpp"
#include "db/design_load/command.hpp"
#include "db/dump/options.hpp"
#include "db/edit/row_edit.hpp"
#include "db/export/export.hpp"
#include "db/replies.hpp"
#include "db/script_analysis.hpp"
#include "dispatch/call.hpp"
#include "dispatch/json_of.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::db_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::db_commands";

struct ConnectionArgs {
    db::DbConnection connection;
    bool keepPassword = false;
};
BOOST_DESCRIBE_STRUCT(ConnectionArgs, (), (connection, keepPassword))

struct ConnectionIdArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(ConnectionIdArgs, (), (id))

struct RoutePreviewArgs {
    std::string sessionId;
};
BOOST_DESCRIBE_STRUCT(RoutePreviewArgs, (), (sessionId))

struct AnalyzeArgs {
    db::Engine engine = db::Engine::postgres;
    std::string script;
};
BOOST_DESCRIBE_STRUCT(AnalyzeArgs, (), (engine, script))

// The saved connection `id` (or, with `connection`, that record under the id `id`).
struct ConnectArgs {
    std::string id;
    std::optional<db::DbConnection> connection;
};
BOOST_DESCRIBE_STRUCT(ConnectArgs, (), (id, connection))

// One owner's session in one database of the open connection `id`.
struct SessionArgs {
    std::string id;
    std::string database;
    std::string owner;
};
BOOST_DESCRIBE_STRUCT(SessionArgs, (), (id, database, owner))

struct ExecuteArgs {
    std::string id;
    std::string database;
    std::string owner;
    std::string script;
    bool confirmed = false;
    // Rows kept per result set; 1000 when absent or null.
    std::optional<std::uint64_t> maxRows;
    // The statement time limit in minutes (Settings → Databases); 60 when absent or null, 0 for
    // none, at most a week.
    std::optional<std::uint64_t> timeLimitMinutes;
};
BOOST_DESCRIBE_STRUCT(ExecuteArgs, (), (id, database, owner, script, confirmed, maxRows, timeLimitMinutes))

// Stops a server session of the open connection `id`: its running statement only, or the whole
// session.
struct KillArgs {
    std::string id;
    std::int64_t serverId = 0;
    bool onlyQuery = false;
};
BOOST_DESCRIBE_STRUCT(KillArgs, (), (id, serverId, onlyQuery))

// The completion material of one schema (absent or null: the database's name) of `database`.
struct CompletionArgs {
    std::string id;
    std::string database;
    std::optional<std::string> schema;
};
BOOST_DESCRIBE_STRUCT(CompletionArgs, (), (id, database, schema))

struct ServerInfoArgs {
    std::string id;
    std::string database;
};
BOOST_DESCRIBE_STRUCT(ServerInfoArgs, (), (id, database))

// A backup of one database (PostgreSQL and SQL Server: of one schema) of the open connection `id`
// into the file `path`.
struct BackupArgs {
    std::string id;
    std::string database;
    std::optional<std::string> schema;
    db::DumpOptions options;
    std::string path;
};
BOOST_DESCRIBE_STRUCT(BackupArgs, (), (id, database, schema, options, path))

// Running the SQL file `path` against one database of the open connection `id`.
struct RestoreArgs {
    std::string id;
    std::string database;
    std::string path;
    bool keepGoing = false;
};
BOOST_DESCRIBE_STRUCT(RestoreArgs, (), (id, database, path, keepGoing))

// Importing the CSV file of `spec` into `table` of one database of the open connection `id`.
struct ImportArgs {
    std::string id;
    std::string database;
    std::optional<std::string> schema;
    std::string table;
    db::ImportSpec spec;
};
BOOST_DESCRIBE_STRUCT(ImportArgs, (), (id, database, schema, table, spec))

struct CancelJobArgs {
    std::string job;
};
BOOST_DESCRIBE_STRUCT(CancelJobArgs, (), (job))

Task<std::vector<db::DbConnectionView>> db_list_connections(state::AppState& state);
Task<db::DbConnectionView> db_save_connection(state::AppState& state, ConnectionArgs& args);
Task<void> db_delete_connection(state::AppState& state, ConnectionIdArgs& args);
Task<db::RoutePreview> db_route_preview(state::AppState& state, RoutePreviewArgs& args);
Task<db::ServerInfo> db_test_connection(state::AppState& state, ConnectionArgs& args);
Result<std::vector<db::AnalyzedStatement>> db_analyze(state::AppState& state, AnalyzeArgs& args);

// Opens the connection, learns the server's facts, registers it under `id` (closing the one it
// replaces) and answers the facts.
Task<db::DetectResult> db_connect(state::AppState& state, ConnectArgs& args);
// Takes the open connection out and closes it, waiting for statements that still run on it.
Task<void> db_disconnect(state::AppState& state, ConnectionIdArgs& args);
Task<void> db_close_session(state::AppState& state, SessionArgs& args);
// Runs a script on the owner's session, statement by statement, or first answers the statements
// that need confirmation.
Task<dispatch::JsonOf<db::ExecuteReply>> db_execute(state::AppState& state, ExecuteArgs& args);

// The catalogue of an open connection, on the "__meta__" session of the database concerned: the
// databases (on the connection's default database), the schemas of one database, the objects of
// one schema, one object's definition text, and one page of a table.
Task<std::vector<std::string>> db_databases(state::AppState& state, ConnectionIdArgs& args);
Task<std::vector<std::string>> db_schemas(state::AppState& state, db::SchemasArgs& args);
Task<std::vector<db::DbObject>> db_objects(state::AppState& state, db::ObjectsArgs& args);
Task<std::string> db_definition(state::AppState& state, db::DefinitionArgs& args);
Task<db::TableRowsReply> db_table_rows(state::AppState& state, db::TableRowsArgs& args);
// The present design of one table, loaded on the "__meta__" session of its database.
Task<db::TableDesign> db_table_design(state::AppState& state, db::TableDesignArgs& args);
// Stops the statement running on the owner's session with the server's own cancel, sent on the
// "__control__" session.
Task<void> db_cancel(state::AppState& state, SessionArgs& args);

// The server monitor, on the connection's "__monitor__" session of its default database: the
// server's sessions (this application's own marked), and stopping one. Stopping makes no
// read-only or production check.
Task<std::vector<db::ServerSession>> db_sessions(state::AppState& state, ConnectionIdArgs& args);
Task<void> db_kill(state::AppState& state, KillArgs& args);
// The SQL editor's completion material and the server's facts, on the "__meta__" session of
// `database`.
Task<db::CompletionMap> db_completion(state::AppState& state, CompletionArgs& args);
Task<db::ServerInfo> db_server_info(state::AppState& state, ServerInfoArgs& args);

// The row edits of one table of the open connection `id`, in the database `database`.
struct EditsArgs {
    std::string id;
    std::string database;
    std::optional<std::string> schema;
    std::string table;
    std::vector<db::RowEdit> edits;
};
BOOST_DESCRIBE_STRUCT(EditsArgs, (), (id, database, schema, table, edits))

// The rows of `table` (when given) or of the one SELECT `query`, written to `path`.
struct ExportArgs {
    std::string id;
    std::string database;
    std::optional<std::string> schema;
    std::optional<std::string> table;
    std::optional<std::string> query;
    db::ExportFormat format = db::ExportFormat::csv;
    std::string path;
};
BOOST_DESCRIBE_STRUCT(ExportArgs, (), (id, database, schema, table, query, format, path))

struct CsvPreviewArgs {
    std::string path;
    // Exactly one character.
    std::string delimiter;
};
BOOST_DESCRIBE_STRUCT(CsvPreviewArgs, (), (path, delimiter))

// The statements the edits would run (one per edit, in edit order, literals as a MySQL session
// reads them by default); nothing is sent to the server.
Task<std::vector<std::string>> db_preview_edits(state::AppState& state, EditsArgs& args);
// Runs the edits in one transaction on the "__meta__" session; a failing statement or an update or
// delete that matches no row rolls them all back. Refused on a read-only connection.
Task<std::vector<db::QueryResult>> db_apply_edits(state::AppState& state, EditsArgs& args);
// Writes the rows to the file on the "__export__" session and answers how many were written.
Task<std::uint64_t> db_export(state::AppState& state, ExportArgs& args);
// The first 20 records of the CSV file, read on the blocking pool no further than they go.
Task<std::vector<std::vector<std::string>>> db_csv_preview(state::AppState& state, CsvPreviewArgs& args);

// Background jobs: each answers its job id at once and reports on "db-job-<id>". A backup writes
// a new file beside `path` that replaces it only when complete; a restore refuses a read-only
// connection and a file it cannot read before any job exists. A cancel raises the job's stop flag
// (an unknown or ended job is no error).
Task<std::string> db_backup(dispatch::FrontendCall& call, state::AppState& state, BackupArgs& args);
Task<std::string> db_restore(dispatch::FrontendCall& call, state::AppState& state, RestoreArgs& args);
// The file is read and parsed and the columns mapped before the job exists: those failures reject
// the call. The rows then go in batches inside one transaction on the "__import__" session.
Task<std::string> db_import_csv(dispatch::FrontendCall& call, state::AppState& state, ImportArgs& args);
Task<void> db_cancel_job(state::AppState& state, CancelJobArgs& args);

}  // namespace quorv::ipc::db_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::db_cmd::ConnectionArgs> {
    static constexpr std::string_view name = "DbConnectionArgs";
};
template <>
struct record_traits<ipc::db_cmd::ConnectionIdArgs> {
    static constexpr std::string_view name = "DbConnectionIdArgs";
};
template <>
struct record_traits<ipc::db_cmd::RoutePreviewArgs> {
    static constexpr std::string_view name = "DbRoutePreviewArgs";
};
template <>
struct record_traits<ipc::db_cmd::ConnectArgs> {
    static constexpr std::string_view name = "DbConnectArgs";
};
template <>
struct record_traits<ipc::db_cmd::SessionArgs> {
    static constexpr std::string_view name = "DbSessionArgs";
};
template <>
struct record_traits<ipc::db_cmd::ExecuteArgs> {
    static constexpr std::string_view name = "DbExecuteArgs";
};
template <>
struct record_traits<db::DetectResult> {
    static constexpr std::string_view name = "DetectResult";
};
template <>
struct record_traits<ipc::db_cmd::KillArgs> {
    static constexpr std::string_view name = "DbKillArgs";
};
template <>
struct record_traits<ipc::db_cmd::CompletionArgs> {
    static constexpr std::string_view name = "DbCompletionArgs";
};
template <>
struct record_traits<ipc::db_cmd::ServerInfoArgs> {
    static constexpr std::string_view name = "DbServerInfoArgs";
};
template <>
struct record_traits<ipc::db_cmd::BackupArgs> {
    static constexpr std::string_view name = "DbBackupArgs";
};
template <>
struct record_traits<ipc::db_cmd::RestoreArgs> {
    static constexpr std::string_view name = "DbRestoreArgs";
};
template <>
struct record_traits<ipc::db_cmd::ImportArgs> {
    static constexpr std::string_view name = "DbImportArgs";
};
template <>
struct record_traits<ipc::db_cmd::CancelJobArgs> {
    static constexpr std::string_view name = "DbCancelJobArgs";
};
template <>
struct record_traits<ipc::db_cmd::AnalyzeArgs> {
    static constexpr std::string_view name = "DbAnalyzeArgs";
};
template <>
struct record_traits<ipc::db_cmd::EditsArgs> {
    static constexpr std::string_view name = "DbEditsArgs";
};
template <>
struct record_traits<ipc::db_cmd::ExportArgs> {
    static constexpr std::string_view name = "DbExportArgs";
};
template <>
struct record_traits<ipc::db_cmd::CsvPreviewArgs> {
    static constexpr std::string_view name = "DbCsvPreviewArgs";
};
}  // namespace quorv::records
