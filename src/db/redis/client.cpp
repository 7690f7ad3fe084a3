#include "db/redis/client.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <atomic>
#include <span>
#include <variant>

#include "db/redis/resp.hpp"
#include "net/tls.hpp"
#include "runtime/async_mutex.hpp"

namespace quorv::db::redis {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using TlsStream = asio::ssl::stream<tcp::socket>;

Error io_error(const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted)
        return make_error(Errc::cancelled, std::string(kConnectionLost));
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        return make_error(Errc::network, std::string(kConnectionLost));
    return make_error(Errc::network, std::string(kConnectionLost) + ": " + ec.message());
}

bool is_address(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// Why the handshake failed: the certificate check's own text when that was it, else the TLS text.
std::string handshake_reason(SSL* ssl, const boost::system::error_code& ec) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) return X509_verify_cert_error_string(verify);
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        return "the server closed the connection";
    return ec.message();
}

}  // namespace

class Client::Connection {
  public:
    explicit Connection(tcp::socket socket) : stream_(std::move(socket)) {}
    Connection(std::unique_ptr<asio::ssl::context> context, std::unique_ptr<TlsStream> stream)
        : context_(std::move(context)), stream_(std::move(stream)) {}
    ~Connection() {
        boost::system::error_code ignored;
        lowest().close(ignored);
    }

    bool usable() const { return !broken_.load(); }

    template <class F>
    decltype(auto) with_stream(F&& f) {
        if (auto* plain = std::get_if<tcp::socket>(&stream_)) return f(*plain);
        return f(*std::get<std::unique_ptr<TlsStream>>(stream_));
    }

    // One command and its reply: the common case, without a pipeline's vectors.
    asio::awaitable<Result<Reply>> exchange_one(const Command& command) {
        Reply reply;
        auto take = [&reply](Reply&& next) { reply = std::move(next); };
        Status done = co_await round_trip(std::span<const Command>(&command, 1), take);
        if (!done) co_return std::move(done).error();
        co_return reply;
    }

    asio::awaitable<Result<std::vector<Reply>>> exchange(const std::vector<Command>& commands) {
        std::vector<Reply> replies;
        replies.reserve(commands.size());
        auto take = [&replies](Reply&& next) { replies.push_back(std::move(next)); };
        Status done = co_await round_trip(std::span<const Command>(commands), take);
        if (!done) co_return std::move(done).error();
        co_return replies;
    }

  private:
    // Writes `commands` in one go and hands their replies, in order, to `take`. Exchanges on one
    // connection run one after another.
    template <class Take>
    asio::awaitable<Status> round_trip(std::span<const Command> commands, Take& take) {
        runtime::AsyncMutex::Guard guard;
        if (auto free = lock_.try_lock()) {
            guard = std::move(*free);
        } else {
            runtime::AsyncMutex::Guard waited = co_await lock_.lock();
            guard = std::move(waited);
        }
        if (broken_) co_return make_error(Errc::network, std::string(kConnectionLost));
        out_.clear();
        for (const Command& c : commands) append_command(out_, c);
        boost::system::error_code ec;
        co_await with_stream([&](auto& s) {
            return asio::async_write(s, asio::buffer(out_), asio::redirect_error(asio::use_awaitable, ec));
        });
        if (ec) co_return fail(ec);
        std::size_t taken = 0;
        while (taken < commands.size()) {
            Result<std::optional<Reply>> next = parser_.next();
            if (!next) {
                broken_ = true;
                co_return std::move(next).error();
            }
            if (*next) {
                take(std::move(**next));
                ++taken;
                continue;
            }
            std::size_t got = 0;
            got = co_await with_stream([&](auto& s) {
                return s.async_read_some(asio::buffer(buffer_),
                                         asio::redirect_error(asio::use_awaitable, ec));
            });
            if (ec) co_return fail(ec);
            parser_.feed(std::string_view(buffer_.data(), got));
        }
        co_return ok_status();
    }

    Error fail(const boost::system::error_code& ec) {
        // Replies still on their way would answer the next request: the connection is done.
        broken_ = true;
        return io_error(ec);
    }
    tcp::socket::lowest_layer_type& lowest() {
        if (auto* plain = std::get_if<tcp::socket>(&stream_)) return plain->lowest_layer();
        return std::get<std::unique_ptr<TlsStream>>(stream_)->lowest_layer();
    }

    std::unique_ptr<asio::ssl::context> context_;  // outlives the TLS stream
    std::variant<tcp::socket, std::unique_ptr<TlsStream>> stream_;
    runtime::AsyncMutex lock_;
    // The requests being written (kept, with its capacity, between exchanges).
    std::string out_;
    RespParser parser_;
    std::array<char, 64 * 1024> buffer_{};
    std::atomic<bool> broken_{false};
};

Result<Reply> reply_or_error(Reply reply) {
    if (reply.kind == Reply::Kind::error) return make_error(Errc::database, std::move(reply.text));
    return reply;
}

bool Client::usable() const {
    return connection_ && connection_->usable();
}

asio::awaitable<Result<Reply>> Client::command(Command command) const {
    if (!connection_) co_return make_error(Errc::network, std::string(kConnectionLost));
    co_return co_await connection_->exchange_one(command);
}

asio::awaitable<Result<std::vector<Reply>>> Client::pipeline(std::vector<Command> commands) const {
    if (!connection_) co_return make_error(Errc::network, std::string(kConnectionLost));
    if (commands.empty()) co_return std::vector<Reply>{};
    co_return co_await connection_->exchange(commands);
}

asio::awaitable<Result<Client>> Client::connect(ClientSettings settings) {
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code ec;
    tcp::resolver resolver(executor);
    auto endpoints = co_await resolver.async_resolve(settings.host, std::to_string(settings.port),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return io_error(ec);
    if (ec) co_return make_error(Errc::network, "Could not find " + settings.host + ": " + ec.message());
    tcp::socket socket(executor);
    co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return io_error(ec);
    if (ec) {
        const Errc kind = ec == asio::error::connection_refused ? Errc::refused : Errc::network;
        co_return make_error(kind, "Could not connect to " + settings.host + ":" +
                                       std::to_string(settings.port) + ": " + ec.message());
    }
    socket.set_option(tcp::no_delay(true), ec);

    std::shared_ptr<Connection> connection;
    if (settings.tls) {
        const std::string prefix = std::string(kTlsFailed) + settings.tls_name + " failed: ";
        auto native = net::make_client_tls_context(settings.tls_name);
        if (!native) co_return make_error(Errc::crypto, prefix + native.error().message);
        auto context = std::make_unique<asio::ssl::context>(native->release());
        auto stream = std::make_unique<TlsStream>(std::move(socket), *context);
        // Server name indication carries names only, never addresses.
        if (!is_address(settings.tls_name) &&
            SSL_set_tlsext_host_name(stream->native_handle(), settings.tls_name.c_str()) != 1)
            co_return make_error(Errc::crypto, prefix + "the server name could not be set");
        co_await stream->async_handshake(asio::ssl::stream_base::client,
                                         asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) co_return io_error(ec);
        if (ec) co_return make_error(Errc::crypto, prefix + handshake_reason(stream->native_handle(), ec));
        connection = std::make_shared<Connection>(std::move(context), std::move(stream));
    } else {
        connection = std::make_shared<Connection>(std::move(socket));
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
    QUORV_CO_TRY(std::vector<Reply> replies, co_await connection->exchange(hello));
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (checks[i] == Check::ignored) continue;
        if (replies[i].kind == Reply::Kind::error)
            co_return make_error(Errc::database, std::move(replies[i].text));
    }
    co_return Client(std::move(connection));
}

}  // namespace quorv::db::redis
