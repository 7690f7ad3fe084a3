#include "db/postgres/pg_conn.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "db/postgres/pg_error.hpp"
#include "db/value_text.hpp"
#include "runtime/blocking.hpp"
#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"
#include "runtime/spawn.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

using ResultPtr = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// Rows go to the sink in batches of this many (fewer at the end or under the cap).
constexpr std::size_t kBatchRows = 256;

// Marks the connection unusable when the coroutine that reads a response ends before the response
// did: dropped, cancelled, or failed on the socket. The next statement would read old rows.
class CutOff {
  public:
    explicit CutOff(std::atomic<bool>& broken) : broken_(broken) {}
    CutOff(const CutOff&) = delete;
    CutOff& operator=(const CutOff&) = delete;
    ~CutOff() {
        if (armed_) broken_ = true;
    }
    void done() { armed_ = false; }

  private:
    std::atomic<bool>& broken_;
    bool armed_ = true;
};

// The SQLSTATE of a statement ended by a cancel request (query_canceled).
constexpr std::string_view kCanceledState = "57014";

bool canceled(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state != nullptr && kCanceledState == state;
}

// The cancel request of the statement running on `link`, within PgConn::kCancelLimit; true once the
// server took it. `before` may hold it back or withhold it. The connection's next operation waits
// until the request is done, also when this wait is cut off.
asio::awaitable<bool> cancel_statement(PgConn::Link& link, const PgConn::BeforeCancel& before);

// A read of the socket that finds bytes already there needs no round through the reactor (a wake of
// another worker): at most this many such reads follow each other, so that a server that sends
// without a pause still lets the reading coroutine yield, and its time limit or stop come in.
constexpr int kReadsWithoutWait = 8;

// Whether the socket has bytes (or its end) to read now.
bool readable_now(PGconn* pg) {
    pollfd ready{.fd = PQsocket(pg), .events = POLLIN, .revents = 0};
    return ready.fd >= 0 && ::poll(&ready, 1, 0) > 0;
}

// Reads and drops the rest of the current response, up to its end (the cancel's error, or the
// statement's own end when it came first); false when the connection failed or the wait was cut off.
asio::awaitable<bool> drop_rest(PgConn::Link& link) {
    PGconn* pg = link.conn.get();
    try {
        for (;;) {
            while (PQisBusy(pg)) {
                co_await link.wait(PgConn::Wait::read);
                if (!link.consume()) co_return false;
            }
            const ResultPtr next(PQgetResult(pg), PQclear);
            if (!next) co_return PQstatus(pg) == CONNECTION_OK;
            if (PQresultStatus(next.get()) == PGRES_COPY_BOTH) co_return false;
        }
    } catch (const boost::system::system_error&) {
        co_return false;
    }
}

// At most this many rows already come are looked through for the response's end before a stopped
// read's cancel request goes out: a result a little past its cap has ended among them, and a
// large one's request is held back no longer than their reading.
constexpr int kLookAheadRows = 1024;

// Whether the current response has ended among the bytes already come, read without waiting (what
// libpq holds, then what the socket holds now) and dropped, up to kLookAheadRows rows. Then no
// cancel request is needed. False when more is to come or the connection failed (the stop then
// goes on as usual).
bool ended_already(PgConn::Link& link) {
    PGconn* pg = link.conn.get();
    int rows = 0;
    for (int round = 0; round < 2; ++round) {
        if (round == 1 && !link.consume()) return false;
        while (!PQisBusy(pg)) {
            if (++rows > kLookAheadRows) return false;
            const ResultPtr next(PQgetResult(pg), PQclear);
            if (!next) return PQstatus(pg) == CONNECTION_OK;
            if (PQresultStatus(next.get()) == PGRES_COPY_BOTH) return false;
        }
    }
    return false;
}

// The task that finishes a plain read stopped at its cap: no cancel when the response has ended
// among what has come already; else the cancel request, then the rows the server sent meanwhile,
// each within kCancelLimit. Past either, the socket is shut, so that the server ends the statement
// and nothing of it can reach a later one.
asio::awaitable<void> finish_stopped(std::shared_ptr<PgConn::Link> link, PgConn::BeforeCancel before,
                                     runtime::AsyncMutex::Guard handed) {
    // The turn points into the mutex that `link` owns. A frame destroyed unfinished (its runtime
    // stopped meanwhile) destroys its locals first, then its parameters in an order compilers do not
    // agree on (GCC: first to last, `link` before the turn): held in a local, the turn is let go
    // while the mutex is still there.
    runtime::AsyncMutex::Guard turn = std::move(handed);
    bool finished = ended_already(*link);
    try {
        if (!finished && co_await cancel_statement(*link, before)) {
            const std::optional<bool> drained =
                co_await runtime::with_deadline(PgConn::kCancelLimit, drop_rest(*link));
            finished = drained.value_or(false);
        }
    } catch (const boost::system::system_error&) {
        finished = false;
    }
    if (!finished) {
        link->broken = true;
        const int fd = PQsocket(link->conn.get());
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    link->settling.store(false, std::memory_order_release);
    turn.unlock();
    // `link` may be the last owner: the connection closes here.
}

// The server's answer that it has ended the session: an administrator's or a shutdown's
// termination, or a server that is starting or stopping.
bool ended_session(const PGresult* result) {
    const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (code == nullptr) return false;
    const std::string_view state = code;
    return state == "57P01" || state == "57P02" || state == "57P03";
}

Error closed_error() {
    return make_error(Errc::network, "The connection to the server is closed");
}

// The text of one value; a value whose bytes are not UTF-8 (a SQL_ASCII database) is written as
// hexadecimal text, as MySQL's and SQLite's are, so that the row can still be shown.
Result<Cell> cell_of(const PGresult* result, int column, bool keep_bytes) {
    if (PQgetisnull(result, 0, column)) return Cell{};
    const std::string_view bytes(PQgetvalue(result, 0, column),
                                 static_cast<std::size_t>(PQgetlength(result, 0, column)));
    if (keep_bytes || text::is_valid_utf8(bytes)) return Cell{std::string(bytes)};
    return Cell{hex_text(bytes)};
}

std::uint64_t count_of(const PGresult* result) {
    const std::string_view text = PQcmdTuples(const_cast<PGresult*>(result));
    std::uint64_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

// A cancel request on its way: libpq sends it on a connection of its own and waits until the
// server has passed it on (and closed that connection), which the request's own thread reports.
struct PgConn::CancelRequest {
    std::shared_ptr<PGcancel> cancel;
    std::atomic<bool> done = false;
    runtime::Notify sent;  // a permit once done; each waiter that takes it passes it on

    asio::awaitable<void> finished() {
        while (!done.load(std::memory_order_acquire)) co_await sent.notified();
        sent.notify_one();
    }
};

namespace {

asio::awaitable<void> send_cancel(std::shared_ptr<PgConn::CancelRequest> request) {
    co_await runtime::run_blocking([&] {
        char error[256];
        (void)PQcancel(request->cancel.get(), error, sizeof error);
    });
    request->done.store(true, std::memory_order_release);
    request->sent.notify_one();
}

asio::awaitable<bool> cancel_statement(PgConn::Link& link, const PgConn::BeforeCancel& before) {
    if (!link.cancel_key) co_return false;
    auto request = std::make_shared<PgConn::CancelRequest>();
    request->cancel = link.cancel_key;
    if (before && !co_await before()) co_return false;
    link.add_cancel(request);
    runtime::spawn_detached(co_await asio::this_coro::executor, send_cancel(request));
    co_return co_await runtime::with_deadline(PgConn::kCancelLimit, request->finished());
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<PgConn>>> PgConn::connect(const PgOptions& options) {
    const auto params = pg_params(options);
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (std::size_t i = 0; i < params.keywords.size(); ++i) {
        keywords.push_back(params.keywords[i].c_str());
        values.push_back(params.values[i].c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    std::unique_ptr<PGconn, Freer> raw(PQconnectStartParams(keywords.data(), values.data(), 0));
    if (!raw) co_return make_error(Errc::unavailable, "Out of memory while connecting to the server");
    if (PQstatus(raw.get()) == CONNECTION_BAD) co_return pg_connect_error(PQerrorMessage(raw.get()));
    std::unique_ptr<PgConn> conn(new PgConn(std::move(raw)));
    PGconn* pg = conn->link_->conn.get();
    // Notices (NOTICE, WARNING) are not errors; libpq would print them on standard error. An
    // error that comes between statements is the server ending the session (a FATAL before it
    // closes): libpq hands it over as a notice, and it marks the connection as closed.
    PQsetNoticeReceiver(
        pg,
        [](void* self, const PGresult* notice) {
            const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
            const std::string_view level = severity == nullptr ? "" : severity;
            if (level == "FATAL" || level == "PANIC")
                static_cast<PgConn::Link*>(self)->ended_by_server = true;
        },
        conn->link_.get());

    // libpq may close its socket and open another between rounds (another address, or again
    // without TLS): the socket is taken over afresh for every wait.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED) co_return pg_connect_error(PQerrorMessage(pg));
        if (conn->link_->socket) {
            conn->link_->socket->release();
            conn->link_->socket.reset();
        }
        if (PQsocket(pg) < 0) co_return pg_connect_error(PQerrorMessage(pg));
        co_await conn->wait(status == PGRES_POLLING_READING ? Wait::read : Wait::write);
        status = PQconnectPoll(pg);
    }
    if (PQsetnonblocking(pg, 1) != 0) co_return pg_client_error(PQerrorMessage(pg));
    // The session's cancel key, taken once: a stop (the stall watcher's, on a strand of its own)
    // then never reads the connection while a stopped read's task works on it.
    conn->link_->cancel_key = std::shared_ptr<PGcancel>(PQgetCancel(pg), PQfreeCancel);
    // A SQL_ASCII database converts nothing and would refuse to send bytes that are not UTF-8 to a
    // UTF-8 client: its session keeps the bytes as they are, and those that are not UTF-8 are
    // shown as hexadecimal text.
    const char* server_encoding = PQparameterStatus(pg, "server_encoding");
    conn->unconverted_ = server_encoding != nullptr && std::string_view(server_encoding) == "SQL_ASCII";
    if (!co_await conn->keep_encoding())
        co_return make_error(Errc::database, "The server did not take the session's character encoding");
    co_return std::move(conn);
}

asio::awaitable<bool> PgConn::keep_encoding() {
    if (!unconverted_) co_return true;
    co_return co_await run_quietly("SET client_encoding TO 'SQL_ASCII'");
}

PgConn::~PgConn() = default;

PgConn::Link::~Link() {
    // libpq closes its own socket.
    if (socket) socket->release();
}

bool PgConn::usable() const {
    // While a stopped read is finished the connection is as its run left it.
    if (link_->is_settling()) return !link_->broken;
    return !link_->broken && PQstatus(link_->conn.get()) == CONNECTION_OK;
}

bool PgConn::closed_by_server() {
    // The rows of a stopped read are still coming in: the next operation waits for them.
    if (link_->is_settling()) return false;
    if (!usable()) return true;
    const int fd = PQsocket(link_->conn.get());
    if (fd < 0) return true;
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, 0) <= 0) return false;  // nothing has come: the server still holds it
    // Between statements the server sends a notice or a notification, or, when it ends the
    // session, its FATAL error (see the notice receiver) and then the close, which libpq reads as
    // a broken connection.
    for (int round = 0; round < 4; ++round) {
        if (!consume() || PQstatus(link_->conn.get()) != CONNECTION_OK || link_->ended_by_server) {
            link_->broken = true;
            return true;
        }
        ready.revents = 0;
        if (::poll(&ready, 1, 0) <= 0) break;
    }
    return false;
}

bool PgConn::Link::consume() {
    const bool read = PQconsumeInput(conn.get()) != 0;
    forget_dropped_socket();
    return read;
}

void PgConn::Link::forget_dropped_socket() {
    // libpq closes its socket as soon as the connection fails. Its number is then free for the
    // next socket anyone opens, whose wait registration a later release of ours would remove.
    if (socket && PQsocket(conn.get()) != socket->native_handle()) {
        socket->release();
        socket.reset();
    }
}

asio::awaitable<bool> PgConn::Link::settled() {
    if (is_settling()) {
        try {
            const runtime::AsyncMutex::Guard turn = co_await settle.lock();
        } catch (const boost::system::system_error&) {
            co_return false;
        }
    }
    co_return co_await cancels_done();
}

void PgConn::Link::add_cancel(std::shared_ptr<CancelRequest> request) {
    const std::lock_guard lock(cancels_mutex);
    std::erase_if(cancels, [](const auto& sent) { return sent->done.load(std::memory_order_acquire); });
    cancels.push_back(std::move(request));
}

asio::awaitable<bool> PgConn::Link::cancels_done() {
    for (;;) {
        std::shared_ptr<CancelRequest> request;
        {
            const std::lock_guard lock(cancels_mutex);
            std::erase_if(cancels,
                          [](const auto& sent) { return sent->done.load(std::memory_order_acquire); });
            if (!cancels.empty()) request = cancels.front();
        }
        if (!request) co_return true;
        bool in_time = false;
        try {
            in_time = co_await runtime::with_deadline(kCancelLimit, request->finished());
        } catch (const boost::system::system_error&) {
            co_return false;
        }
        if (!in_time) {
            // Still on its way: it could end whatever the connection sends next.
            broken = true;
            const std::lock_guard lock(cancels_mutex);
            cancels.clear();
            co_return true;
        }
    }
}

int PgConn::backend_pid() const {
    return PQbackendPID(link_->conn.get());
}

asio::awaitable<void> PgConn::Link::wait(Wait what) {
    const auto executor = co_await asio::this_coro::executor;
    const int fd = PQsocket(conn.get());
    if (!socket || socket->native_handle() != fd || socket->get_executor() != executor) {
        if (socket) socket->release();
        socket.emplace(executor, fd);
    }
    boost::system::error_code ec;
    co_await socket->async_wait(what == Wait::read ? asio::posix::descriptor_base::wait_read
                                                   : asio::posix::descriptor_base::wait_write,
                                asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    // Any other failure shows up in libpq's next call on the socket.
}

asio::awaitable<Result<void>> PgConn::Link::flush() {
    for (;;) {
        const int left = PQflush(conn.get());
        forget_dropped_socket();
        if (left == 0) co_return Result<void>{};
        if (left < 0) co_return pg_client_error(PQerrorMessage(conn.get()));
        co_await wait(Wait::write);
    }
}

asio::awaitable<Result<ResultPtr>> PgConn::Link::next_result() {
    PGconn* pg = conn.get();
    while (PQisBusy(pg)) {
        co_await wait(Wait::read);
        if (!consume()) co_return pg_lost_connection(PQerrorMessage(pg));
    }
    co_return ResultPtr(PQgetResult(pg), PQclear);
}

std::vector<ResultColumn> PgConn::columns_of(const PGresult* result, std::vector<Oid>& unknown) {
    std::vector<ResultColumn> columns;
    const int count = PQnfields(result);
    columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Oid oid = PQftype(result, i);
        auto name = types_.find(oid);
        if (!name && std::find(unknown.begin(), unknown.end(), oid) == unknown.end()) unknown.push_back(oid);
        columns.push_back({PQfname(result, i), name.value_or(std::string{})});
    }
    return columns;
}

asio::awaitable<void> PgConn::lookup_types(std::vector<ResultColumn>& columns, const std::vector<Oid>& oids,
                                           const std::vector<Oid>& unknown) {
    std::string sql = "SELECT oid::text, typname FROM pg_catalog.pg_type WHERE oid IN (";
    for (std::size_t i = 0; i < unknown.size(); ++i) sql += (i ? "," : "") + std::to_string(unknown[i]);
    sql += ")";
    PGconn* pg = link_->conn.get();
    if (PQsendQuery(pg, sql.c_str()) != 0) {
        CutOff cut(link_->broken);
        if (co_await flush()) {
            for (;;) {
                auto next = co_await next_result();
                if (!next) co_return;
                if (!*next) break;
                const PGresult* r = next->get();
                if (PQresultStatus(r) != PGRES_TUPLES_OK) continue;
                for (int row = 0; row < PQntuples(r); ++row) {
                    Oid oid = 0;
                    const std::string_view text = PQgetvalue(r, row, 0);
                    std::from_chars(text.data(), text.data() + text.size(), oid);
                    types_.remember(oid, lower_ascii(PQgetvalue(r, row, 1)));
                }
            }
            cut.done();
        }
    }
    // A type that could not be looked up (an aborted transaction refuses every query) is named by
    // its OID.
    for (std::size_t i = 0; i < columns.size() && i < oids.size(); ++i)
        if (columns[i].typeName.empty())
            columns[i].typeName = types_.find(oids[i]).value_or(std::to_string(oids[i]));
}

asio::awaitable<Result<void>> PgConn::run(std::string_view sql, ResultSink& sink) {
    // Nothing is sent on a connection already closed or still busy: the statement has not run.
    not_started_ = StartFailure::unsent;
    if (!co_await link_->settled())
        co_return make_error(Errc::cancelled, "The connection to the server was interrupted");
    if (!usable()) co_return closed_error();
    not_started_ = StartFailure::none;
    PGconn* pg = link_->conn.get();
    // A cancelled statement inside the owner's transaction would abort the transaction: there a
    // plain read is read to its end as any other statement.
    const bool may_stop = sink.stops_at_cap() && PQtransactionStatus(pg) == PQTRANS_IDLE;
    bool stopping = false;
    const std::string text(sql);
    if (PQsendQuery(pg, text.c_str()) == 0) {
        forget_dropped_socket();
        not_started_ = StartFailure::unsent;
        co_return pg_client_error(PQerrorMessage(pg));
    }
    PQsetSingleRowMode(pg);
    CutOff cut(link_->broken);
    if (auto sent = co_await flush(); !sent) {
        // Not all of the query went out: the server cannot have begun it.
        not_started_ = StartFailure::unsent;
        co_return sent.error();
    }
    // Whether any answer to the query has come yet.
    bool answered = false;

    sink.begin({});
    bool have_columns = false;
    std::vector<Oid> oids;
    std::vector<Oid> unknown;
    std::vector<Row> batch;
    std::uint64_t skipped = 0;
    std::optional<Error> failure;
    bool abandoned = false;
    int unwaited = 0;  // reads in a row that found bytes without waiting
    while (!abandoned) {
        // Read inline rather than through next_result(): a row that libpq already holds costs no
        // coroutine frame.
        while (PQisBusy(pg)) {
            if (unwaited < kReadsWithoutWait && readable_now(pg)) {
                ++unwaited;
            } else {
                co_await wait(Wait::read);
                unwaited = 0;
            }
            sink.received();
            if (!consume()) {
                // The connection ended; libpq keeps what the server said last as the result.
                if (!answered) {
                    const ResultPtr last(PQgetResult(pg), PQclear);
                    if (last && ended_session(last.get())) not_started_ = StartFailure::ended;
                }
                co_return pg_lost_connection(PQerrorMessage(pg));
            }
        }
        const ResultPtr next(PQgetResult(pg), PQclear);
        if (!next) break;
        const PGresult* result = next.get();
        const ExecStatusType status = PQresultStatus(result);
        if (!answered && status == PGRES_FATAL_ERROR && ended_session(result))
            not_started_ = StartFailure::ended;
        answered = true;
        switch (status) {
            case PGRES_SINGLE_TUPLE: {
                if (failure) break;  // read to the end, converting nothing more
                if (!have_columns) {
                    sink.columns() = columns_of(result, unknown);
                    for (int i = 0; i < PQnfields(result); ++i) oids.push_back(PQftype(result, i));
                    have_columns = true;
                }
                if (sink.room() <= batch.size()) {
                    ++skipped;
                    // Enough rows of a plain read whose columns are all named: the answer is
                    // complete. The statement is stopped and its remaining rows dropped by a task
                    // of the connection's own, before the connection serves anything else.
                    if (may_stop && !stopping && unknown.empty()) {
                        if (!batch.empty()) co_await sink.rows(std::move(batch));
                        sink.skipped(skipped);
                        co_await settle_in_background();
                        cut.done();
                        co_return Result<void>{};
                    }
                    // Else the server stops the statement here, and the rows it sent meanwhile
                    // are read and dropped up to its error, so the connection stays in step (the
                    // unknown types are looked up after). A request the server did not take in
                    // time leaves the response unread: the connection is closed after the run.
                    if (may_stop && !stopping) {
                        stopping = true;
                        abandoned = !co_await stop_statement();
                    }
                    break;
                }
                Row row;
                const int count = PQnfields(result);
                row.reserve(static_cast<std::size_t>(count));
                for (int i = 0; i < count && !failure; ++i) {
                    auto cell = cell_of(result, i, sink.keeps_bytes());
                    if (!cell)
                        failure = std::move(cell).error();
                    else
                        row.push_back(std::move(*cell));
                }
                if (failure) break;
                batch.push_back(std::move(row));
                if (batch.size() >= kBatchRows) {
                    co_await sink.rows(std::move(batch));
                    batch = {};
                }
                break;
            }
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
                if (!failure) sink.affected(count_of(result));
                break;
            case PGRES_COPY_IN:
                // COPY FROM STDIN has no data to read here: end it with an error of our own.
                PQputCopyEnd(pg, "COPY FROM STDIN is not supported here");
                if (auto sent = co_await flush(); !sent) co_return sent.error();
                break;
            case PGRES_COPY_OUT: {
                for (;;) {
                    char* buffer = nullptr;
                    const int got = PQgetCopyData(pg, &buffer, 1);
                    if (buffer != nullptr) PQfreemem(buffer);
                    if (got > 0) continue;
                    if (got == -1) break;
                    if (got == -2) co_return pg_client_error(PQerrorMessage(pg));
                    co_await wait(Wait::read);
                    if (!consume()) co_return pg_lost_connection(PQerrorMessage(pg));
                }
                if (!failure) failure = make_error(Errc::database, "COPY TO STDOUT is not supported here");
                break;
            }
            case PGRES_COPY_BOTH:
                co_return make_error(Errc::database, "Replication commands are not supported here");
            case PGRES_FATAL_ERROR:
            case PGRES_BAD_RESPONSE:
                // The cancel this run asked for ends its rows, not the run.
                if (stopping && canceled(result)) break;
                if (!failure) failure = pg_result_error(result);
                break;
            default:
                break;
        }
    }
    if (!failure && !batch.empty()) co_await sink.rows(std::move(batch));
    if (!failure && skipped > 0) sink.skipped(skipped);
    if (!abandoned) cut.done();
    if (failure) co_return std::move(*failure);
    if (!unknown.empty() && !abandoned) co_await lookup_types(sink.columns(), oids, unknown);
    co_return Result<void>{};
}

asio::awaitable<bool> PgConn::stop_statement() {
    co_return co_await cancel_statement(*link_, before_cancel_);
}

asio::awaitable<void> PgConn::settle_in_background() {
    // Free but for the moment an earlier task takes between saying it is done and letting go.
    runtime::AsyncMutex::Guard turn = co_await link_->settle.lock();
    link_->settling.store(true, std::memory_order_release);
    runtime::spawn_detached(co_await asio::this_coro::executor,
                            finish_stopped(link_, before_cancel_, std::move(turn)));
}

asio::awaitable<std::optional<std::vector<ResultColumn>>> PgConn::describe(std::string_view sql) {
    if (!co_await link_->settled() || !usable()) co_return std::nullopt;
    const auto status = PQtransactionStatus(link_->conn.get());
    // An aborted transaction refuses the prepare anyway.
    if (status == PQTRANS_INERROR) co_return std::nullopt;
    if (status != PQTRANS_INTRANS) co_return co_await prepare_columns(sql);
    // Inside the owner's transaction a failed prepare (a text of two statements) would abort it:
    // the prepare runs under a savepoint that is rolled back when it fails.
    if (!co_await run_quietly("SAVEPOINT quorv_describe")) co_return std::nullopt;
    auto columns = co_await prepare_columns(sql);
    if (!columns) (void)co_await run_quietly("ROLLBACK TO SAVEPOINT quorv_describe");
    (void)co_await run_quietly("RELEASE SAVEPOINT quorv_describe");
    co_return columns;
}

asio::awaitable<std::optional<std::vector<ResultColumn>>> PgConn::prepare_columns(std::string_view sql) {
    if (!usable()) co_return std::nullopt;
    PGconn* pg = link_->conn.get();
    const std::string text(sql);
    if (PQsendPrepare(pg, "", text.c_str(), 0, nullptr) == 0) co_return std::nullopt;
    CutOff cut(link_->broken);
    if (!co_await flush()) co_return std::nullopt;
    bool prepared = true;
    for (;;) {
        auto next = co_await next_result();
        if (!next) co_return std::nullopt;
        if (!*next) break;
        if (PQresultStatus(next->get()) != PGRES_COMMAND_OK) prepared = false;
    }
    if (!prepared) {
        cut.done();
        co_return std::nullopt;
    }
    if (PQsendDescribePrepared(pg, "") == 0) co_return std::nullopt;
    if (!co_await flush()) co_return std::nullopt;
    std::optional<std::vector<ResultColumn>> columns;
    std::vector<Oid> oids;
    std::vector<Oid> unknown;
    for (;;) {
        auto next = co_await next_result();
        if (!next) co_return std::nullopt;
        if (!*next) break;
        const PGresult* result = next->get();
        if (PQresultStatus(result) != PGRES_COMMAND_OK || columns) continue;
        columns = columns_of(result, unknown);
        for (int i = 0; i < PQnfields(result); ++i) oids.push_back(PQftype(result, i));
    }
    cut.done();
    if (columns && !unknown.empty()) co_await lookup_types(*columns, oids, unknown);
    co_return columns;
}

asio::awaitable<bool> PgConn::run_quietly(const char* sql) {
    if (!usable()) co_return false;
    PGconn* pg = link_->conn.get();
    if (PQsendQuery(pg, sql) == 0) co_return false;
    CutOff cut(link_->broken);
    if (!co_await flush()) co_return false;
    bool ok = true;
    for (;;) {
        auto next = co_await next_result();
        if (!next) co_return false;
        if (!*next) break;
        const auto status = PQresultStatus(next->get());
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) ok = false;
    }
    cut.done();
    co_return ok;
}

asio::awaitable<bool> PgConn::ping() {
    const bool ready = co_await link_->settled();
    if (!ready) co_return false;
    const bool answered = co_await run_quietly("");
    co_return answered;
}

asio::awaitable<bool> PgConn::reset() {
    if (!co_await link_->settled() || !usable()) co_return false;
    const auto status = PQtransactionStatus(link_->conn.get());
    if (status == PQTRANS_ACTIVE || status == PQTRANS_UNKNOWN) co_return false;
    if (status != PQTRANS_IDLE && !co_await run_quietly("ROLLBACK")) co_return false;
    if (!co_await run_quietly("DISCARD ALL")) co_return false;
    co_return co_await keep_encoding();
}

asio::awaitable<Result<std::unique_ptr<PooledConn>>> open_pg_conn(PgOptions options) {
    auto conn = co_await PgConn::connect(options);
    if (!conn) co_return std::move(conn).error();
    std::unique_ptr<PooledConn> pooled = std::move(*conn);
    co_return std::move(pooled);
}

}  // namespace quorv::db
