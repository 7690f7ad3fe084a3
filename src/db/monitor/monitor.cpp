#include "db/monitor/monitor.hpp"

#include "db/catalog/catalog.hpp"
#include "db/catalog/rows.hpp"
#include "db/conn/runner.hpp"

namespace quorv::db {

namespace asio = boost::asio;

std::optional<std::string> session_list_query(Engine engine) {
    switch (engine) {
        case Engine::postgres:
            return "SELECT pid AS id, usename AS usr, datname AS db, client_addr::text AS client, "
                   "state, EXTRACT(EPOCH FROM (now() - COALESCE(query_start, backend_start)))::bigint "
                   "AS secs, query FROM pg_stat_activity WHERE backend_type = 'client backend' "
                   "ORDER BY secs DESC NULLS LAST";
        case Engine::mysql:
        case Engine::mariadb:
            return "SELECT ID AS id, USER AS usr, DB AS db, HOST AS client, "
                   "COALESCE(NULLIF(STATE, ''), COMMAND) AS state, TIME AS secs, INFO AS query "
                   "FROM information_schema.PROCESSLIST ORDER BY TIME DESC";
        case Engine::mssql:
            return "SELECT s.session_id AS id, s.login_name AS usr, DB_NAME(s.database_id) AS db, "
                   "s.host_name AS client, COALESCE(r.status, s.status) AS state, "
                   "DATEDIFF(SECOND, COALESCE(r.start_time, s.last_request_start_time), SYSDATETIME()) "
                   "AS secs, t.text AS query FROM sys.dm_exec_sessions s LEFT JOIN sys.dm_exec_requests r "
                   "ON r.session_id = s.session_id OUTER APPLY sys.dm_exec_sql_text(r.sql_handle) t "
                   "WHERE s.is_user_process = 1 ORDER BY secs DESC";
        case Engine::sqlite:
        case Engine::redis:
            break;
    }
    return std::nullopt;
}

Result<std::string> kill_statement(Engine engine, std::int64_t server_id, bool only_query) {
    const std::string id = std::to_string(server_id);
    switch (engine) {
        case Engine::postgres:
            return (only_query ? "SELECT pg_cancel_backend(" : "SELECT pg_terminate_backend(") + id + ")";
        case Engine::mysql:
        case Engine::mariadb:
            return (only_query ? "KILL QUERY " : "KILL ") + id;
        case Engine::mssql:
            return "KILL " + id;
        case Engine::sqlite:
        case Engine::redis:
            break;
    }
    return make_error(Errc::unavailable, std::string(kNoServerSessions));
}

asio::awaitable<std::vector<std::int64_t>> own_server_ids(OpenDatabase& entry) {
    std::vector<std::int64_t> ids;
    auto sessions = co_await entry.sessions.lock();
    for (const auto& [key, session] : *sessions)
        if (session.server_id) ids.push_back(*session.server_id);
    co_return ids;
}

asio::awaitable<Result<std::vector<ServerSession>>> list_server_sessions(
    SqlConn& conn, Engine engine, std::span<const std::int64_t> own_ids) {
    const std::optional<std::string> query = session_list_query(engine);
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
