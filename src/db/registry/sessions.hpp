// The sessions of an open database: opening one per database and owner (with the engine's set-up
// statements), removing one, and closing every session and pool of an entry.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/registry/registry.hpp"

namespace quorv::db {

// The owners the system itself uses; an editor tab passes any other text.
inline constexpr std::string_view kMetaOwner = "__meta__";
inline constexpr std::string_view kControlOwner = "__control__";

// The database name, one NUL character, the owner.
std::string session_key(std::string_view database, std::string_view owner);

// The database the "__meta__" session uses when none is named: postgres "postgres" and mssql
// "master" for an absent or empty one, sqlite "main", the others the record's (empty when absent).
std::string default_database(const DbConnection& connection);

// A decimal signed 64-bit integer with an optional sign, digits only; nothing otherwise.
std::optional<std::int64_t> parse_server_id(std::string_view text);

// The session of (`database`, `owner`), opened on first use: a connection from the entry's pool
// (PostgreSQL: the database's pool, created on first use), of its SQLite file or a SQL Server login
// of its own, then "USE" (MySQL/MariaDB with a database), the server id query and the read-only
// statement of a read-only record. A second call gives the same connection. Errors are the
// drivers' sentences; nothing is recorded then.
boost::asio::awaitable<Result<std::shared_ptr<SessionConn>>> open_sql_connection(OpenDatabase& entry,
                                                                                 std::string database,
                                                                                 std::string owner);

// The recorded server id of the session (`database`, `owner`): nothing when there is no such
// session or it has none.
boost::asio::awaitable<std::optional<std::int64_t>> session_server_id(OpenDatabase& entry,
                                                                      std::string_view database,
                                                                      std::string_view owner);

// The session (`database`, `owner`) as the table holds it: nothing when there is none.
boost::asio::awaitable<std::optional<SqlSession>> find_session(OpenDatabase& entry, std::string_view database,
                                                               std::string_view owner);

// Why a session leaves the table: its owner let go of it (its connection goes back to the pool
// and serves another session), or the server ended it (the connection is closed, never pooled:
// the server's close may not have reached it yet).
enum class SessionEnd { let_go, ended_on_server };

// Takes the session out of the table; a statement that runs on it finishes, and the connection
// is given back (or closed, for a session the server ended) when its last user lets go.
boost::asio::awaitable<void> remove_session(OpenDatabase& entry, std::string_view database,
                                            std::string_view owner, SessionEnd end);

// Ends every call waiting on the server through the entry's sessions ("The connection was closed
// before the server answered."), removes every session, then closes the PostgreSQL pools one
// after the other and the MySQL/MariaDB pool, each waiting until its connections in use have come
// back; none is reset or pooled again. Later sessions are refused ("Not connected").
boost::asio::awaitable<void> close_database(OpenDatabase& entry);

// Closes the connection of a session whose run was cut off in the middle of a response (the next
// statement would read the old rows); the table then opens a new one for its key.
void drop_broken_connection(SessionConn& session, std::unique_ptr<SqlConn>& conn) noexcept;

// Calls drop_broken_connection when it goes, whatever way the run on the locked connection ends,
// also when the command itself is dropped while a statement runs.
class BrokenRunGuard {
  public:
    BrokenRunGuard(SessionConn& session, std::unique_ptr<SqlConn>& conn) : session_(session), conn_(conn) {}
    ~BrokenRunGuard() { drop_broken_connection(session_, conn_); }
    BrokenRunGuard(const BrokenRunGuard&) = delete;
    BrokenRunGuard& operator=(const BrokenRunGuard&) = delete;

  private:
    SessionConn& session_;
    std::unique_ptr<SqlConn>& conn_;
};

}  // namespace quorv::db
