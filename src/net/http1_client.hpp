// An HTTP/1.1 client on Boost.Beast's parser over any ByteStream (a Unix socket, an SSH channel):
// the Docker and Podman engine APIs and the Kubernetes API server speak through it. It keeps a few
// connections open between requests (the idle list), follows no redirect (a 3xx is an answer like
// any other), hands response bodies to the caller piece by piece as the caller asks for them (a
// body that is not asked for holds the server back), and hands over the raw stream of an answer
// that switches protocols, with the bytes already read past its header.
//
//   Http1Client client([path] { return connect_unix_socket(path); });
//   auto response = co_await client.send({.method = "GET", .target = "/version"});
//   while (auto piece = co_await response->body.next()) ...
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/result.hpp"
#include "net/byte_stream.hpp"
#include "net/http_header.hpp"

namespace quorv::net {

namespace detail {
struct Http1Pool;
struct Http1Exchange;
}  // namespace detail

struct Http1Request {
    std::string method = "GET";
    // Path and query, already encoded (see url_encode.hpp).
    std::string target = "/";
    // Sent as given, after Host; Content-Length is added for a body (and for POST and PUT).
    std::vector<HttpHeader> headers;
    std::string body;
    // For connecting, sending and the whole response header; none: no limit. Time runs out with
    // "No answer within {} seconds" (kind timeout).
    std::optional<std::chrono::seconds> limit;
    // For the whole answer, from connecting to the body's last byte, however the body is read;
    // none: the client's own total, unless the answer is `streamed`. Time runs out with
    // `no_answer` (kind timeout; empty: the client's sentence, else "No answer within {} seconds").
    std::optional<std::chrono::seconds> total;
    std::string no_answer;
    // An answer read as it comes for as long as it goes on (a followed log): the client's total
    // does not apply.
    bool streamed = false;
    // The longest wait for the next bytes of the body; none: no limit. Past it the body fails
    // with "Nothing more came for {} seconds." (kind timeout).
    std::optional<std::chrono::seconds> stall;
};

// A response body still on its way: each `next` gives the bytes parsed from one read of the stream
// (at most kHttp1ReadSize), decoded from chunks when the body is chunked. At the end of the body the
// connection goes back to the client's idle list when both sides keep it alive; a body dropped
// before its end closes its connection.
class Http1Body {
  public:
    Http1Body();
    explicit Http1Body(std::unique_ptr<detail::Http1Exchange> exchange);
    Http1Body(Http1Body&&) noexcept;
    Http1Body& operator=(Http1Body&&) noexcept;
    ~Http1Body();

    // The next piece (never empty), or nullopt at the end of the body. Fails when the stream breaks
    // or closes before the end ("The connection closed before the answer was complete.").
    boost::asio::awaitable<Result<std::optional<std::string>>> next();
    // The rest of the body; fails past `limit` bytes ("The answer is larger than {limit} bytes.").
    boost::asio::awaitable<Result<std::string>> read_all(std::size_t limit);
    bool finished() const;

  private:
    std::unique_ptr<detail::Http1Exchange> exchange_;
};

struct Http1Response {
    unsigned status = 0;
    std::string reason;
    std::vector<HttpHeader> headers;  // in arrival order
    Http1Body body;

    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

// An answer that took the connection over: 101 Switching Protocols, or a 2xx that an engine sends
// before it streams raw bytes (a hijacked exec start). `stream` is the connection's stream and
// `leftover` the bytes read past the header, which come before anything read from `stream`.
// Any other status reads its body (up to 1 MiB) into `body` and leaves `stream` empty.
struct Http1Upgrade {
    unsigned status = 0;
    std::string reason;
    std::vector<HttpHeader> headers;
    ByteStreamPtr stream;
    std::string leftover;
    std::string body;

    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

// Bytes asked of the stream per read, and so the largest body piece.
inline constexpr std::size_t kHttp1ReadSize = 64 * 1024;

struct Http1ClientOptions {
    // The Host header of every request.
    std::string host = "localhost";
    // Connections kept open between requests; one more that comes back is closed.
    std::size_t max_idle = 4;
    // The total of every request that names none and is not streamed, and its sentence.
    std::optional<std::chrono::seconds> total = std::nullopt;
    std::string no_answer = {};
};

class Http1Client {
  public:
    using Connector = std::function<boost::asio::awaitable<Result<ByteStreamPtr>>()>;

    explicit Http1Client(Connector connect, Http1ClientOptions options = {});

    // Sends `request` on an idle connection or a new one, and gives the status and header as soon as
    // they have come, with the body still to read.
    boost::asio::awaitable<Result<Http1Response>> send(Http1Request request) const;
    // Sends `request` and, for 101 or a 2xx, gives the connection over to the caller.
    boost::asio::awaitable<Result<Http1Upgrade>> upgrade(Http1Request request) const;

    // Connections open in the idle list now (diagnostics and tests).
    std::size_t idle_count() const;

  private:
    std::shared_ptr<detail::Http1Pool> pool_;
};

}  // namespace quorv::net
