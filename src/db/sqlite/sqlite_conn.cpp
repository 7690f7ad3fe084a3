/*
 * Opens an SQLite file and runs statements on it, feeding the results to a sink. A run prepares
 * the statement, announces the columns, then alternates between stepping rows on the blocking pool
 * and handing each batch to the sink from the coroutine. The coroutine is suspended while a pool
 * job runs, so the jobs can use its locals by reference without a lock. The statement handle and
 * the column type names live across all trips of a run, while each trip returns its own rows, skip
 * count and end state.
 */
#include "db/sqlite/sqlite_conn.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

#include "db/value_text.hpp"
#include "runtime/blocking.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

// Rows converted per trip to the blocking pool.
constexpr std::size_t kBatchRows = 512;
// Rows past the cap stepped over per trip, so that a long tail does not hold a blocking thread.
constexpr std::uint64_t kSkipPerTrip = 65536;

Error engine_error(std::string text) {
    return make_error(Errc::database, std::move(text));
}

// Frees a prepared statement however the run ends.
struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Turns one column of the current row into text and, on the way, names the column's type after the
// first value in it that is not NULL. The name is kept from row to row: if a column holds NULL, 5
// and then a text, it stays integer.
Cell cell_of(sqlite3_stmt* stmt, int column, std::string& type_name, bool keep_bytes) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            if (type_name.empty()) type_name = "integer";
            return std::to_string(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            if (type_name.empty()) type_name = "real";
            return shortest_decimal(sqlite3_column_double(stmt, column));
        case SQLITE_TEXT: {
            if (type_name.empty()) type_name = "text";
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            // The length comes from SQLite rather than from a terminator, so a text with zero
            // bytes inside is kept whole. It is asked for after the text itself, because fetching
            // the text may convert it and change its length.
            const std::string_view bytes(text == nullptr ? "" : text,
                                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
            // SQLite keeps whatever bytes a text was given; those that are not UTF-8 are shown
            // as hexadecimal text, as a blob is.
            if (!keep_bytes && !text::is_valid_utf8(bytes)) return hex_text(bytes);
            return std::string(bytes);
        }
        case SQLITE_BLOB: {
            if (type_name.empty()) type_name = "blob";
            const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
            // SQLite gives a null pointer for a blob of no bytes. It is still a value, so it goes
            // through hex_text as an empty span and does not become a missing cell.
            return hex_text(std::span<const std::byte>(data, data == nullptr ? 0 : size));
        }
        default:
            // NULL leaves type_name alone, so that a later row can still name the column.
            return std::nullopt;
    }
}

// The value's own storage class, as typeof() names it; nothing for NULL.
Cell storage_class_of(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return "integer";
        case SQLITE_FLOAT:
            return "real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "blob";
        default:
            return std::nullopt;
    }
}

// What one trip to the blocking pool read.
struct Trip {
    std::vector<Row> rows;
    std::uint64_t skipped = 0;
    // Set when no further trip is needed: the statement has ended, or a sink that stops at its cap
    // has reached it. It stays false on an error, which the caller has to look at first.
    bool done = false;
    std::optional<std::string> error;
};

}  // namespace

class SqliteConn::Impl {
  public:
    explicit Impl(SQLite::Database database) : db(std::move(database)) {}
    SQLite::Database db;
};

Result<std::filesystem::path> check_sqlite_path(const std::optional<std::string>& file_path) {
    if (!file_path || file_path->empty()) return make_error(Errc::invalid_argument, "Choose a database file");
    std::filesystem::path path(*file_path);
    std::error_code ec;
    // This follows symbolic links, so a link whose target is gone counts as missing. A directory
    // passes this check and is left for the open to refuse.
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
        return make_error(Errc::not_found, *file_path + " does not exist");
    return path;
}

SqliteConn::SqliteConn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
SqliteConn::~SqliteConn() = default;

asio::awaitable<Result<std::unique_ptr<SqliteConn>>> SqliteConn::open(std::optional<std::string> file_path) {
    auto path = check_sqlite_path(file_path);
    if (!path) co_return path.error();
    auto opened = co_await runtime::run_blocking([&]() -> Result<std::unique_ptr<Impl>> {
        try {
            // Read-write only: a path that is gone by now fails instead of becoming a new empty file.
            SQLite::Database db(path->string(), SQLite::OPEN_READWRITE);
            // SQLite opens files lazily and may not have read a byte so far. Reading the schema
            // version makes it look at the header, so a file that is no database throws here and
            // not at the user's first statement.
            db.exec("PRAGMA schema_version");
            return std::make_unique<Impl>(std::move(db));
        } catch (const SQLite::Exception& e) {
            return engine_error(e.what());
        }
    });
    if (!opened) co_return opened.error();
    // The constructor is private, so make_unique cannot call it.
    co_return std::unique_ptr<SqliteConn>(new SqliteConn(std::move(*opened)));
}

asio::awaitable<Result<void>> SqliteConn::run(std::string_view sql, ResultSink& sink) {
    // Borrowed from impl_, which keeps ownership, so the connection has to outlive the run.
    sqlite3* handle = impl_->db.getHandle();
    struct Prepared {
        StatementPtr stmt;
        std::int64_t changes_before = 0;
        std::vector<std::string> names;
        std::optional<std::string> error;
    };
    Prepared prepared = co_await runtime::run_blocking([&] {
        Prepared out;
        // Taken before the statement runs, as the base from which the affected rows are worked out
        // at the end.
        out.changes_before = sqlite3_total_changes64(handle);
        sqlite3_stmt* raw = nullptr;
        // The tail pointer is null, so just the first statement in the text is compiled.
        if (sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
            SQLITE_OK) {
            // Copied in the same trip, because the next call on this handle may overwrite SQLite's
            // message buffer.
            out.error = sqlite3_errmsg(handle);
            return out;
        }
        out.stmt.reset(raw);
        const int count = raw == nullptr ? 0 : sqlite3_column_count(raw);
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(raw, i);
            // The names belong to the statement and are copied here. SQLite returns null for a
            // name when it runs out of memory.
            out.names.emplace_back(name == nullptr ? "" : name);
        }
        return out;
    });
    if (prepared.error) co_return engine_error(std::move(*prepared.error));

    std::vector<ResultColumn> columns;
    for (auto& name : prepared.names) columns.push_back({.name = std::move(name), .typeName = {}});
    const int width = static_cast<int>(columns.size());
    // The sink learns the columns before any row, and also when there are none. The type names are
    // still empty at this point and are filled in as values arrive.
    sink.begin(std::move(columns));
    std::vector<std::string> types(static_cast<std::size_t>(width));
    sqlite3_stmt* stmt = prepared.stmt.get();

    // Empty text or a lone comment prepares without an error but gives no statement. The loop is
    // then skipped and the run succeeds with no columns.
    bool done = stmt == nullptr;
    // A plain read is not stepped past the first row over the cap: finalising it stops it.
    const bool stops = sink.stops_at_cap();
    const bool keep_bytes = sink.keeps_bytes();
    const bool storage_classes = sink.keeps_storage_classes();
    while (!done) {
        // Asked anew for each trip, so that the cap follows what the sink can still take.
        const std::size_t room = sink.room();
        Trip trip = co_await runtime::run_blocking([&] {
            Trip out;
            out.rows.reserve(std::min(room, kBatchRows));
            // Two limits end a trip. With room for 2000 rows it ends after 512 converted rows;
            // with room for 100 it converts 100 and then steps over up to 65536 more.
            while (out.rows.size() < kBatchRows && out.skipped < kSkipPerTrip) {
                const int step = sqlite3_step(stmt);
                if (step == SQLITE_DONE) {
                    out.done = true;
                    break;
                }
                if (step != SQLITE_ROW) {
                    out.error = sqlite3_errmsg(handle);
                    break;
                }
                if (out.rows.size() >= room) {
                    ++out.skipped;
                    // With room for 100 rows, the 101st is stepped to and counted as skipped,
                    // which tells the sink that more rows existed, and the run ends there.
                    if (stops) {
                        out.done = true;
                        break;
                    }
                    continue;
                }
                Row row;
                // When storage classes are wanted, each value is preceded by its class, so a row
                // has twice as many cells. The columns 5 and NULL give integer, 5, nothing,
                // nothing.
                row.reserve(static_cast<std::size_t>(storage_classes ? 2 * width : width));
                for (int i = 0; i < width; ++i) {
                    if (storage_classes) row.push_back(storage_class_of(stmt, i));
                    row.push_back(cell_of(stmt, i, types[static_cast<std::size_t>(i)], keep_bytes));
                }
                out.rows.push_back(std::move(row));
            }
            return out;
        });
        // Leaving here also finalises the statement through its owner. Rows gathered in the
        // failing trip are not handed on.
        if (trip.error) co_return engine_error(std::move(*trip.error));
        // The names found so far are set before the batch is handed over. A name that is already
        // set is kept, and a column with nothing but NULL so far is tried again after the next
        // trip.
        auto& named = sink.columns();
        for (std::size_t i = 0; i < named.size() && i < types.size(); ++i)
            if (named[i].typeName.empty()) named[i].typeName = types[i];
        if (!trip.rows.empty()) co_await sink.rows(std::move(trip.rows));
        sink.skipped(trip.skipped);
        done = trip.done;
    }

    // Just statements without result columns report affected rows. The counter covers the whole
    // connection and includes changes made by triggers, so the difference is used: 10 before and
    // 13 after gives 3.
    if (width == 0) {
        const std::int64_t after =
            co_await runtime::run_blocking([&] { return sqlite3_total_changes64(handle); });
        const std::int64_t changed = after - prepared.changes_before;
        sink.set_affected(static_cast<std::uint64_t>(changed < 0 ? 0 : changed));
    }
    // Finalised on the pool because ending a statement can touch the file and block.
    co_await runtime::run_blocking([&] { prepared.stmt.reset(); });
    co_return Result<void>{};
}

}  // namespace quorv::db
