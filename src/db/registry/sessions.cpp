#include "db/registry/sessions.hpp"

#include <charconv>
#include <utility>
#include <vector>

#include "core/wipe.hpp"
#include "db/conn/runner.hpp"
#include "db/mssql/mssql.hpp"
#include "db/registry/engine_settings.hpp"
#include "db/registry/reopening_conn.hpp"
#include "db/sql_quote.hpp"
#include "db/sqlite/sqlite_conn.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

template <class T>
using Task = asio::awaitable<Result<T>>;

Error not_connected() {
    return make_error(Errc::not_found, std::string(kNotConnected));
}

// The pool of `database`, created (with its first connection) when there is none yet.
Task<std::shared_ptr<ConnPool>> pg_pool(OpenDatabase& entry, const std::string& database) {
    auto pools = co_await entry.pg_pools.lock();
    if (auto found = pools->find(database); found != pools->end()) co_return found->second;
    ConnFactory factory = pg_factory(pg_connect_options(entry, database), entry.password);
    QUORV_CO_TRY(std::unique_ptr<ConnPool> created,
                 co_await ConnPool::create(std::move(factory), entry.pool_settings, entry.pool_timer));
    std::shared_ptr<ConnPool> pool(std::move(created));
    pools->emplace(database, pool);
    co_return pool;
}

Task<std::unique_ptr<SqlConn>> open_engine_connection(OpenDatabase& entry, const std::string& database) {
    switch (entry.conn.engine) {
        case Engine::postgres: {
            QUORV_CO_TRY(std::shared_ptr<ConnPool> pool, co_await pg_pool(entry, database));
            co_return co_await pool->acquire();
        }
        case Engine::mysql:
        case Engine::mariadb: {
            std::shared_ptr<ConnPool> pool = entry.mysql_pool;
            if (!pool) co_return not_connected();
            co_return co_await pool->acquire();
        }
        case Engine::sqlite: {
            if (!entry.sqlite) co_return not_connected();
            QUORV_CO_TRY(std::unique_ptr<SqliteConn> opened, co_await SqliteConn::open(entry.sqlite));
            co_return std::unique_ptr<SqlConn>(std::move(opened));
        }
        case Engine::mssql: {
            mssql::ConnectSettings settings = mssql_connect_settings(entry, database);
            Result<std::unique_ptr<SqlConn>> opened = co_await mssql::connect(settings);
            wipe(settings.password);
            co_return opened;
        }
        case Engine::redis:
            break;
    }
    co_return make_error(Errc::invalid_argument, std::string(kNotSql));
}

const char* server_id_query(Engine engine) {
    switch (engine) {
        case Engine::postgres:
            return "SELECT pg_backend_pid()";
        case Engine::mysql:
        case Engine::mariadb:
            return "SELECT CONNECTION_ID()";
        case Engine::mssql:
            return "SELECT @@SPID";
        case Engine::sqlite:
        case Engine::redis:
            break;
    }
    return nullptr;
}

const char* read_only_statement(Engine engine) {
    switch (engine) {
        case Engine::postgres:
            return "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY";
        case Engine::mysql:
        case Engine::mariadb:
            return "SET SESSION TRANSACTION READ ONLY";
        case Engine::sqlite:
            return "PRAGMA query_only = ON";
        case Engine::mssql:
        case Engine::redis:
            break;
    }
    return nullptr;
}

asio::awaitable<std::optional<std::int64_t>> read_server_id(SqlConn& conn, Engine engine) {
    const char* query = server_id_query(engine);
    if (query == nullptr) co_return std::nullopt;
    Result<QueryResult> fetched = co_await fetch_rows(conn, query, 1);
    if (!fetched || fetched->rows.empty() || fetched->rows.front().empty() || !fetched->rows.front().front())
        co_return std::nullopt;
    co_return parse_server_id(*fetched->rows.front().front());
}

// USE, the server id and the read-only statement, in that order.
Task<std::optional<std::int64_t>> set_up(SqlConn& conn, const DbConnection& record,
                                         const std::string& database) {
    const Engine engine = record.engine;
    if ((engine == Engine::mysql || engine == Engine::mariadb) && !database.empty()) {
        const std::string use = "USE " + quote_sql_ident(engine, database);
        QUORV_CO_CHECK(co_await fetch_rows(conn, use, 1));
    }
    std::optional<std::int64_t> server_id = co_await read_server_id(conn, engine);
    if (record.readOnly) {
        if (const char* statement = read_only_statement(engine))
            QUORV_CO_CHECK(co_await fetch_rows(conn, statement, 1));
    }
    co_return server_id;
}

// Whether a session's connection can take the next statement. One that the server has closed is
// dropped (given back to its pool, which closes it). A connection in use by a running statement
// is checked once that statement is done.
asio::awaitable<bool> still_open(SessionConn& session) {
    auto conn = co_await session.conn.lock();
    if (session.closed || !*conn) co_return false;
    if (!(*conn)->closed_by_server()) co_return true;
    session.closed = true;
    conn->reset();
    co_return false;
}

// A fresh connection for the session `key` of `entry`, in place of one the server had ended; the
// session's recorded server id becomes the new connection's.
Task<std::unique_ptr<SqlConn>> reopen_session(std::weak_ptr<OpenDatabase> weak, std::string database,
                                              std::string key,
                                              std::shared_ptr<std::weak_ptr<SessionConn>> slot) {
    const std::shared_ptr<OpenDatabase> entry = weak.lock();
    if (!entry) co_return not_connected();
    QUORV_CO_TRY(std::unique_ptr<SqlConn> conn, co_await open_engine_connection(*entry, database));
    QUORV_CO_TRY(std::optional<std::int64_t> server_id, co_await set_up(*conn, entry->conn, database));
    const std::shared_ptr<SessionConn> session = slot->lock();
    auto sessions = co_await entry->sessions.lock();
    if (auto found = sessions->find(key);
        found != sessions->end() && session && found->second.conn == session)
        found->second.server_id = server_id;
    co_return conn;
}

// The engines whose drivers tell a statement the server never began from one it may have run.
bool reopens(Engine engine) {
    return engine == Engine::postgres || engine == Engine::mysql || engine == Engine::mariadb;
}

}  // namespace

std::string session_key(std::string_view database, std::string_view owner) {
    std::string key;
    key.reserve(database.size() + 1 + owner.size());
    key.append(database);
    key.push_back('\0');
    key.append(owner);
    return key;
}

std::string default_database(const DbConnection& connection) {
    const bool named = connection.database && !connection.database->empty();
    switch (connection.engine) {
        case Engine::postgres:
            return named ? *connection.database : std::string("postgres");
        case Engine::mssql:
            return named ? *connection.database : std::string("master");
        case Engine::sqlite:
            return "main";
        case Engine::mysql:
        case Engine::mariadb:
        case Engine::redis:
            break;
    }
    return connection.database.value_or(std::string());
}

std::optional<std::int64_t> parse_server_id(std::string_view text) {
    // from_chars takes a leading minus but no plus: a plus is dropped, a minus stays in place.
    std::string_view number = text;
    std::string_view digits = text;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        digits.remove_prefix(1);
        if (text.front() == '+') number = digits;
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    const char* end = number.data() + number.size();
    auto [at, ec] = std::from_chars(number.data(), end, value);
    if (ec != std::errc{} || at != end) return std::nullopt;
    return value;
}

asio::awaitable<Result<std::shared_ptr<SessionConn>>> open_sql_connection(OpenDatabase& entry,
                                                                          std::string database,
                                                                          std::string owner) {
    const std::string key = session_key(database, owner);
    std::shared_ptr<SessionConn> held;
    {
        auto sessions = co_await entry.sessions.lock();
        if (auto found = sessions->find(key); found != sessions->end() && !found->second.conn->closed)
            held = found->second.conn;
    }
    if (held) {
        if (co_await still_open(*held)) co_return held;
        // The server closed it (a restart, the session ended on the server): the statement about
        // to run gets a fresh connection instead of the closed one's error.
        auto sessions = co_await entry.sessions.lock();
        if (auto found = sessions->find(key); found != sessions->end() && found->second.conn == held)
            sessions->erase(found);
    }
    if (entry.conn.engine == Engine::redis)
        co_return make_error(Errc::invalid_argument, std::string(kNotSql));
    QUORV_CO_TRY(std::unique_ptr<SqlConn> conn, co_await open_engine_connection(entry, database));
    QUORV_CO_TRY(std::optional<std::int64_t> server_id, co_await set_up(*conn, entry.conn, database));
    auto slot = std::make_shared<std::weak_ptr<SessionConn>>();
    if (reopens(entry.conn.engine)) {
        Reopen reopen = [weak = entry.weak_from_this(), database, key, slot] {
            return reopen_session(weak, database, key, slot);
        };
        conn = std::make_unique<ReopeningConn>(entry.conn.engine, std::move(conn), std::move(reopen));
    }
    auto session = std::make_shared<SessionConn>(std::move(conn));
    *slot = session;
    {
        auto sessions = co_await entry.sessions.lock();
        (*sessions)[key] = SqlSession{server_id, session};
    }
    co_return session;
}

asio::awaitable<std::optional<std::int64_t>> session_server_id(OpenDatabase& entry, std::string_view database,
                                                               std::string_view owner) {
    auto sessions = co_await entry.sessions.lock();
    auto found = sessions->find(session_key(database, owner));
    if (found == sessions->end()) co_return std::nullopt;
    co_return found->second.server_id;
}

asio::awaitable<void> remove_session(OpenDatabase& entry, std::string_view database, std::string_view owner) {
    SqlSession removed;
    {
        auto sessions = co_await entry.sessions.lock();
        auto found = sessions->find(session_key(database, owner));
        if (found == sessions->end()) co_return;
        removed = std::move(found->second);
        sessions->erase(found);
    }
}

asio::awaitable<void> close_database(OpenDatabase& entry) {
    std::unordered_map<std::string, SqlSession> removed;
    {
        auto sessions = co_await entry.sessions.lock();
        removed.swap(*sessions);
    }
    removed.clear();
    {
        auto pools = co_await entry.pg_pools.lock();
        std::unordered_map<std::string, std::shared_ptr<ConnPool>> taken;
        taken.swap(*pools);
        for (auto& [database, pool] : taken) co_await pool->close();
    }
    if (entry.mysql_pool) co_await entry.mysql_pool->close();
}

void drop_broken_connection(SessionConn& session, std::unique_ptr<SqlConn>& conn) noexcept {
    if (!conn || conn->usable()) return;
    session.closed = true;
    conn.reset();
}

}  // namespace quorv::db
