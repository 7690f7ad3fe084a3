// The database commands built so far: the saved connections (list, save, delete, test), the route
// preview of a saved SSH session, the analysis of a script, opening and closing a connection and
// its sessions, and running and stopping statements. Every one refuses while the Databases switch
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
#include "db/connection.hpp"
#include "db/dump/options.hpp"
#include "db/replies.hpp"
#include "db/script_analysis.hpp"
#include "dispatch/call.hpp"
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
};
BOOST_DESCRIBE_STRUCT(ExecuteArgs, (), (id, database, owner, script, confirmed, maxRows))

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
Task<db::ExecuteReply> db_execute(state::AppState& state, ExecuteArgs& args);

// The catalogue of an open connection, on the "__meta__" session of the database concerned: the
// databases (on the connection's default database), the schemas of one database, the objects of
// one schema, one object's definition text, and one page of a table.
Task<std::vector<std::string>> db_databases(state::AppState& state, ConnectionIdArgs& args);
Task<std::vector<std::string>> db_schemas(state::AppState& state, db::SchemasArgs& args);
Task<std::vector<db::DbObject>> db_objects(state::AppState& state, db::ObjectsArgs& args);
Task<std::string> db_definition(state::AppState& state, db::DefinitionArgs& args);
Task<db::TableRowsReply> db_table_rows(state::AppState& state, db::TableRowsArgs& args);
// Stops the statement running on the owner's session with the server's own cancel, sent on the
// "__control__" session.
Task<void> db_cancel(state::AppState& state, SessionArgs& args);

// Background jobs: each answers its job id at once and reports on "db-job-<id>". A backup writes
// a new file beside `path` that replaces it only when complete; a restore refuses a read-only
// connection and a file it cannot read before any job exists. A cancel raises the job's stop flag
// (an unknown or ended job is no error).
Task<std::string> db_backup(dispatch::FrontendCall& call, state::AppState& state, BackupArgs& args);
Task<std::string> db_restore(dispatch::FrontendCall& call, state::AppState& state, RestoreArgs& args);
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
struct record_traits<ipc::db_cmd::BackupArgs> {
    static constexpr std::string_view name = "DbBackupArgs";
};
template <>
struct record_traits<ipc::db_cmd::RestoreArgs> {
    static constexpr std::string_view name = "DbRestoreArgs";
};
template <>
struct record_traits<ipc::db_cmd::CancelJobArgs> {
    static constexpr std::string_view name = "DbCancelJobArgs";
};
template <>
struct record_traits<ipc::db_cmd::AnalyzeArgs> {
    static constexpr std::string_view name = "DbAnalyzeArgs";
};
}  // namespace quorv::records
