/*
 * Opens, finds and ends the SQL sessions of an entry. open_sql_connection gives back the kept
 * session if its connection is still open; otherwise it connects through the engine's driver, runs
 * the set-up statements, wraps the connection and records the session under its key. The sessions
 * lock is held only for short looks at the table, never during a connect or a statement, so what
 * was read before a wait is checked again after it. close_database relies on the entry's call
 * closer to stop sessions that are still being set up.
 */
#include "db/registry/sessions.hpp"

#include <charconv>
#include <utility>
#include <vector>

#include "db/conn/runner.hpp"
#include "db/engine_record.hpp"
#include "db/registry/closing_conn.hpp"
#include "db/registry/engine_driver.hpp"
#include "db/registry/reopening_conn.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

template <class T>
using Task = asio::awaitable<Result<T>>;

Error not_connected() {
    return make_error(Errc::not_found, std::string(kNotConnected));
}

Task<std::unique_ptr<SqlConn>> open_engine_connection(OpenDatabase& entry, const std::string& database) {
    co_return co_await engine_driver(entry.conn.engine).connect(entry, database);
}

// Every failure ends as no id: a session works without one, so this never fails the set-up.
asio::awaitable<std::optional<std::int64_t>> read_server_id(SqlConn& conn, Engine engine) {
    const std::optional<std::string_view> query = engine_record(engine).server_id_sql;
    if (!query) co_return std::nullopt;
    Result<QueryResult> fetched = co_await fetch_rows(conn, *query, 1);
    // The tests run from the outside in, so front() is never called on an empty list and the cell
    // is read only when it has a value.
    if (!fetched || fetched->rows.empty() || fetched->rows.front().empty() || !fetched->rows.front().front())
        co_return std::nullopt;
    co_return parse_server_id(*fetched->rows.front().front());
}

// USE, the server id and the read-only statement, in that order.
Task<std::optional<std::int64_t>> set_up(SqlConn& conn, const DbConnection& record,
                                         const std::string& database) {
    const Engine engine = record.engine;
    if (engine_record(engine).use_database && !database.empty()) {
        // Quoted, so that a name with blanks or quote characters stays one identifier. A failed
        // USE ends the set-up; otherwise statements would run in another database.
        const std::string use = "USE " + quote_sql_ident(engine, database);
        QUORV_CO_CHECK(co_await fetch_rows(conn, use, 1));
    }
    std::optional<std::int64_t> server_id = co_await read_server_id(conn, engine);
    if (record.readOnly) {
        if (const std::optional<std::string_view> statement = engine_record(engine).read_only_sql)
            QUORV_CO_CHECK(co_await fetch_rows(conn, *statement, 1));
    }
    co_return server_id;
}

// Whether a session's connection can take the next statement. One that the server has closed is
// dropped and closed. A connection in use by a running statement
// is checked once that statement is done.
asio::awaitable<bool> still_open(SessionConn& session) {
    auto conn = co_await session.conn.lock();
    // Looked at only under the lock: the statement waited for may have dropped the connection in
    // the meantime.
    if (session.closed || !*conn) co_return false;
    // When this question reaches a ReopeningConn it also marks the start of a command, whose first
    // statement may then be sent once more.
    if (!(*conn)->closed_by_server()) co_return true;
    // Other holders of this session see the flag; discard() before reset() keeps the dead
    // connection out of its pool.
    session.closed = true;
    (*conn)->discard();
    conn->reset();
    co_return false;
}

// A fresh connection for the session `key` of `entry`, in place of one the server had ended; the
// session's recorded server id becomes the new connection's.
Task<std::unique_ptr<SqlConn>> reopen_session(std::weak_ptr<OpenDatabase> weak, std::string database,
                                              std::string key,
                                              std::shared_ptr<std::weak_ptr<SessionConn>> slot) {
    // Owned from here on, so the entry cannot go during the connect. If it is already gone, the
    // error makes ReopeningConn report the statement's first failure.
    const std::shared_ptr<OpenDatabase> entry = weak.lock();
    if (!entry) co_return not_connected();
    QUORV_CO_TRY(std::unique_ptr<SqlConn> conn, co_await open_engine_connection(*entry, database));
    QUORV_CO_TRY(std::optional<std::int64_t> server_id, co_await set_up(*conn, entry->conn, database));
    const std::shared_ptr<SessionConn> session = slot->lock();
    auto sessions = co_await entry->sessions.lock();
    // The session may have been removed or replaced during the connect. Comparing the pointers
    // keeps this id from being written into another session's record.
    if (auto found = sessions->find(key);
        found != sessions->end() && session && found->second.conn == session)
        found->second.server_id = server_id;
    co_return conn;
}

}  // namespace

std::string session_key(std::string_view database, std::string_view owner) {
    std::string key;
    key.reserve(database.size() + 1 + owner.size());
    key.append(database);
    // Keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise share the key
    // "abc".
    key.push_back('\0');
    key.append(owner);
    return key;
}

std::string default_database(const DbConnection& connection) {
    const EngineRecord& engine = engine_record(connection.engine);
    // An engine with a single database overrides whatever the record names; an empty name in the
    // record counts as none.
    if (engine.only_database) return std::string(*engine.only_database);
    if (connection.database && !connection.database->empty()) return *connection.database;
    return std::string(engine.unnamed_database);
}

// Accepts one optional sign and decimal digits, nothing else: "+42" gives 42 and "-7" gives -7,
// while "", "-", "+-5" and "12a" give none.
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
    // Reached by digits that do not fit: 9223372036854775807 is still read, one more is out of
    // range and gives none.
    if (ec != std::errc{} || at != end) return std::nullopt;
    return value;
}

asio::awaitable<Result<std::shared_ptr<SessionConn>>> open_sql_connection(OpenDatabase& entry,
                                                                          std::string database,
                                                                          std::string owner) {
    const std::string key = session_key(database, owner);
    std::shared_ptr<SessionConn> held;
    {
        // The lock ends with this block, because still_open may wait for a long statement. `held`
        // keeps the session alive meanwhile.
        auto sessions = co_await entry.sessions.lock();
        if (auto found = sessions->find(key); found != sessions->end() && !found->second.conn->closed)
            held = found->second.conn;
    }
    if (held) {
        if (co_await still_open(*held)) co_return held;
        // The server closed it (a restart, the session ended on the server): the statement about
        // to run gets a fresh connection instead of the closed one's error.
        auto sessions = co_await entry.sessions.lock();
        // Another call may have put a new session under the key since the first look; only the
        // dead one is erased.
        if (auto found = sessions->find(key); found != sessions->end() && found->second.conn == held)
            sessions->erase(found);
    }
    if (!engine_record(entry.conn.engine).sql)
        co_return make_error(Errc::invalid_argument, std::string(kNotSql));
    // Spares a login for an entry already closed. The check that decides is the one under the
    // sessions lock below.
    if (entry.calls->closed()) co_return not_connected();
    QUORV_CO_TRY(std::unique_ptr<SqlConn> opened, co_await open_engine_connection(entry, database));
    // From its set-up on, every wait of the connection on the server ends when the entry closes.
    QUORV_CO_TRY(std::optional<std::int64_t> server_id,
                 co_await runtime::until_closed(*entry.calls, set_up(*opened, entry.conn, database),
                                                kConnectionClosed));
    // The reopening function is built before its session exists, so it gets this empty slot,
    // filled once the session is made. It is weak because the session owns the function: a strong
    // pointer would keep both alive forever. The entry is captured weakly for the same reason.
    auto slot = std::make_shared<std::weak_ptr<SessionConn>>();
    if (engine_record(entry.conn.engine).reopens) {
        Reopen reopen = [weak = entry.weak_from_this(), database, key, slot] {
            return reopen_session(weak, database, key, slot);
        };
        opened = std::make_unique<ReopeningConn>(entry.conn.engine, std::move(opened), std::move(reopen));
    }
    // Outermost, so that a fresh connection swapped in by ReopeningConn stays under the same
    // closer.
    std::unique_ptr<SqlConn> conn = std::make_unique<ClosingConn>(std::move(opened), entry.calls);
    auto session = std::make_shared<SessionConn>(std::move(conn));
    *slot = session;
    {
        // close_database closes `calls` first and empties the table afterwards under this lock. So
        // either the session is stored before that and is removed with the rest, or closed() is
        // already true here.
        auto sessions = co_await entry.sessions.lock();
        // An entry closed while the session was set up keeps none: its close has emptied the table.
        if (entry.calls->closed()) {
            session->entry_closed = true;
            co_return not_connected();
        }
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

// The copy shares the connection, which therefore stays valid for the caller even if the session
// is removed right after.
asio::awaitable<std::optional<SqlSession>> find_session(OpenDatabase& entry, std::string_view database,
                                                        std::string_view owner) {
    auto sessions = co_await entry.sessions.lock();
    auto found = sessions->find(session_key(database, owner));
    if (found == sessions->end()) co_return std::nullopt;
    co_return found->second;
}

asio::awaitable<void> remove_session(OpenDatabase& entry, std::string_view database, std::string_view owner,
                                     SessionEnd end) {
    // Declared outside the block so that the session is destroyed after the lock is released.
    SqlSession removed;
    {
        auto sessions = co_await entry.sessions.lock();
        auto found = sessions->find(session_key(database, owner));
        if (found == sessions->end()) co_return;
        removed = std::move(found->second);
        sessions->erase(found);
    }
    // Must be set before `removed` goes, since the destructor of SessionConn reads it. If a
    // statement still shares the session, that happens when the last holder lets go.
    if (end == SessionEnd::ended_on_server) removed.conn->ended_on_server = true;
}

asio::awaitable<void> close_database(OpenDatabase& entry) {
    // The statements waiting on the server end first, so none holds its connection any longer.
    entry.calls->close();
    std::unordered_map<std::string, SqlSession> removed;
    {
        auto sessions = co_await entry.sessions.lock();
        // Swapped out, so the destructors run without the lock.
        removed.swap(*sessions);
    }
    // Marked before clear(), so that sessions ending there, or later with another holder, discard
    // their connections and the pools get none back for reuse.
    for (auto& [key, session] : removed) session.conn->entry_closed = true;
    removed.clear();
    {
        auto pools = co_await entry.pg_pools.lock();
        std::unordered_map<std::string, std::shared_ptr<ConnPool>> taken;
        // The map's lock stays held while the pools close, so nobody can add a pool in between.
        taken.swap(*pools);
        for (auto& [database, pool] : taken) co_await pool->close();
    }
    if (entry.mysql_pool) co_await entry.mysql_pool->close();
}

// Call it with the session's lock held, `conn` being the pointer that lock guards. A usable
// connection is left alone; otherwise `closed` makes the next open_sql_connection pass over this
// session and open a new one.
void drop_broken_connection(SessionConn& session, std::unique_ptr<SqlConn>& conn) noexcept {
    if (!conn || conn->usable()) return;
    session.closed = true;
    conn.reset();
}

}  // namespace quorv::db
