// The server monitor (db_sessions, db_kill) on the "__monitor__" session of the connection's
// default database, and the editor's completion material (db_completion) and the server's facts
// (db_server_info) on the "__meta__" session of the database named.
#include <memory>
#include <string>
#include <utility>

#include "db/catalog/catalog.hpp"
#include "db/completion/completion.hpp"
#include "db/engine_record.hpp"

#include "db/conn/limits.hpp"
#include "db/monitor/monitor.hpp"
#include "db/registry/sessions.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/connect.hpp"

namespace quorv::ipc::db_cmd {

namespace {

template <class T, class Operation>
Task<T> on_session_unbounded(std::shared_ptr<db::OpenDatabase> entry, std::string database,
                             std::string_view owner, Operation operation) {
    QUORV_CO_TRY(std::shared_ptr<db::SessionConn> session,
                 co_await db::open_sql_connection(*entry, std::move(database), std::string(owner)));
    auto conn = co_await session->conn.lock();
    if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
    db::BrokenRunGuard guard(*session, *conn);
    co_return co_await operation(**conn, entry->conn.engine);
}

// Runs `operation(connection, engine)` on the locked session of (`database`, `owner`), within the
// total of a call Quorv makes for itself.
template <class T, class Operation>
Task<T> on_session(std::shared_ptr<db::OpenDatabase> entry, std::string database, std::string_view owner,
                   Operation operation) {
    co_return co_await db::within_call_limit(
        on_session_unbounded<T>(std::move(entry), std::move(database), owner, std::move(operation)));
}

// The keys of the sessions whose server connection is `server_id`.
boost::asio::awaitable<std::vector<std::string>> sessions_of_server_id(db::OpenDatabase& entry,
                                                                       std::int64_t server_id) {
    std::vector<std::string> keys;
    auto sessions = co_await entry.sessions.lock();
    for (const auto& [key, session] : *sessions)
        if (session.server_id == server_id) keys.push_back(key);
    co_return keys;
}

}  // namespace

// The own ids are collected before the "__monitor__" session is fetched: on the first listing its
// own row is not yet among them.
Task<std::vector<db::ServerSession>> db_sessions(state::AppState& state, ConnectionIdArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    const std::vector<std::int64_t> own = co_await db::own_server_ids(*entry);
    std::string database = db::default_database(entry->conn);
    co_return co_await on_session<std::vector<db::ServerSession>>(
        std::move(entry), std::move(database), db::kMonitorOwner,
        [&own](db::SqlConn& conn, db::Engine engine) { return db::list_server_sessions(conn, engine, own); });
}

// The statement is built (and SQLite refused) before any session is opened. When a whole session
// of this application ended, its entry in the session table goes too: the owner's next call opens
// a new one instead of meeting a dead connection.
Task<void> db_kill(state::AppState& state, KillArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    const db::Engine engine = entry->conn.engine;
    QUORV_CO_TRY(std::string statement, db::kill_statement(engine, args.serverId, args.onlyQuery));
    std::string database = db::default_database(entry->conn);
    QUORV_CO_CHECK(co_await on_session<void>(
        entry, std::move(database), db::kMonitorOwner,
        [&statement](db::SqlConn& conn, db::Engine) { return db::run_kill_statement(conn, statement); }));
    if (!args.onlyQuery || db::engine_record(engine).cancel_ends_session) {
        const std::vector<std::string> ended = co_await sessions_of_server_id(*entry, args.serverId);
        for (const std::string& key : ended) {
            const std::size_t nul = key.find('\0');
            co_await db::remove_session(*entry, std::string_view(key).substr(0, nul),
                                        std::string_view(key).substr(nul + 1),
                                        db::SessionEnd::ended_on_server);
        }
    }
    co_return ok_status();
}

Task<db::CompletionMap> db_completion(state::AppState& state, CompletionArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    co_return co_await on_session<db::CompletionMap>(
        std::move(entry), args.database, db::kMetaOwner, [&args](db::SqlConn& conn, db::Engine engine) {
            std::optional<std::string_view> schema;
            if (args.schema) schema = *args.schema;
            return db::completion_map(conn, engine, args.database, schema);
        });
}

Task<db::ServerInfo> db_server_info(state::AppState& state, ServerInfoArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    co_return co_await on_session<db::ServerInfo>(
        std::move(entry), args.database, db::kMetaOwner,
        [](db::SqlConn& conn, db::Engine engine) { return db::server_info(conn, engine); });
}

}  // namespace quorv::ipc::db_cmd
