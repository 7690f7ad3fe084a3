// The session connection of a SQL Server client: one TCP connection of its own, logged in.
#pragma once

#include <memory>

#include "db/conn/sql_conn.hpp"
#include "db/mssql/reply.hpp"
#include "db/mssql/transport.hpp"

namespace quorv::db::mssql {

inline constexpr std::string_view kStatementStopped = "The statement was stopped";

class MssqlConn final : public SqlConn {
  public:
    explicit MssqlConn(std::unique_ptr<Transport> transport);

    ConnKind kind() const override { return ConnKind::sqlserver; }
    // One batch; each result set begins a result. A batch without any gives one result from "SELECT
    // @@ROWCOUNT". A server error ends the run with the server's message once the reply has been
    // read to its end (the connection stays usable). A run that is dropped or fails on the
    // connection itself leaves it unusable: the session's next step is a new connection.
    boost::asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override;
    bool usable() const override { return usable_; }
    // While run() waits on its reply: sends an ATTENTION on this connection (in the clear; over a
    // connection that TLS carries after the login, false). The run then reads on up to the DONE
    // that acknowledges it (DONE_ATTN), dropping what came before, and ends with kStatementStopped;
    // the connection stays in step.
    boost::asio::awaitable<bool> stop_statement() override;

    // The login's reply (LOGINACK, the packet size, the database): its error or nothing.
    boost::asio::awaitable<Status> read_login_reply();

  private:
    // Sends `sql` and reads the reply into `sink` (nullptr: rows are only counted into `rowcount`).
    boost::asio::awaitable<Status> exchange(std::string_view sql, ResultSink* sink, bool& any_result,
                                            std::optional<std::int64_t>& first_int);
    // An environment change this connection follows (packet size, transaction descriptor).
    void follow(const EnvChangeToken& change);

    std::unique_ptr<Transport> transport_;
    ReplyStream reply_;
    std::uint64_t transaction_ = 0;
    bool usable_ = true;
    // A batch has been sent and its reply is not read to its end.
    bool in_exchange_ = false;
    // An ATTENTION went out whose acknowledgement has not been read yet.
    bool attention_sent_ = false;
    // The last exchange ended at the acknowledgement of an ATTENTION.
    bool stopped_ = false;
};

}  // namespace quorv::db::mssql
