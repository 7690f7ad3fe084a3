/*
 * Takes the SQL that differs by engine from the engine's record and runs it on a connection the
 * caller supplies. Listing goes from session_list_query() through introspect_query() to
 * server_session_rows(), with the application's own ids passed in. A stop takes two steps:
 * kill_statement() builds the text or refuses, and run_kill_statement() sends it.
 */
#include "db/monitor/monitor.hpp"

#include "db/catalog/catalog.hpp"
#include "db/catalog/rows.hpp"
#include "db/conn/runner.hpp"
#include "db/engine_record.hpp"

namespace quorv::db {

namespace asio = boost::asio;

std::optional<std::string> session_list_query(Engine engine) {
    const std::optional<std::string_view> sql = engine_record(engine).session_list_sql;
    if (!sql) return std::nullopt;
    return std::string(*sql);
}

Result<std::string> kill_statement(Engine engine, std::int64_t server_id, bool only_query) {
    std::optional<std::string> statement = engine_record(engine).kill_sql(server_id, only_query);
    if (!statement) return make_error(Errc::unavailable, std::string(kNoServerSessions));
    return std::move(*statement);
}

asio::awaitable<std::vector<std::int64_t>> own_server_ids(OpenDatabase& entry) {
    std::vector<std::int64_t> ids;
    // The lock lasts until the coroutine ends. Sessions without a server id are skipped, so the
    // result can be shorter than the table.
    auto sessions = co_await entry.sessions.lock();
    for (const auto& [key, session] : *sessions)
        if (session.server_id) ids.push_back(*session.server_id);
    co_return ids;
}

asio::awaitable<Result<std::vector<ServerSession>>> list_server_sessions(
    SqlConn& conn, Engine engine, std::span<const std::int64_t> own_ids) {
    const std::optional<std::string> query = session_list_query(engine);
    // An engine without a list query counts as success with no sessions, not as an error.
    if (!query) co_return std::vector<ServerSession>{};
    auto rows = co_await introspect_query(conn, *query);
    if (!rows) co_return rows.error();
    co_return server_session_rows(*rows, own_ids);
}

asio::awaitable<Status> run_kill_statement(SqlConn& conn, std::string_view statement) {
    auto ran = co_await fetch_rows(conn, statement, 1);
    if (!ran) co_return ran.error();
    co_return ok_status();
}

}  // namespace quorv::db
