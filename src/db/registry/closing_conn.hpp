// The connection a session keeps, as the entry's close sees it: every run and description on it
// races the entry's closer, so closing the database ends a statement that waits on the server with
// "The connection was closed before the server answered." A statement still running is first
// stopped on the server (within kCloseStopLimit, so a silent server holds nothing longer); the
// connection is then unusable and the session drops it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "runtime/call_closer.hpp"

namespace quorv::db {

inline constexpr std::string_view kConnectionClosed = "The connection was closed before the server answered.";
// How long a close waits for the server to take the stop of a running statement.
inline constexpr std::chrono::seconds kCloseStopLimit{2};

class ClosingConn final : public SqlConn {
  public:
    ClosingConn(std::unique_ptr<SqlConn> conn, std::shared_ptr<runtime::CallCloser> closer)
        : conn_(std::move(conn)), closer_(std::move(closer)) {}

    ConnKind kind() const override { return conn_->kind(); }
    boost::asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override;
    boost::asio::awaitable<std::optional<std::vector<ResultColumn>>> describe(std::string_view sql) override;
    bool usable() const override { return !closed_ && conn_->usable(); }
    boost::asio::awaitable<bool> stop_statement() override;
    StartFailure failed_before_start() const override {
        return closed_ ? StartFailure::none : conn_->failed_before_start();
    }
    bool closed_by_server() override { return conn_->closed_by_server(); }
    bool no_backslash_escapes() const override { return conn_->no_backslash_escapes(); }
    std::optional<std::uint64_t> matched_rows() const override { return conn_->matched_rows(); }
    void discard() noexcept override { conn_->discard(); }

  private:
    std::unique_ptr<SqlConn> conn_;
    std::shared_ptr<runtime::CallCloser> closer_;
    // Set once a call on the connection was ended by the close.
    bool closed_ = false;
};

}  // namespace quorv::db
