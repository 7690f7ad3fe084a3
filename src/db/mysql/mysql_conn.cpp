#include "db/mysql/mysql_conn.hpp"

#include <errmsg.h>
#include <fcntl.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "db/conn/limits.hpp"
#include "db/mysql/auth_error_text.hpp"
#include "db/mysql/result_columns.hpp"
#include "db/value_text.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/deadline.hpp"
#include "runtime/spawn.hpp"
#include "runtime/use_tuple.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

// The events of whichever wait ends first; the others are cancelled.
asio::awaitable<int> first_event(asio::awaitable<int> a, asio::awaitable<int> b) {
    auto first = co_await runtime::first_of(std::move(a), std::move(b));
    co_return first.index() == 0 ? std::get<0>(first) : std::get<1>(first);
}

asio::awaitable<int> first_event(asio::awaitable<int> a, asio::awaitable<int> b, asio::awaitable<int> c) {
    auto either = first_event(std::move(a), std::move(b));
    co_return co_await first_event(std::move(either), std::move(c));
}

// The login methods a connection accepts from a server.
constexpr const char* kAllowedLogins =
    "mysql_native_password,caching_sha2_password,sha256_password,client_ed25519";

// The stack size of the library's non-blocking calls.
constexpr std::size_t kCallStackBytes = 256 * 1024;

// Rows handed to the sink at a time.
constexpr std::size_t kBatchRows = 512;

bool client_error(unsigned int code) {
    return code >= CR_MIN_ERROR && code <= CR_MAX_ERROR;
}

Error driver_error(MYSQL* mysql) {
    const unsigned int code = mysql_errno(mysql);
    DriverError error;
    error.kind = code != 0 && !client_error(code) ? DriverErrorKind::server : DriverErrorKind::other;
    error.display = mysql_error(mysql);
    error.server_message = error.display;
    return make_error(ErrorKind{Errc::database, "mysql", static_cast<int>(code)}, auth_error_text(error));
}

// Marks the connection broken unless the operation it guards reached its end: a coroutine
// destroyed while the library waits mid-response leaves the connection out of step.
class InFlight {
  public:
    explicit InFlight(std::atomic<bool>& broken) : broken_(broken) {}
    ~InFlight() {
        if (!finished_) broken_ = true;
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    void finish() { finished_ = true; }

  private:
    std::atomic<bool>& broken_;
    bool finished_ = false;
};

// How a read of rows ended: read to its end, or handed to the task that finishes a stopped read.
enum class ReadEnd { whole, settling };

}  // namespace

class MysqlConn::Impl : public std::enable_shared_from_this<MysqlConn::Impl> {
  public:
    explicit Impl(asio::any_io_executor executor) : io_(executor), timer_(executor) {}
    ~Impl() {
        boost::system::error_code ignored;
        if (io_.is_open()) io_.close(ignored);
        if (mysql_ == nullptr) return;
        // A connection left mid-response gets no more answers: shut the socket first, so that
        // whatever the library still sends or reads while it closes fails at once.
        if (broken_) {
            const auto fd = mysql_get_socket(mysql_);
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        }
        if (open_result_ != nullptr) mysql_free_result(open_result_);
        if (open_stmt_ != nullptr) mysql_stmt_close(open_stmt_);
        mysql_close(mysql_);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Waits for what a _start/_cont status asks for (read, write, time-out); returns the events
    // that happened, or 0 when the wait was cancelled or the socket failed.
    asio::awaitable<int> wait(int status) {
        const int fd = mysql_get_socket(mysql_);
        if (fd < 0) co_return 0;
        if (fd != watched_fd_) {
            boost::system::error_code ignored;
            if (io_.is_open()) io_.close(ignored);
            // Asio watches a descriptor of its own of the same socket; the library owns and closes fd.
            io_.assign(::dup(fd));
            watched_fd_ = fd;
        }
        const bool read = (status & MYSQL_WAIT_READ) != 0;
        const bool write = (status & MYSQL_WAIT_WRITE) != 0;
        const bool timed = (status & MYSQL_WAIT_TIMEOUT) != 0;
        if (timed) timer_.expires_after(std::chrono::milliseconds(mysql_get_timeout_value_ms(mysql_)));
        if (read && write && timed)
            co_return co_await first_event(on_ready(Wait::wait_read, MYSQL_WAIT_READ),
                                           on_ready(Wait::wait_write, MYSQL_WAIT_WRITE), on_timer());
        if (read && write)
            co_return co_await first_event(on_ready(Wait::wait_read, MYSQL_WAIT_READ),
                                           on_ready(Wait::wait_write, MYSQL_WAIT_WRITE));
        if (read && timed)
            co_return co_await first_event(on_ready(Wait::wait_read, MYSQL_WAIT_READ), on_timer());
        if (write && timed)
            co_return co_await first_event(on_ready(Wait::wait_write, MYSQL_WAIT_WRITE), on_timer());
        if (read) co_return co_await on_ready(Wait::wait_read, MYSQL_WAIT_READ);
        if (write) co_return co_await on_ready(Wait::wait_write, MYSQL_WAIT_WRITE);
        if (timed) co_return co_await on_timer();
        co_return MYSQL_WAIT_READ;
    }

    // Runs one non-blocking call to its end: `start()` and `cont(events)` return the library's
    // status. False when a wait failed or was cancelled (the connection is then broken).
    template <class Start, class Cont>
    asio::awaitable<bool> drive(Start start, Cont cont) {
        int status = start();
        while (status != 0) {
            const int events = co_await wait(status);
            if (events == 0) {
                broken_ = true;
                co_return false;
            }
            status = cont(events);
        }
        co_return true;
    }

    Error failure() {
        if (client_error(mysql_errno(mysql_))) broken_ = true;
        return driver_error(mysql_);
    }

    Error cut_off() {
        broken_ = true;
        return make_error(Errc::cancelled, "The connection to the server was interrupted");
    }

    asio::awaitable<Result<ReadEnd>> read_rows(ResultSink& sink) {
        MYSQL_RES* result = mysql_use_result(mysql_);
        if (result == nullptr) co_return failure();
        open_result_ = result;
        const unsigned int width = mysql_num_fields(result);

        std::vector<Row> batch;
        batch.reserve(kBatchRows);
        std::size_t room = sink.room();
        std::uint64_t skipped = 0;
        bool described = !sink.columns().empty();
        const bool keep_bytes = sink.keeps_bytes();
        for (;;) {
            MYSQL_ROW row = nullptr;
            int status = mysql_fetch_row_start(&row, result);
            while (status != 0) {
                const int events = co_await wait(status);
                if (events == 0) co_return cut_off();
                sink.received();
                status = mysql_fetch_row_cont(&row, result, events);
            }
            if (row == nullptr) break;
            if (!described) {
                sink.columns() = mysql_result_columns(std::span(mysql_fetch_fields(result), width));
                described = true;
            }
            if (room == 0) {
                ++skipped;
                // Enough rows of a plain read: the answer is complete. The statement is stopped and
                // its remaining rows dropped before the connection serves anything else.
                if (sink.stops_at_cap() && stopper) {
                    if (!batch.empty()) co_await sink.rows(std::move(batch));
                    sink.skipped(skipped);
                    sink.affected(0);
                    co_await settle_in_background(result);
                    co_return ReadEnd::settling;
                }
                continue;
            }
            const unsigned long* lengths = mysql_fetch_lengths(result);
            Row cells;
            cells.reserve(width);
            for (unsigned int i = 0; i < width; ++i) {
                if (row[i] == nullptr) {
                    cells.emplace_back(std::nullopt);
                    continue;
                }
                const std::string_view bytes(row[i], lengths[i]);
                if (keep_bytes || text::is_valid_utf8(bytes))
                    cells.emplace_back(std::string(bytes));
                else
                    cells.emplace_back(hex_text(bytes));
            }
            batch.push_back(std::move(cells));
            --room;
            if (batch.size() == kBatchRows) {
                std::vector<Row> full;
                full.swap(batch);
                batch.reserve(kBatchRows);
                co_await sink.rows(std::move(full));
                room = sink.room();
            }
        }
        if (mysql_errno(mysql_) != 0) {
            // The server ended the rows with an error: nothing more is coming, so freeing reads nothing.
            open_result_ = nullptr;
            mysql_free_result(result);
            co_return failure();
        }
        if (!batch.empty()) co_await sink.rows(std::move(batch));
        sink.skipped(skipped);
        sink.affected(0);

        open_result_ = nullptr;
        const bool freed = co_await drive([&] { return mysql_free_result_start(result); },
                                          [&](int events) { return mysql_free_result_cont(result, events); });
        if (!freed) co_return cut_off();
        co_return ReadEnd::whole;
    }

    // Waits until a stopped read that an earlier run handed over is finished; false when the wait
    // was cancelled (the connection is then left to that task, untouched).
    asio::awaitable<bool> settled() {
        if (!settling_.load(std::memory_order_acquire)) co_return true;
        try {
            const runtime::AsyncMutex::Guard turn = co_await settle_.lock();
        } catch (const boost::system::system_error&) {
            co_return false;
        }
        co_return true;
    }

    // While settling: the connection's state as the caller's run left it, for the questions that
    // are answered without waiting.
    bool settling() const { return settling_.load(std::memory_order_acquire); }
    bool escapes_off_when_handed_over = false;

    // The server status of the last reply: sql_mode NO_BACKSLASH_ESCAPES.
    bool no_backslash_escapes_now() const {
        unsigned int status = 0;
        if (mariadb_get_infov(mysql_, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return false;
        return (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
    }

    // Stops the statement running on this connection from a second one (see set_stopper).
    Stopper stopper;

    MYSQL* mysql_ = nullptr;
    MYSQL_RES* open_result_ = nullptr;
    MYSQL_STMT* open_stmt_ = nullptr;
    std::atomic<bool> broken_ = false;
    // How the last run's first answer failed, for a caller that may send the statement again.
    StartFailure start_failure_ = StartFailure::none;

  private:
    using Wait = asio::posix::stream_descriptor::wait_type;

    asio::awaitable<int> on_ready(Wait type, int event) {
        auto [ec] = co_await io_.async_wait(type, runtime::kUseTuple);
        co_return ec ? 0 : event;
    }
    asio::awaitable<int> on_timer() {
        auto [ec] = co_await timer_.async_wait(runtime::kUseTuple);
        co_return ec ? 0 : MYSQL_WAIT_TIMEOUT;
    }

    // Starts the task that stops the statement of `result` and reads its remaining rows; the
    // connection's next operation waits for it (settled()).
    asio::awaitable<void> settle_in_background(MYSQL_RES* result) {
        // Free but for the moment an earlier task takes between saying it is done and letting go.
        runtime::AsyncMutex::Guard turn = co_await settle_.lock();
        escapes_off_when_handed_over = no_backslash_escapes_now();
        settling_.store(true, std::memory_order_release);
        runtime::spawn_detached(co_await asio::this_coro::executor,
                                settle(shared_from_this(), result, std::move(turn)));
    }

    static asio::awaitable<void> settle(std::shared_ptr<Impl> self, MYSQL_RES* result,
                                        runtime::AsyncMutex::Guard handed) {
        // The turn points into the mutex that `self` owns. A frame destroyed unfinished (its
        // runtime stopped meanwhile) destroys its locals first, then its parameters in an order
        // compilers do not agree on (GCC: first to last, `self` before the turn): held in a local,
        // the turn is let go while the mutex is still there.
        runtime::AsyncMutex::Guard turn = std::move(handed);
        if (!co_await self->finish_stopped(result)) {
            // The rest of the response stays unread: the connection goes, and with it the statement.
            self->broken_ = true;
            const int fd = mysql_get_socket(self->mysql_);
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        }
        self->settling_.store(false, std::memory_order_release);
        turn.unlock();
        // `self` may be the last owner: the connection closes here.
    }

    // True when the server took the stop and the rows sent meanwhile were read up to the end of
    // the response, all within kStopLimit each.
    asio::awaitable<bool> finish_stopped(MYSQL_RES* result) {
        InFlight flight(broken_);
        const Stopper stop = stopper;
        if (!co_await stop(mysql_thread_id(mysql_))) co_return false;
        const std::optional<bool> drained = co_await runtime::with_deadline(kStopLimit, drop_rest(result));
        if (!drained.value_or(false)) co_return false;
        flight.finish();
        co_return true;
    }

    // Reads and drops the rows up to the server's interruption error, or to the end of a
    // statement that ended before the stop reached it.
    asio::awaitable<bool> drop_rest(MYSQL_RES* result) {
        for (;;) {
            MYSQL_ROW row = nullptr;
            int status = mysql_fetch_row_start(&row, result);
            while (status != 0) {
                const int events = co_await wait(status);
                if (events == 0) co_return false;
                status = mysql_fetch_row_cont(&row, result, events);
            }
            if (row == nullptr) break;
        }
        if (const unsigned int code = mysql_errno(mysql_); code != 0) {
            // The server ended the rows with an error (the stop's, or one of the statement's own
            // past the cap): nothing more is coming, so freeing reads nothing.
            open_result_ = nullptr;
            mysql_free_result(result);
            co_return !client_error(code);
        }
        open_result_ = nullptr;
        if (!co_await drive([&] { return mysql_free_result_start(result); },
                            [&](int events) { return mysql_free_result_cont(result, events); }))
            co_return false;
        // A statement of no effect takes a stop that may still be pending, so that it cannot end
        // the owner's next statement.
        int ret = 0;
        constexpr std::string_view kNothing = "DO 0";
        if (!co_await drive(
                [&] { return mysql_real_query_start(&ret, mysql_, kNothing.data(), kNothing.size()); },
                [&](int events) { return mysql_real_query_cont(&ret, mysql_, events); }))
            co_return false;
        co_return ret == 0 || !client_error(mysql_errno(mysql_));
    }

    asio::posix::stream_descriptor io_;
    asio::steady_timer timer_;
    int watched_fd_ = -1;
    // Set while a stopped read is being finished; settle_ is held for that time (and a moment longer).
    std::atomic<bool> settling_ = false;
    runtime::AsyncMutex settle_;
};

MysqlConn::MysqlConn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MysqlConn::~MysqlConn() = default;

namespace {

const char* present(const std::optional<std::string>& value) {
    return value && !value->empty() ? value->c_str() : nullptr;
}

// One login attempt to `address` (a numeric address, so that the library resolves nothing and
// never blocks).
asio::awaitable<Result<std::unique_ptr<MysqlConn::Impl>>> login(const MysqlOptions& options,
                                                                const std::string& address) {
    auto impl = std::make_unique<MysqlConn::Impl>(co_await asio::this_coro::executor);
    impl->mysql_ = mysql_init(nullptr);
    if (impl->mysql_ == nullptr) co_return make_error(Errc::database, "Out of memory");
    MYSQL* mysql = impl->mysql_;
    // The library runs each call on a stack of its own, allocated without a guard page: room for an
    // OpenSSL handshake with a long certificate chain, well beyond its 60 KiB default.
    const std::size_t call_stack = kCallStackBytes;
    mysql_options(mysql, MYSQL_OPT_NONBLOCK, &call_stack);
    // "localhost" means TCP here as any other name does, never the server's Unix socket.
    const unsigned int tcp = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &tcp);
    // A server may not read this machine's files through LOAD DATA LOCAL.
    const unsigned int no_local_files = 0;
    mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &no_local_files);
    // Only the login methods that need nothing but the password: the dialog plugin would ask on the
    // terminal, the clear-text one would hand the password to whoever asks for it.
    mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, kAllowedLogins);
    // Statements and values travel as UTF-8 (all of it, not the three-byte subset) whatever the
    // tables' own character sets: the server converts both ways.
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    switch (options.tls) {
        case MysqlTls::disable:
            break;
        case MysqlTls::prefer:
            mysql_ssl_set(mysql, nullptr, nullptr, nullptr, nullptr, nullptr);
            break;
        case MysqlTls::require: {
            const my_bool on = 1;
            mysql_options(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
            break;
        }
    }
    MYSQL* connected = nullptr;
    const bool done = co_await impl->drive(
        [&] {
            return mysql_real_connect_start(&connected, mysql, address.c_str(), options.user.c_str(),
                                            present(options.password), present(options.database),
                                            options.port, nullptr, 0);
        },
        [&](int events) { return mysql_real_connect_cont(&connected, mysql, events); });
    if (!done) co_return make_error(Errc::cancelled, "The connection attempt was interrupted");
    if (connected == nullptr) co_return driver_error(mysql);
    // A host that vanished without a reset ends the connection instead of holding a statement.
    const int fd = mysql_get_socket(mysql);
    (void)set_dead_peer_options(fd);
    // The library leaves the socket blocking once TLS is set up: its reads would then wait inside
    // SSL_read on a runtime thread, beyond any time limit or cancel. Non-blocking, an SSL_read that
    // wants more bytes hands the wait back to us as any other read does.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK) == 0)
        (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // Connector/C takes a plain connection from a server without TLS even when told to enforce TLS
    // (it refuses only when it also verifies the certificate): refuse it here, with its own text.
    if (options.tls == MysqlTls::require && mysql_get_ssl_cipher(mysql) == nullptr)
        co_return make_error(ErrorKind{Errc::database, "mysql", CR_SSL_CONNECTION_ERROR},
                             "TLS/SSL error: SSL is required, but the server does not support it");
    co_return std::move(impl);
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<MysqlConn>>> MysqlConn::connect(MysqlOptions options) {
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [ec, found] =
        co_await resolver.async_resolve(options.host, std::to_string(options.port), runtime::kUseTuple);
    if (ec)
        co_return make_error(Errc::network,
                             "Unknown server host '" + options.host + "' (" + ec.message() + ")");
    std::vector<asio::ip::address> addresses;
    for (const auto& entry : found) addresses.push_back(entry.endpoint().address());
    co_return co_await connect_addresses(std::move(options), std::move(addresses));
}

asio::awaitable<Result<std::unique_ptr<MysqlConn>>> MysqlConn::connect_addresses(
    MysqlOptions options, std::vector<asio::ip::address> addresses) {
    std::optional<Error> last;
    for (const auto& address : addresses) {
        auto attempt = co_await login(options, address.to_string());
        if (attempt) co_return std::unique_ptr<MysqlConn>(new MysqlConn(std::move(*attempt)));
        // Only a refused or unreachable address gives way to the next one (the non-blocking connect
        // reports a refusal as CR_CONNECTION_ERROR, with CR_CONN_HOST_ERROR's message).
        const auto& kind = attempt.error().kind;
        const bool unreachable = kind.code == CR_CONN_HOST_ERROR || kind.code == CR_CONNECTION_ERROR;
        if (kind.domain != "mysql" || !unreachable) co_return attempt.error();
        last = attempt.error();
    }
    if (last) co_return *last;
    co_return make_error(Errc::network, "Unknown server host '" + options.host + "'");
}

asio::awaitable<Result<void>> MysqlConn::run(std::string_view sql, ResultSink& sink) {
    auto& impl = *impl_;
    // Nothing is sent on a connection already lost or still busy: the statement has not run.
    impl.start_failure_ = StartFailure::unsent;
    if (!co_await impl.settled())
        co_return make_error(Errc::cancelled, "The connection to the server was interrupted");
    if (!usable()) co_return make_error(Errc::unavailable, "The connection to the server was lost");
    impl.start_failure_ = StartFailure::none;
    InFlight flight(impl.broken_);
    MYSQL* mysql = impl.mysql_;
    sink.begin({});
    int ret = 0;
    if (!co_await impl.drive([&] { return mysql_real_query_start(&ret, mysql, sql.data(), sql.size()); },
                             [&](int events) { return mysql_real_query_cont(&ret, mysql, events); }))
        co_return impl.cut_off();
    if (ret != 0) {
        flight.finish();
        // "Server has gone away": the library could not send the query. "Lost connection" or
        // "Connection was killed" as the first answer: the server ended the session (a KILL, a
        // restart) around the query, which may have begun, so only a read is sent again.
        const unsigned int code = mysql_errno(mysql);
        impl.start_failure_ = code == CR_SERVER_GONE_ERROR                             ? StartFailure::unsent
                              : code == CR_SERVER_LOST || code == ER_CONNECTION_KILLED ? StartFailure::ended
                                                                                       : StartFailure::none;
        co_return impl.failure();
    }
    // The statement's first answer (its columns, or what it changed) is in: the server has spoken,
    // even when the rows that follow are already buffered and no further read waits.
    sink.received();
    for (;;) {
        if (mysql_field_count(mysql) == 0) {
            sink.affected(mysql_affected_rows(mysql));
        } else if (auto read = co_await impl.read_rows(sink); !read) {
            if (!impl.broken_) flight.finish();
            co_return read.error();
        } else if (*read == ReadEnd::settling) {
            break;
        }
        if (!mysql_more_results(mysql)) break;
        int next = 0;
        if (!co_await impl.drive([&] { return mysql_next_result_start(&next, mysql); },
                                 [&](int events) { return mysql_next_result_cont(&next, mysql, events); }))
            co_return impl.cut_off();
        if (next > 0) {
            flight.finish();
            co_return impl.failure();
        }
        if (next < 0) break;
        sink.received();
    }
    flight.finish();
    co_return Result<void>{};
}

asio::awaitable<std::optional<std::vector<ResultColumn>>> MysqlConn::describe(std::string_view sql) {
    auto& impl = *impl_;
    if (!co_await impl.settled() || !usable()) co_return std::nullopt;
    InFlight flight(impl.broken_);
    MYSQL_STMT* stmt = mysql_stmt_init(impl.mysql_);
    if (stmt == nullptr) {
        flight.finish();
        co_return std::nullopt;
    }
    impl.open_stmt_ = stmt;
    int ret = 0;
    if (!co_await impl.drive([&] { return mysql_stmt_prepare_start(&ret, stmt, sql.data(), sql.size()); },
                             [&](int events) { return mysql_stmt_prepare_cont(&ret, stmt, events); }))
        co_return std::nullopt;
    std::optional<std::vector<ResultColumn>> columns;
    if (ret == 0) {
        if (MYSQL_RES* meta = mysql_stmt_result_metadata(stmt)) {
            columns = mysql_result_columns(std::span(mysql_fetch_fields(meta), mysql_num_fields(meta)));
            mysql_free_result(meta);
        }
    }
    impl.open_stmt_ = nullptr;
    my_bool closed = 0;
    if (!co_await impl.drive([&] { return mysql_stmt_close_start(&closed, stmt); },
                             [&](int events) { return mysql_stmt_close_cont(&closed, stmt, events); }))
        co_return std::nullopt;
    flight.finish();
    co_return columns;
}

bool MysqlConn::usable() const {
    return !impl_->broken_;
}

StartFailure MysqlConn::failed_before_start() const {
    return impl_->start_failure_;
}

bool MysqlConn::closed_by_server() {
    // The rows of a stopped read are still coming in: the next operation waits for them.
    if (impl_->settling()) return false;
    if (impl_->broken_) return true;
    const int fd = mysql_get_socket(impl_->mysql_);
    if (fd < 0) return true;
    // The server sends nothing between statements unless it ends the session (a restart, a
    // KILL, its wait_timeout): an error packet, the close, or both. Either makes it unusable.
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, 0) <= 0) return false;
    impl_->broken_ = true;
    return true;
}

std::optional<std::uint64_t> MysqlConn::matched_rows() const {
    // An UPDATE's information line: "Rows matched: 1  Changed: 0  Warnings: 0".
    constexpr std::string_view kMatched = "Rows matched: ";
    if (impl_->settling()) return std::nullopt;
    const char* info = mysql_info(impl_->mysql_);
    if (info == nullptr) return std::nullopt;
    const std::string_view text(info);
    if (!text.starts_with(kMatched)) return std::nullopt;
    std::uint64_t rows = 0;
    const char* first = text.data() + kMatched.size();
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), rows);
    if (ec != std::errc{} || end == first) return std::nullopt;
    return rows;
}

bool MysqlConn::no_backslash_escapes() const {
    if (impl_->settling()) return impl_->escapes_off_when_handed_over;
    return impl_->no_backslash_escapes_now();
}

asio::awaitable<bool> MysqlConn::ping() {
    auto& impl = *impl_;
    if (!co_await impl.settled() || !usable()) co_return false;
    InFlight flight(impl.broken_);
    int ret = 0;
    if (!co_await impl.drive([&] { return mysql_ping_start(&ret, impl.mysql_); },
                             [&](int events) { return mysql_ping_cont(&ret, impl.mysql_, events); }))
        co_return false;
    flight.finish();
    if (ret != 0) impl.broken_ = true;
    co_return ret == 0;
}

asio::awaitable<bool> MysqlConn::reset() {
    auto& impl = *impl_;
    if (!co_await impl.settled() || !usable()) co_return false;
    InFlight flight(impl.broken_);
    int ret = 0;
    if (!co_await impl.drive(
            [&] { return mysql_reset_connection_start(&ret, impl.mysql_); },
            [&](int events) { return mysql_reset_connection_cont(&ret, impl.mysql_, events); }))
        co_return false;
    flight.finish();
    if (ret != 0) impl.broken_ = true;
    co_return ret == 0;
}

asio::awaitable<bool> MysqlConn::stop_statement() {
    if (!impl_->stopper || impl_->broken_) co_return false;
    co_return co_await impl_->stopper(mysql_thread_id(impl_->mysql_));
}

void MysqlConn::set_stopper(Stopper stopper) {
    impl_->stopper = std::move(stopper);
}

std::uint64_t MysqlConn::thread_id() const {
    return mysql_thread_id(impl_->mysql_);
}

}  // namespace quorv::db
