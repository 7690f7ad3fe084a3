// PgConn: one PostgreSQL server connection on libpq, as a pooled session connection. Everything
// runs without blocking a runtime thread: libpq is switched to its non-blocking mode and the
// coroutine waits for its socket with Asio (the socket can change while the connection is made).
// Statements go out as simple queries in single-row mode, so rows are converted as they arrive and
// rows past the cap are dropped unconverted; a plain read outside a transaction answers once a row
// past the cap has come, and is then cancelled on the server (unless its rest has all come
// already) and its remaining rows read and dropped by a task of the connection's own, which the
// connection's next operation waits for.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/postgres/pg_options.hpp"
#include "db/postgres/pg_types.hpp"
#include "runtime/async_mutex.hpp"

namespace quorv::db {

class PgConn final : public PooledConn {
  public:
    // How long the stop of a plain read past its cap waits for the server to take its cancel
    // request, and then for the statement's rows to end. Past either, the connection is closed
    // (the server then ends the statement), so that neither the request nor the rows can reach a
    // later statement.
    static constexpr std::chrono::seconds kCancelLimit{10};

    // Runs before each cancel request goes out; false withholds it, as a request the server did
    // not take (a test holds a stop back with it). None by default.
    using BeforeCancel = std::function<boost::asio::awaitable<bool>()>;
    void set_before_cancel(BeforeCancel before) { before_cancel_ = std::move(before); }

    // Opens and logs in (errors as pg_connect_error makes them). The coroutine's executor serves
    // the socket.
    static boost::asio::awaitable<Result<std::unique_ptr<PgConn>>> connect(const PgOptions& options);

    ~PgConn() override;
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;

    ConnKind kind() const override { return ConnKind::postgres; }
    boost::asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override;
    boost::asio::awaitable<std::optional<std::vector<ResultColumn>>> describe(std::string_view sql) override;
    bool usable() const override;
    // A cancel request, within kCancelLimit.
    boost::asio::awaitable<bool> stop_statement() override;
    StartFailure failed_before_start() const override { return not_started_; }
    bool closed_by_server() override;
    boost::asio::awaitable<bool> ping() override;
    boost::asio::awaitable<bool> reset() override;

    // The server's process id of this connection (for tests and the cancel connection).
    int backend_pid() const;

    struct Freer {
        void operator()(PGconn* conn) const { PQfinish(conn); }
    };

    enum class Wait { read, write };

    // A cancel request on its way (defined with the connection's code).
    struct CancelRequest;

    // The server connection itself, shared with the task that finishes a stopped read, which may
    // outlive the PgConn (a session that lets go of it meanwhile).
    struct Link {
        explicit Link(std::unique_ptr<PGconn, Freer> raw) : conn(std::move(raw)) {}
        ~Link();
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;

        // Waits until libpq's current socket is ready (taken over again when libpq changed it).
        boost::asio::awaitable<void> wait(Wait what);
        // PQconsumeInput; false when the connection failed.
        bool consume();
        // Lets go of the socket that libpq has closed (a failed connection), before its number is
        // reused.
        void forget_dropped_socket();
        // Sends what libpq has queued.
        boost::asio::awaitable<Result<void>> flush();
        // The next result of the current query, reading as needed; null at its end.
        boost::asio::awaitable<Result<std::unique_ptr<PGresult, void (*)(PGresult*)>>> next_result();
        // Waits until a stopped read handed over earlier is finished and every cancel request sent
        // for the connection is done; false when the wait was cancelled (the connection is then
        // left to that task, untouched).
        boost::asio::awaitable<bool> settled();
        bool is_settling() const { return settling.load(std::memory_order_acquire); }
        // Notes a cancel request that goes out now.
        void add_cancel(std::shared_ptr<CancelRequest> request);
        // Waits until every cancel request noted is done, each within kCancelLimit; one that is not
        // leaves the connection broken. False when the wait was cancelled.
        boost::asio::awaitable<bool> cancels_done();

        std::unique_ptr<PGconn, Freer> conn;
        std::optional<boost::asio::posix::stream_descriptor> socket;
        std::atomic<bool> broken = false;  // a response was cut off, or the server went away
        bool ended_by_server = false;      // a FATAL error came between statements
        // Set while a stopped read is being finished; `settle` is held for that time.
        std::atomic<bool> settling = false;
        runtime::AsyncMutex settle;
        // The cancel requests sent for this connection that may not be done yet. The server passes a
        // request on to the statement's process with two signals, the second possibly after the
        // statement has ended (by itself or by the first): a statement sent before the request is
        // done (its own connection to the server closed) could be the one it ends.
        std::mutex cancels_mutex;
        std::vector<std::shared_ptr<CancelRequest>> cancels;
        // What a cancel request needs (the server's address and the session's key), taken once
        // logged in; PQcancel only reads it. Null when libpq had none.
        std::shared_ptr<PGcancel> cancel_key;
    };

  private:
    explicit PgConn(std::unique_ptr<PGconn, Freer> conn) : link_(std::make_shared<Link>(std::move(conn))) {}

    boost::asio::awaitable<void> wait(Wait what) { return link_->wait(what); }
    bool consume() { return link_->consume(); }
    void forget_dropped_socket() { link_->forget_dropped_socket(); }
    boost::asio::awaitable<Result<void>> flush() { return link_->flush(); }
    boost::asio::awaitable<Result<std::unique_ptr<PGresult, void (*)(PGresult*)>>> next_result() {
        return link_->next_result();
    }
    // Hands the rest of a plain read past its cap to a task of its own: the cancel request, then
    // the rows up to the response's end read and dropped.
    boost::asio::awaitable<void> settle_in_background();
    // The result columns of `sql` from an unnamed prepared statement and its description.
    boost::asio::awaitable<std::optional<std::vector<ResultColumn>>> prepare_columns(std::string_view sql);
    // Sets the client encoding of a SQL_ASCII database's session (the one it connected with,
    // UTF-8, for every other); false when the server refused it.
    boost::asio::awaitable<bool> keep_encoding();
    // Runs a statement whose rows do not matter, to its end; false on any error.
    boost::asio::awaitable<bool> run_quietly(const char* sql);
    // Columns of a result, with the type names this connection knows; unknown ones are looked up
    // (lookup_types) once the response has been read.
    std::vector<ResultColumn> columns_of(const PGresult* result, std::vector<Oid>& unknown);
    boost::asio::awaitable<void> lookup_types(std::vector<ResultColumn>& columns,
                                              const std::vector<Oid>& oids, const std::vector<Oid>& unknown);

    std::shared_ptr<Link> link_;
    BeforeCancel before_cancel_;
    PgTypeNames types_;
    bool unconverted_ = false;                       // the database is SQL_ASCII: no conversion
    StartFailure not_started_ = StartFailure::none;  // how the last run failed before it began
};

// A factory for the connection pool: each call opens one PgConn with `options`.
boost::asio::awaitable<Result<std::unique_ptr<PooledConn>>> open_pg_conn(PgOptions options);

}  // namespace quorv::db
