/*
 * Implements the store's database interface on a SQLite file. SqliteDatabase opens the file and
 * hands out connections, and each connection turns its calls into lambdas that run on the blocking
 * pool while the coroutine waits. Parameters go in through bind_all and cells come back through
 * column_value. Prepared statements are cached by their SQL text and used under a mutex. SQLite's
 * exceptions are caught inside the lambdas and leave as errors made by engine_error.
 */
#include "vault/sqlite_db.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "runtime/blocking.hpp"
#include "vault/errors.hpp"
#include "vault/file_modes.hpp"

namespace quorv::vault {

namespace {

namespace asio = boost::asio;

// An engine failure as the store's "Database error: {}". SQLite gives a missing table no result
// code of its own (it is the generic SQLITE_ERROR), so here, where SQLite's answer arrives, its
// wording is read once and turned into a kind; no caller reads the text again.
Error engine_error(const std::exception& e) {
    // Null when the exception did not come from SQLite; the tests below then all fail and the
    // plain database error is returned.
    const auto* engine = dynamic_cast<const SQLite::Exception*>(&e);
    constexpr std::string_view kNoSuchTable = "no such table: ";
    if (engine && engine->getErrorCode() == SQLITE_ERROR &&
        std::string_view(e.what()).starts_with(kNoSuchTable))
        return errors::missing_table(e.what());
    // The low byte of an extended result code is its primary code. SQLITE_CORRUPT_INDEX, for
    // example, is 779, and 779 & 0xff is 11, which is SQLITE_CORRUPT.
    if (engine && ((engine->getErrorCode() & 0xff) == SQLITE_NOTADB ||
                   (engine->getErrorCode() & 0xff) == SQLITE_CORRUPT))
        return errors::damaged_database(e.what());
    // SQLite rolls back a statement that meets a full disk, and each of the store's statements
    // commits on its own: nothing of it was written.
    if (engine && (engine->getErrorCode() & 0xff) == SQLITE_FULL) return errors::disk_full();
    return errors::database(e.what());
}

// SQLite numbers its parameters from 1, so the first value goes to index 1. The values must be in
// the order of the placeholders.
void bind_all(SQLite::Statement& stmt, const DbParams& params) {
    int index = 1;
    for (const DbValue& v : params) {
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                // The choice is made at compile time because each type needs its own bind
                // overload: a monostate binds NULL, a Blob goes as pointer and length, and the
                // rest are passed as they are.
                if constexpr (std::is_same_v<T, std::monostate>)
                    stmt.bind(index);
                else if constexpr (std::is_same_v<T, Blob>)
                    stmt.bind(index, static_cast<const void*>(x.data()), static_cast<int>(x.size()));
                else
                    stmt.bind(index, x);
            },
            v);
        ++index;
    }
}

// The type asked for is that of the value in this row, not the declared type of the column, so one
// column may give different alternatives from row to row.
DbValue column_value(const SQLite::Column& c) {
    switch (c.getType()) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(c.getInt64());
        case SQLITE_FLOAT:
            return c.getDouble();
        case SQLITE_TEXT:
            return c.getString();
        case SQLITE_BLOB: {
            // For an empty blob SQLite returns a null pointer and a length of 0, which makes an
            // empty Blob and not a null value.
            const auto* p = static_cast<const std::uint8_t*>(c.getBlob());
            return Blob(p, p + c.getBytes());
        }
        default:
            return std::monostate{};
    }
}

// Owns one open database and the statements prepared on it. A statement carries its bindings and
// its position between calls, which is why execute and run_query hold the mutex from the lookup
// until the statement is reset or dropped.
class SqliteConnection final : public DbConnection {
  public:
    explicit SqliteConnection(std::unique_ptr<SQLite::Database> db) : db_(std::move(db)) {}

    asio::awaitable<Status> execute_batch(std::string sql) override {
        // Capturing `sql` by reference works because the parameter lives in the coroutine's frame,
        // which stays suspended until the lambda has finished. The connection itself must be kept
        // alive for as long.
        co_return co_await runtime::run_blocking([this, &sql]() -> Status {
            try {
                db_->exec(sql);
                return {};
            } catch (const std::exception& e) {
                return engine_error(e);
            }
        });
    }

    asio::awaitable<Result<std::uint64_t>> execute(std::string sql, DbParams params) override {
        co_return co_await runtime::run_blocking([this, &sql, &params]() -> Result<std::uint64_t> {
            std::lock_guard lock(statements_mutex_);
            try {
                SQLite::Statement& stmt = prepared(sql);
                bind_all(stmt, params);
                // exec() throws when the statement yields a row, so a SELECT belongs in query or
                // query_with.
                const int changed = stmt.exec();
                // The reset ends the run so that the statement holds no lock while it sits in the
                // cache, and clearing the bindings lets go of the bound values instead of keeping
                // them until the next use.
                stmt.reset();
                stmt.clearBindings();
                return static_cast<std::uint64_t>(changed);
            } catch (const std::exception& e) {
                // A statement that failed is dropped rather than reset, and the next call with
                // this text prepares it afresh. When the preparation itself failed there is no
                // entry and the erase does nothing.
                forget(sql);
                return engine_error(e);
            }
        });
    }

    asio::awaitable<Result<DbRows>> query(std::string sql, DbParams params) override {
        co_return co_await runtime::run_blocking([this, &sql, &params] { return run_query(sql, params); });
    }

    asio::awaitable<Result<std::size_t>> query_with(std::string sql, DbParams params,
                                                    const RowsUse& use) override {
        co_return co_await runtime::run_blocking([this, &sql, &params, &use]() -> Result<std::size_t> {
            Result<DbRows> rows = run_query(sql, params);
            if (!rows) return std::move(rows).error();
            // `use` runs on the blocking pool's thread, after run_query has released the mutex.
            // The rows are destroyed when the lambda returns, so `use` must copy whatever it wants
            // to keep.
            use(*rows);
            return rows->size();
        });
    }

  private:
    // The caller must hold statements_mutex_ for as long as it uses the reference. The cache has
    // no limit, so values belong in parameters: SQL with values written into it would add an entry
    // for each new text. A text that does not compile throws before anything is stored.
    SQLite::Statement& prepared(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end())
            it = statements_.emplace(sql, std::make_unique<SQLite::Statement>(*db_, sql)).first;
        return *it->second;
    }
    void forget(const std::string& sql) { statements_.erase(sql); }

    Result<DbRows> run_query(const std::string& sql, const DbParams& params) {
        std::lock_guard lock(statements_mutex_);
        try {
            SQLite::Statement& stmt = prepared(sql);
            bind_all(stmt, params);
            // The rows are copied out in full before the mutex is released, so the result no
            // longer depends on the statement.
            DbRows rows;
            const int columns = stmt.getColumnCount();
            while (stmt.executeStep()) {
                std::vector<DbValue> values;
                values.reserve(static_cast<std::size_t>(columns));
                for (int i = 0; i < columns; ++i) values.push_back(column_value(stmt.getColumn(i)));
                rows.emplace_back(std::move(values));
            }
            stmt.reset();
            stmt.clearBindings();
            return rows;
        } catch (const std::exception& e) {
            forget(sql);
            return engine_error(e);
        }
    }

    // Statements are finalised before the database closes.
    std::unique_ptr<SQLite::Database> db_;
    // Declared after `db_`, so it would also be destroyed first; keep that order, since SQLite
    // does not close a database cleanly while statements on it are open.
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
    // The cached statements are shared by the calls that run on the blocking pool.
    std::mutex statements_mutex_;

  public:
    ~SqliteConnection() override { statements_.clear(); }
};

// Holds only the path and the timeout. Each connect() opens the file anew, so connections share
// neither statements nor a mutex.
class SqliteDatabase final : public DbDatabase {
  public:
    SqliteDatabase(std::filesystem::path path, std::chrono::milliseconds busy)
        : path_(std::move(path)), busy_(busy) {}

    asio::awaitable<Result<std::shared_ptr<DbConnection>>> connect() override {
        co_return co_await runtime::run_blocking([this]() -> Result<std::shared_ptr<DbConnection>> {
            // The file (and any companion SQLite left) is the owner's alone before SQLite opens it.
            if (std::error_code ec = make_private_database(path_))
                return errors::database("unable to open database file: " + ec.message());
            try {
                auto db = std::make_unique<SQLite::Database>(path_.string(),
                                                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                // The timeout is set per connection, so it is done before the connection is handed
                // out. The default of five seconds arrives here as 5000.
                db->setBusyTimeout(static_cast<int>(busy_.count()));
                return std::shared_ptr<DbConnection>(std::make_shared<SqliteConnection>(std::move(db)));
            } catch (const std::exception& e) {
                return engine_error(e);
            }
        });
    }

  private:
    std::filesystem::path path_;
    std::chrono::milliseconds busy_;
};

}  // namespace

std::shared_ptr<DbDatabase> sqlite_database(std::filesystem::path path,
                                            std::chrono::milliseconds busy_timeout) {
    return std::make_shared<SqliteDatabase>(std::move(path), busy_timeout);
}

}  // namespace quorv::vault
