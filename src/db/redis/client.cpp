#include "db/redis/client.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "db/redis/resp.hpp"
#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace quorv::db::redis {

namespace asio = boost::asio;

namespace {

// The stream's failure as the client's sentence: a stop (a cancelled caller) as cancelled.
Error io_error(const Error& error) {
    if (error.kind.general == Errc::cancelled)
        return make_error(Errc::cancelled, std::string(kConnectionLost));
    return make_error(Errc::network, std::string(kConnectionLost) + ": " + error.message);
}

}  // namespace

// The socket is a stream with a loop of its own: an exchange there is a blocking write, then
// blocking reads until the replies are in. Exchanges from other executors are handed to that loop,
// which runs them one after another, so replies are in order without a lock.
class Client::Connection {
  public:
    Connection(std::shared_ptr<net::OwnLoopStream> stream, std::chrono::steady_clock::duration reply_limit,
               bool encrypted)
        : stream_(std::move(stream)), reply_limit_(reply_limit), encrypted_(encrypted) {}

    bool usable() const { return !broken_.load() && !stream_->stopped(); }
    bool encrypted() const { return encrypted_; }

    // From any thread: the exchange waiting on the server returns at once, and it and every later
    // one fail with kClosedBeforeAnswer.
    void close() noexcept {
        closed_ = true;
        broken_ = true;
        stream_->stop();
    }
    asio::any_io_executor executor() const { return stream_->executor(); }
    const std::shared_ptr<net::OwnLoopStream>& stream() const { return stream_; }

    // Between exchanges the server sends nothing: anything that can be read then (its close, a
    // TLS close, an error line before it hangs up) ends the connection. While exchanges are under
    // way the connection is in use, not idle, and is not looked at (nor waited for).
    // An exchange handed over while the socket is looked at may have its replies there already:
    // the look counts only when no exchange was under way from before it to after it.
    bool closed_by_server() {
        if (!usable()) return true;
        const std::uint64_t started = started_.load();
        if (in_flight_.load() > 0 || !stream_->readable_now()) return false;
        if (in_flight_.load() > 0 || started_.load() != started) return false;
        broken_ = true;
        return true;
    }

    // One command and its reply: the common case, without a pipeline's vectors.
    asio::awaitable<Result<Reply>> exchange_one(const Command& command) {
        auto work = [this, &command]() -> Result<Reply> {
            Reply reply;
            auto take = [&reply](Reply&& next) { reply = std::move(next); };
            Status done = round_trip(std::span<const Command>(&command, 1), take);
            if (!done) return std::move(done).error();
            return reply;
        };
        const InFlight counted(in_flight_, started_);
        Result<Reply> reply = co_await stream_->run(work);
        co_return reply;
    }

    asio::awaitable<Result<std::vector<Reply>>> exchange(const std::vector<Command>& commands) {
        auto work = [this, &commands]() -> Result<std::vector<Reply>> {
            std::vector<Reply> replies;
            replies.reserve(commands.size());
            auto take = [&replies](Reply&& next) { replies.push_back(std::move(next)); };
            Status done = round_trip(std::span<const Command>(commands), take);
            if (!done) return std::move(done).error();
            return replies;
        };
        const InFlight counted(in_flight_, started_);
        Result<std::vector<Reply>> replies = co_await stream_->run(work);
        co_return replies;
    }

    asio::awaitable<Result<std::vector<Reply>>> exchange_encoded(std::string_view requests,
                                                                 std::size_t count) {
        auto work = [this, requests, count]() -> Result<std::vector<Reply>> {
            std::vector<Reply> replies;
            replies.reserve(count);
            auto take = [&replies](Reply&& next) { replies.push_back(std::move(next)); };
            Status done = round_trip_bytes(requests, count, take);
            if (!done) return std::move(done).error();
            return replies;
        };
        const InFlight counted(in_flight_, started_);
        Result<std::vector<Reply>> replies = co_await stream_->run(work);
        co_return replies;
    }

  private:
    // Counts an exchange from its hand-over to its end, and every one begun.
    class InFlight {
      public:
        InFlight(std::atomic<int>& count, std::atomic<std::uint64_t>& started) : count_(count) {
            ++count_;
            ++started;
        }
        ~InFlight() { --count_; }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

      private:
        std::atomic<int>& count_;
    };

    // On the stream's thread: writes `commands` in one go and hands their replies, in order, to
    // `take`.
    template <class Take>
    Status round_trip(std::span<const Command> commands, Take& take) {
        out_.clear();
        for (const Command& c : commands) append_command(out_, c);
        return round_trip_bytes(out_, commands.size(), take);
    }

    // The same for `count` requests already in RESP's form.
    template <class Take>
    Status round_trip_bytes(std::string_view requests, std::size_t count, Take& take) {
        if (closed_) return closed_error();
        if (broken_) return make_error(Errc::network, std::string(kConnectionLost));
        const auto deadline = std::chrono::steady_clock::now() + reply_limit_;
        if (Status written = stream_->write_all(requests); !written) return fail(written.error());
        std::size_t taken = 0;
        while (taken < count) {
            Result<std::optional<Reply>> next = parser_.next();
            if (!next) return drop(std::move(next).error());
            if (*next) {
                take(std::move(**next));
                ++taken;
                continue;
            }
            Result<std::size_t> got = stream_->read_some(buffer_, deadline);
            if (!got) {
                if (got.error().is(Errc::timeout))
                    return drop(make_error(Errc::timeout, std::string(kNoAnswer)));
                return fail(got.error());
            }
            if (*got == 0) {
                broken_ = true;
                return make_error(Errc::network, std::string(kConnectionLost));
            }
            parser_.feed(std::string_view(buffer_.data(), *got));
        }
        return ok_status();
    }

    // A server that answers past the cap or not at all: the connection is closed, so that
    // nothing more of its answer is read or waited for.
    Error drop(Error error) {
        broken_ = true;
        stream_->stop();
        if (closed_) return closed_error();
        return error;
    }

    Error fail(const Error& error) {
        // Replies still on their way would answer the next request: the connection is done.
        broken_ = true;
        if (closed_) return closed_error();
        return io_error(error);
    }

    static Error closed_error() { return make_error(Errc::cancelled, std::string(kClosedBeforeAnswer)); }

    std::shared_ptr<net::OwnLoopStream> stream_;
    std::chrono::steady_clock::duration reply_limit_;
    bool encrypted_;
    // The requests being written (kept, with its capacity, between exchanges).
    std::string out_;
    RespParser parser_;
    std::array<char, 64 * 1024> buffer_{};
    std::atomic<bool> broken_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int> in_flight_{0};
    std::atomic<std::uint64_t> started_{0};
};

Result<Reply> reply_or_error(Reply reply) {
    if (reply.kind == Reply::Kind::error) return make_error(Errc::database, std::move(reply.text));
    return reply;
}

void Client::close() const noexcept {
    if (connection_) connection_->close();
}

bool Client::usable() const {
    return connection_ && connection_->usable();
}

bool Client::closed_by_server() const {
    return !connection_ || connection_->closed_by_server();
}

bool Client::encrypted() const {
    return connection_ && connection_->encrypted();
}

asio::awaitable<Result<Reply>> Client::command(Command command) const {
    if (!connection_) co_return make_error(Errc::network, std::string(kConnectionLost));
    const std::shared_ptr<Connection> connection = connection_;
    Result<Reply> reply = co_await connection->exchange_one(command);
    co_return reply;
}

asio::awaitable<Result<std::vector<Reply>>> Client::pipeline(std::vector<Command> commands) const {
    if (!connection_) co_return make_error(Errc::network, std::string(kConnectionLost));
    if (commands.empty()) co_return std::vector<Reply>{};
    const std::shared_ptr<Connection> connection = connection_;
    Result<std::vector<Reply>> replies = co_await connection->exchange(commands);
    co_return replies;
}

asio::awaitable<Result<std::vector<Reply>>> Client::pipeline_encoded(std::string requests,
                                                                     std::size_t count) const {
    if (!connection_) co_return make_error(Errc::network, std::string(kConnectionLost));
    if (count == 0) co_return std::vector<Reply>{};
    const std::shared_ptr<Connection> connection = connection_;
    Result<std::vector<Reply>> replies = co_await connection->exchange_encoded(requests, count);
    co_return replies;
}

std::shared_ptr<net::OwnLoopStream> Client::stream_of(const Connection& connection) {
    return connection.stream();
}

asio::any_io_executor Client::executor() const {
    return connection_ ? connection_->executor() : asio::any_io_executor{};
}

namespace {

// A TCP connection to the server, inside TLS when `tls`.
asio::awaitable<Result<std::shared_ptr<Client::Connection>>> open_connection(const ClientSettings& settings,
                                                                             bool tls) {
    net::OwnLoopTarget target{settings.host, settings.port, tls, settings.tls_name};
    Result<std::shared_ptr<net::OwnLoopStream>> stream =
        co_await net::OwnLoopStream::connect(std::move(target));
    if (!stream) {
        if (stream.error().kind.general == Errc::cancelled) co_return io_error(stream.error());
        co_return std::move(stream).error();
    }
    co_return std::make_shared<Client::Connection>(std::move(*stream), settings.reply_limit, tls);
}

}  // namespace

std::string plain_server_text(const ClientSettings& settings) {
    return "The Redis server at " + settings.host + ":" + std::to_string(settings.port) +
           " does not use TLS, and this connection requires it: set the connection's TLS to off, or "
           "turn TLS on at the server.";
}

std::string certificate_wanted_text(const ClientSettings& settings) {
    return "The Redis server at " + settings.host + ":" + std::to_string(settings.port) +
           " asks for a client certificate (tls-auth-clients), which Quorv does not send: set "
           "tls-auth-clients to no or optional at the server.";
}

namespace {

// OpenSSL's words for TLS 1.3's alert of a server that wanted a certificate of the client and got
// none. (A TLS 1.2 server sends a handshake failure, which has other causes too: left as it is.)
bool certificate_wanted(const Error& error) {
    return error.message.find("alert certificate required") != std::string::npos;
}

// How long a TLS handshake may go unanswered before the server is asked whether it speaks plain RESP.
constexpr std::chrono::seconds kPlainProbeAfter{3};

asio::awaitable<Result<std::shared_ptr<Client::Connection>>> open_connection(const ClientSettings& settings,
                                                                             bool tls);

// Ends once the server, asked in the clear kPlainProbeAfter from now, has answered a PING in RESP;
// never otherwise (until cancelled).
asio::awaitable<void> answers_plain(ClientSettings settings) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(kPlainProbeAfter);
    if (auto [ec] = co_await timer.async_wait(runtime::kUseTuple); ec) co_return;
    if (auto plain = co_await open_connection(settings, false)) {
        const Command ping(1, "PING");
        if (co_await (*plain)->exchange_one(ping)) co_return;
    }
    timer.expires_at(asio::steady_timer::time_point::max());
    (void)co_await timer.async_wait(runtime::kUseTuple);
    throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace

asio::awaitable<Result<Client>> Client::connect(ClientSettings settings) {
    std::shared_ptr<Connection> connection;
    if (settings.tls == Tls::require) {
        // A plain server reads a TLS hello as the start of a command line and waits for its end
        // without a word: a handshake still unanswered after kPlainProbeAfter has the server asked
        // in the clear (a PING, nothing secret), and one that answers it in RESP is said to be plain
        // at once, instead of at the connect's time limit.
        auto first = co_await runtime::first_of(open_connection(settings, true), answers_plain(settings));
        if (first.index() == 1) co_return make_error(Errc::refused, plain_server_text(settings));
        auto opened = std::move(std::get<0>(first));
        if (!opened && certificate_wanted(opened.error()))
            co_return make_error(Errc::refused, certificate_wanted_text(settings));
        QUORV_CO_TRY(connection, std::move(opened));
    }
    if (settings.tls == Tls::prefer) {
        // A PING in the clear: any RESP reply (PONG, or an error such as NOAUTH) proves that the
        // server speaks plain RESP here. Bytes that are not RESP (a TLS alert) or a hang-up leave
        // TLS to try.
        QUORV_CO_TRY(std::shared_ptr<Connection> plain, co_await open_connection(settings, false));
        const Command ping(1, "PING");
        Result<Reply> answer = co_await plain->exchange_one(ping);
        if (answer) {
            connection = std::move(plain);
        } else if (answer.error().kind.general == Errc::cancelled) {
            co_return std::move(answer).error();
        }
    }
    if (!connection) {
        auto opened = co_await open_connection(settings, settings.tls != Tls::off);
        if (!opened && certificate_wanted(opened.error()))
            co_return make_error(Errc::refused, certificate_wanted_text(settings));
        QUORV_CO_TRY(connection, std::move(opened));
    }

    // The login, the database, the library, then a PING that fails when a password was wanted.
    std::vector<Command> hello;
    enum class Check { must_pass, ignored };
    std::vector<Check> checks;
    const bool has_password = settings.password && !settings.password->empty();
    const bool has_user = settings.username && !settings.username->empty();
    if (has_password) {
        if (has_user)
            hello.push_back({"AUTH", *settings.username, *settings.password});
        else
            hello.push_back({"AUTH", *settings.password});
        checks.push_back(Check::must_pass);
    }
    if (settings.database != 0) {
        hello.push_back({"SELECT", std::to_string(settings.database)});
        checks.push_back(Check::must_pass);
    }
    hello.push_back({"CLIENT", "SETINFO", "LIB-NAME", settings.library_name});
    checks.push_back(Check::ignored);
    if (!settings.library_version.empty()) {
        hello.push_back({"CLIENT", "SETINFO", "LIB-VER", settings.library_version});
        checks.push_back(Check::ignored);
    }
    hello.push_back({"PING"});
    checks.push_back(Check::must_pass);
    auto greeted = co_await connection->exchange(hello);
    // Under TLS 1.3 the server checks the client's certificate after the handshake: its alert
    // ends the first exchange.
    if (!greeted && connection->encrypted() &&
        (certificate_wanted(greeted.error()) || connection->stream()->certificate_requested()))
        co_return make_error(Errc::refused, certificate_wanted_text(settings));
    QUORV_CO_TRY(std::vector<Reply> replies, std::move(greeted));
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (checks[i] == Check::ignored) continue;
        if (replies[i].kind == Reply::Kind::error)
            co_return make_error(Errc::database, std::move(replies[i].text));
    }
    co_return Client(std::move(connection));
}

}  // namespace quorv::db::redis
