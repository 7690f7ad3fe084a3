// The connection a session keeps: the engine's own connection, which it replaces once with a
// fresh one when the server had ended the session before the first statement of a command began
// (the query could not be sent, or the server's first answer was that it had closed the session).
// A statement that the server may have begun is never sent again.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/engine.hpp"

namespace quorv::db {

// Opens a fresh connection for the same session, with its set-up statements run.
using Reopen = std::function<boost::asio::awaitable<Result<std::unique_ptr<SqlConn>>>()>;

class ReopeningConn final : public SqlConn {
  public:
    ReopeningConn(Engine engine, std::unique_ptr<SqlConn> conn, Reopen reopen)
        : engine_(engine), conn_(std::move(conn)), reopen_(std::move(reopen)) {}

    ConnKind kind() const override { return conn_->kind(); }
    boost::asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override;
    boost::asio::awaitable<std::optional<std::vector<ResultColumn>>> describe(std::string_view sql) override {
        return conn_->describe(sql);
    }
    bool usable() const override { return conn_->usable(); }
    boost::asio::awaitable<bool> stop_statement() override { return conn_->stop_statement(); }
    StartFailure failed_before_start() const override { return conn_->failed_before_start(); }
    // Checked when a command takes the session: that command's first statement may then be sent
    // once more on a fresh connection.
    bool closed_by_server() override {
        first_of_command_ = true;
        return conn_->closed_by_server();
    }
    bool no_backslash_escapes() const override { return conn_->no_backslash_escapes(); }
    std::optional<std::uint64_t> matched_rows() const override { return conn_->matched_rows(); }
    void discard() noexcept override { conn_->discard(); }

  private:
    Engine engine_;
    std::unique_ptr<SqlConn> conn_;
    Reopen reopen_;
    // A new session's first statement counts as a command's first too: its connection may have
    // come from the pool after the server ended it (a KILL of the session it served).
    bool first_of_command_ = true;
};

// Whether a statement whose run failed as `failure` may be sent again on a fresh connection: one
// that was never sent, or one the risk guard rates a read or a session statement whose session
// the server ended before answering (a write may have committed part of its work first, as a
// procedure can, or changed what a rollback keeps, as a sequence).
bool may_send_again(Engine engine, StartFailure failure, std::string_view sql);

}  // namespace quorv::db
