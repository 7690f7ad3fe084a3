// The database seam of the vault store: one interface for a vault database (a handle from which
// connections are made) and its connections (a batch, a statement with bound parameters giving the
// changed-row count, a query giving rows read by column index). SQLite implements it for local
// vault files (sqlite_db.hpp); the cloud database client implements it for remote vaults.
//
// Every failure is already a vault error text ("Database error: {}" with the engine's text, or
// "Sync error: {}" from a remote client). Parameters bind by position to "?" placeholders.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorv::vault {

using Blob = std::vector<std::uint8_t>;
// NULL, text, blob, 64-bit integer, or a floating-point value (read only; the store binds none).
using DbValue = std::variant<std::monostate, std::string, Blob, std::int64_t, double>;
using DbParams = std::vector<DbValue>;

// Parameters in placeholder order. (A function, not a braced list: braced lists inside co_await
// expressions trip GCC 12.)
template <class... Args>
DbParams params(Args&&... args) {
    DbParams out;
    out.reserve(sizeof...(Args));
    (out.emplace_back(std::forward<Args>(args)), ...);
    return out;
}

// One result row. Reading a column as another storage type than it holds (a NULL included) fails
// with "Database error: {}".
class DbRow {
  public:
    explicit DbRow(std::vector<DbValue> values) : values_(std::move(values)) {}

    Result<std::string> text(std::size_t column) const;
    Result<Blob> blob(std::size_t column) const;
    Result<std::int64_t> int64(std::size_t column) const;
    // The same checks, giving a view into the row instead of a copy.
    Result<std::string_view> text_view(std::size_t column) const;
    Result<std::span<const std::uint8_t>> blob_view(std::size_t column) const;
    const std::vector<DbValue>& values() const noexcept { return values_; }

  private:
    std::vector<DbValue> values_;
};

using DbRows = std::vector<DbRow>;
// Work on the rows of a query, run where they were read (see DbConnection::query_with).
using RowsUse = std::function<void(const DbRows&)>;

class DbConnection {
  public:
    virtual ~DbConnection() = default;
    // Runs several statements one after another, no transaction around them.
    virtual boost::asio::awaitable<Status> execute_batch(std::string sql) = 0;
    // Runs one statement; the number of rows it changed.
    virtual boost::asio::awaitable<Result<std::uint64_t>> execute(std::string sql, DbParams params) = 0;
    // Runs one query; all its rows in the engine's order.
    virtual boost::asio::awaitable<Result<DbRows>> query(std::string sql, DbParams params) = 0;
    // The same query, with `use` run on its rows within the step that read them: for a local file
    // inside the one blocking job, otherwise right after the query on the caller's thread, with no
    // wait in between. Work that must not outlive a wait (an opened key: open, decrypt and wipe)
    // goes there. `use` runs only when the query succeeded; the result is the number of rows.
    virtual boost::asio::awaitable<Result<std::size_t>> query_with(std::string sql, DbParams params,
                                                                   const RowsUse& use) {
        Result<DbRows> rows = co_await query(std::move(sql), std::move(params));
        if (!rows) co_return std::move(rows).error();
        use(*rows);
        co_return rows->size();
    }
};

class DbDatabase {
  public:
    virtual ~DbDatabase() = default;
    // A new connection. Connections are shared: a caller keeps its own reference.
    virtual boost::asio::awaitable<Result<std::shared_ptr<DbConnection>>> connect() = 0;
};

}  // namespace quorv::vault
