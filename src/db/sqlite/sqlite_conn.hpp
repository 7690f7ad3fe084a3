// A SQLite session connection: the file opened read-write (never created), one connection per
// session. SQLite calls block, so every one of them runs on the runtime's blocking pool and rows
// come back to the caller in batches.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"

namespace quorv::db {

// The checks before a file is opened: "Choose a database file" for an absent or empty path, the
// path followed by " does not exist" when its metadata cannot be read. The path is taken as it is
// (no expansion, no normalisation).
Result<std::filesystem::path> check_sqlite_path(const std::optional<std::string>& file_path);

class SqliteConn final : public SqlConn {
  public:
    // Checks the path, opens it read-write without creating it and reads its schema to prove it is
    // a database; the error is the check's sentence or the engine's own text. Each session opens
    // its own, so a file removed meanwhile fails here instead of coming back empty.
    static boost::asio::awaitable<Result<std::unique_ptr<SqliteConn>>> open(
        std::optional<std::string> file_path);
    ~SqliteConn() override;

    ConnKind kind() const override { return ConnKind::sqlite; }
    boost::asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override;
    bool usable() const override { return true; }

    class Impl;

  private:
    explicit SqliteConn(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorv::db
