// Our Redis client: one TCP or TLS connection speaking RESP2, opened with the login (AUTH), the
// database (SELECT) and the library name and version (CLIENT SETINFO). TLS may be off, required,
// or preferred: used unless the server shows that it speaks RESP in the clear on its port. A Client is a
// handle: its copies share the one socket, and requests sent through them at the same time are written and
// answered one exchange after another, in order. A pipeline sends all its commands in one write
// and reads their replies in order.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/redis/reply.hpp"
#include "net/own_loop_stream.hpp"

namespace quorv::db::redis {

// Whether the connection goes inside TLS: never, always, or unless the server answers a PING sent
// in the clear (nothing secret) with a RESP reply before any TLS, which a TLS server never does. A
// plain Redis reads a TLS hello as the start of a command line and waits for its end without
// answering, so the question is asked in the clear; a server that answers it with anything else or
// hangs up gets the TLS handshake on a new connection, whose failure (a certificate refused, say)
// is the connect's failure, never a reason for plain.
enum class Tls { off, prefer, require };

struct ClientSettings {
    // Where the socket goes (127.0.0.1 and the tunnel's port through SSH).
    std::string host;
    std::uint16_t port = 6379;
    Tls tls = Tls::off;
    // The name the server's certificate must carry (and the server name sent), the saved host.
    std::string tls_name;
    std::int64_t database = 0;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::string library_name = "quorv";
    std::string library_version;
    // The most one exchange waits for its replies, from its write to its last byte; then it fails
    // with kNoAnswer and the connection is closed.
    std::chrono::steady_clock::duration reply_limit = std::chrono::seconds(60);
};

// "The TLS handshake with <name> failed: <reason>" begins every TLS failure of connect.
inline constexpr std::string_view kTlsFailed = "The TLS handshake with ";
inline constexpr std::string_view kConnectionLost = "The connection to the Redis server was lost";
inline constexpr std::string_view kClosedBeforeAnswer =
    "The connection was closed before the Redis server answered.";
// "The Redis server at <host>:<port> does not use TLS, and this connection requires it: …"
std::string plain_server_text(const ClientSettings& settings);
// "The Redis server at <host>:<port> asks for a client certificate …"
std::string certificate_wanted_text(const ClientSettings& settings);
inline constexpr std::string_view kNoAnswer =
    "The Redis server did not answer within the time limit; the connection was closed";

class Client {
  public:
    Client() = default;

    // Connects, logs in and selects the database. No time limit of its own (the caller bounds it).
    // Failures: the system's connect text, the TLS sentence, or the server's error line (kind
    // Errc::database). A refusal of CLIENT SETINFO (servers before 7.2) is ignored.
    static boost::asio::awaitable<Result<Client>> connect(ClientSettings settings);

    // One command. A server error comes back as a reply of kind error, not as a failure; failures
    // are the connection's (lost, bytes that are not RESP, a reply past the size cap of resp.hpp,
    // no whole answer within the settings' reply limit), after which the connection is closed and
    // every request fails.
    boost::asio::awaitable<Result<Reply>> command(Command command) const;
    // The commands in one write, their replies in order (one per command).
    boost::asio::awaitable<Result<std::vector<Reply>>> pipeline(std::vector<Command> commands) const;
    // The same for `count` requests already in RESP's form (append_command), which saves a
    // pipeline of many small commands their vectors.
    boost::asio::awaitable<Result<std::vector<Reply>>> pipeline_encoded(std::string requests,
                                                                        std::size_t count) const;

    // From any thread: ends the connection. The request waiting on the server returns at once, and
    // it and every later one fail with kClosedBeforeAnswer (kind Errc::cancelled).
    void close() const noexcept;

    // False once the connection has failed (or for a default-made handle).
    bool usable() const;
    // Between requests, without waiting on the server: true when it has closed the connection (its
    // idle `timeout`, a restart, CLIENT KILL) or sent what no request asked for; the connection is
    // then done. Also true for a connection that is not usable. A connection with requests under
    // way is not idle: false, without waiting for them.
    bool closed_by_server() const;
    // True when the connection goes inside TLS.
    bool encrypted() const;
    // The connection's own loop: requests made from a task running there are made on the spot,
    // without handing them to another thread and back. Empty for a default-made handle.
    boost::asio::any_io_executor executor() const;

    // Runs `task`, which makes its requests through this client, on the connection's own loop, and
    // resumes the caller with its value: a task of many requests hands over once, not once per
    // request. A cancellation of the caller ends the connection, so that a task waiting on a
    // server that does not answer returns (its requests fail with kind Errc::cancelled).
    template <class T>
    boost::asio::awaitable<Result<T>> on_connection(boost::asio::awaitable<Result<T>> task) const {
        if (!connection_) co_return make_error(Errc::network, std::string(kConnectionLost));
        const std::shared_ptr<net::OwnLoopStream> stream = stream_of(*connection_);
        Result<T> value = co_await stream->run_task(std::move(task));
        co_return value;
    }

    class Connection;

  private:
    static std::shared_ptr<net::OwnLoopStream> stream_of(const Connection& connection);
    explicit Client(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    std::shared_ptr<Connection> connection_;
};

// A server error reply as a failure (kind Errc::database, its line as the sentence), else the reply.
Result<Reply> reply_or_error(Reply reply);

}  // namespace quorv::db::redis
