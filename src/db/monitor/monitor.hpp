// The sessions connected to a server, as the monitor shows them: the engine's session-list query,
// the rows read into ServerSession records (marking those of this application's own sessions of
// the connection), and the statement that stops a session's running statement or ends the
// session. SQLite has no server sessions: its list is empty and stopping is refused.
//
// Everything runs on the one "__monitor__" session of the connection, apart from the sessions of
// the editor tabs, so that stopping a statement never waits for the session that runs it.
//
//   module db_monitor:  monitor.hpp
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/catalog/records.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/engine.hpp"
#include "db/registry/registry.hpp"

namespace quorv::db {

inline constexpr std::string_view kMonitorOwner = "__monitor__";
inline constexpr std::string_view kNoServerSessions = "This database has no server sessions";

// The query listing the server's client sessions (aliases id, usr, db, client, state, secs,
// query), run unchanged; nothing for SQLite and Redis.
std::optional<std::string> session_list_query(Engine engine);

// "SELECT pg_cancel_backend(n)" / "SELECT pg_terminate_backend(n)", "KILL QUERY n" / "KILL n",
// and for SQL Server "KILL n" either way (it cannot stop only the statement). The id is written
// in decimal with its sign. Other engines are refused with kNoServerSessions.
Result<std::string> kill_statement(Engine engine, std::int64_t server_id, bool only_query);

// The server ids of the entry's sessions that have one, at this moment (the table is locked only
// while they are copied).
boost::asio::awaitable<std::vector<std::int64_t>> own_server_ids(OpenDatabase& entry);

// Runs the engine's session-list query on `conn` (whose lock the caller holds) and reads its rows
// in order; SQLite gives an empty list without a query. A failing query fails with its sentence.
boost::asio::awaitable<Result<std::vector<ServerSession>>> list_server_sessions(
    SqlConn& conn, Engine engine, std::span<const std::int64_t> own_ids);

// Runs a stop statement from kill_statement on `conn`, its rows discarded; the server's refusal
// is the error.
boost::asio::awaitable<Status> run_kill_statement(SqlConn& conn, std::string_view statement);

}  // namespace quorv::db
