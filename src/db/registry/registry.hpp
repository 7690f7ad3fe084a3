// The open databases of the database client. An entry is opened by the connect command and kept
// under its connection id until it is disconnected, deleted or the Databases switch is turned off.
// SQL runs on sessions of an entry: one server connection per database and owner, opened on first
// use and kept until it is closed.
//
//   registry.hpp         DbRegistry, OpenDatabase, SqlSession and the two lookups
//   engine_settings.hpp  what each engine's driver is handed (address, login, TLS, pool settings)
//   sessions.hpp         open_sql_connection, close_database, default_database, the session key
//   closing_conn.hpp     a session's connection, whose waits on the server end when the entry closes
//   open_database.hpp    opening an entry: its pool or file, its first session, the server's facts
//   redis_entry.hpp      opening a Redis entry, its clients per database and what it learns of the server
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/connection.hpp"
#include "db/jobs/job_table.hpp"
#include "db/pool/pool.hpp"
#include "db/redis/client.hpp"
#include "db/redis/page_ahead.hpp"
#include "db/redis/scan_ahead.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/call_closer.hpp"
#include "runtime/notify.hpp"
#include "tunnel/route_port.hpp"

namespace quorv::db {

inline constexpr std::string_view kNotConnected = "Not connected";
inline constexpr std::string_view kIsRedis = "That is a Redis connection";
inline constexpr std::string_view kNotRedis = "That is not a Redis connection";
inline constexpr std::string_view kNotSql = "Not a SQL connection";

// The server connection of one session. Callers lock it for as long as they run a statement or a
// batch on it. The connection is dropped (closed, or given back to its pool) when a run was cut
// off in the middle of a response; `closed` then tells the session table to open a new one.
struct SessionConn {
    explicit SessionConn(std::unique_ptr<SqlConn> conn) : conn(std::move(conn)) {}
    // A session the server ended discards its connection (closed, not pooled) when it goes.
    ~SessionConn();
    SessionConn(const SessionConn&) = delete;
    SessionConn& operator=(const SessionConn&) = delete;
    runtime::Mutex<std::unique_ptr<SqlConn>> conn;
    std::atomic<bool> closed{false};
    // Set when the server ended the session; a statement still running on it finishes first.
    std::atomic<bool> ended_on_server{false};
    // Set when the entry is closed: the connection is closed when the session goes, never reset
    // and pooled again (a reset would wait on a server that may not answer).
    std::atomic<bool> entry_closed{false};
    // Woken when the server took a stop of the statement running on the session (db_cancel): a
    // run still going kStopGrace later is cut off and its connection closed, whatever the server
    // does with the request.
    runtime::Notify stop_asked;
};

struct SqlSession {
    // The server's own id of the connection (backend pid, connection id, SPID); none for SQLite or
    // when it could not be read.
    std::optional<std::int64_t> server_id;
    std::shared_ptr<SessionConn> conn;
};

// One open SQL database: the record as resolved for connecting and where its drivers connect.
struct OpenDatabase : std::enable_shared_from_this<OpenDatabase> {
    OpenDatabase() = default;
    OpenDatabase(const OpenDatabase&) = delete;
    OpenDatabase& operator=(const OpenDatabase&) = delete;

    // The record as opened, without its password.
    DbConnection conn;
    // The password to log in with (the password manager's for a reference), shared with the pools'
    // factories, which copy it out only for the span of one login. Never null.
    std::shared_ptr<const crypto::SecretBytes> password = std::make_shared<const crypto::SecretBytes>();
    // The tunnel through SSH, if the route has one; it lives exactly as long as the entry (declared
    // first so that it goes last).
    std::unique_ptr<tunnel::RouteTunnel> tunnel;
    // The effective address: 127.0.0.1 and the tunnel's port through SSH, else the record's host and
    // its port (the engine's default for 0).
    std::string host;
    std::uint16_t port = 0;
    // The checked SQLite file every session opens; engine sqlite only.
    std::optional<std::string> sqlite;
    // The settings of every pool this entry creates.
    PoolSettings pool_settings;
    std::shared_ptr<PoolTimer> pool_timer;
    // One pool per PostgreSQL database, created by the first session on it.
    runtime::Mutex<std::unordered_map<std::string, std::shared_ptr<ConnPool>>> pg_pools;
    // The one pool of a MySQL/MariaDB entry, created with the entry.
    std::shared_ptr<ConnPool> mysql_pool;
    // By session key (database, NUL, owner).
    runtime::Mutex<std::unordered_map<std::string, SqlSession>> sessions;
    // The statements and calls waiting on the server through the sessions' connections: closing
    // the entry ends them (kConnectionClosed, closing_conn.hpp).
    std::shared_ptr<runtime::CallCloser> calls = std::make_shared<runtime::CallCloser>();
};

// One open Redis connection: the record as resolved for connecting, where its clients connect,
// and one client per logical database, opened on first use and kept with the entry.
struct RedisDatabase {
    RedisDatabase() = default;
    RedisDatabase(const RedisDatabase&) = delete;
    RedisDatabase& operator=(const RedisDatabase&) = delete;
    ~RedisDatabase() = default;

    // The record as opened, without its password.
    DbConnection conn;
    // The password to log in with (the password manager's for a reference).
    std::shared_ptr<const crypto::SecretBytes> password = std::make_shared<const crypto::SecretBytes>();
    // The tunnel through SSH, if the route has one (declared first so that it goes last).
    std::unique_ptr<tunnel::RouteTunnel> tunnel;
    // The effective address: 127.0.0.1 and the tunnel's port through SSH, else the record's host and
    // its port (6379 for 0).
    std::string host;
    std::uint16_t port = 0;
    // By database number. The lock is held while a client is opened, so one database never gets two.
    runtime::Mutex<std::unordered_map<std::int64_t, redis::Client>> redis_conns;
    // The key list's next SCAN, answered ahead of its page's call (one for the whole entry).
    redis::ScanAheadSlot scan_ahead;
    // The key list's next page, read ahead for a page that walks the keys (one for the whole entry).
    redis::PageAheadSlot page_ahead;
};

using DbEntry = std::variant<std::shared_ptr<OpenDatabase>, std::shared_ptr<RedisDatabase>>;

// The table of open databases by connection id (compared byte for byte), the running jobs, and
// the pool settings that entries opened from now on get. It lives in the database state, behind that state's
// lock.
struct DbRegistry {
    std::unordered_map<std::string, DbEntry> entries;
    // The running backups, restores and imports with their stop flags.
    JobTable jobs;
    PoolSettings pool_settings;
    std::shared_ptr<PoolTimer> pool_timer = system_pool_timer();
};

// The SQL entry of `id`: kIsRedis for a Redis entry, kNotConnected for none. Changes nothing.
Result<std::shared_ptr<OpenDatabase>> lookup_sql_database(const DbRegistry& registry, std::string_view id);
// The Redis entry of `id`: kNotRedis for an SQL entry, kNotConnected for none.
Result<std::shared_ptr<RedisDatabase>> lookup_redis_database(const DbRegistry& registry, std::string_view id);

// Puts `entry` under `id` and gives the entry it replaced, if any.
std::optional<DbEntry> register_database(DbRegistry& registry, const std::string& id, DbEntry entry);
// Takes the entry of `id` out, if any.
std::optional<DbEntry> take_database(DbRegistry& registry, std::string_view id);
// Takes every entry out.
std::vector<DbEntry> take_all_databases(DbRegistry& registry);

}  // namespace quorv::db
