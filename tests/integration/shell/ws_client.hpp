// Test client for the shell's server: plain HTTP requests and a WebSocket on /ipc, each
// operation bounded by a timeout so that a broken server fails the test instead of hanging it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorv::test {

using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct HttpRequest {
    std::string target = "/";
    std::string host;  // default 127.0.0.1:PORT
    std::map<std::string, std::string> headers;
};

HttpResponse http_get(std::uint16_t port, const HttpRequest& request);
// Sends `text` as it stands and reads one response; nothing when the server closes without one.
std::optional<HttpResponse> raw_request(std::uint16_t port, const std::string& text);

struct UpgradeRequest {
    std::string target = "/ipc?window=main";
    std::string host;    // default 127.0.0.1:PORT
    std::string origin;  // default http://127.0.0.1:PORT
    std::string cookie;
};

class WsClient {
  public:
    // Opens the channel; on refusal status() holds the HTTP status of the answer.
    WsClient(std::uint16_t port, const UpgradeRequest& request);
    ~WsClient();

    bool open() const { return open_; }
    unsigned status() const { return status_; }

    void send(const std::string& text);
    // Sends a ping; the server's pong is taken in by the next read.
    void ping();
    // The server's pings taken in (and answered) by reads so far.
    int pings_seen() const { return pings_seen_; }
    // Reads the socket's bytes as they come and answers nothing (a page that stopped running)
    // until the server closes the socket or `seconds` pass: the bytes, and whether it closed.
    std::pair<std::string, bool> read_unanswered(int seconds);
    // The next frame (text or binary); nothing when the socket closed or `seconds` passed.
    std::optional<std::string> read(int seconds = 10);
    // Sends an invoke frame and returns the reply frame for its id (events in between are kept).
    std::string call(std::int64_t id, const std::string& cmd, const std::string& args_json = "{}");
    // Frames received by call() that were not its reply.
    std::vector<std::string> pending;
    // The close code and reason the server sent (after read() returned nothing); 0 and "" when
    // the socket ended without a close frame.
    unsigned close_code() const { return ws_.reason().code; }
    std::string close_reason() const {
        const auto& r = ws_.reason().reason;
        return std::string(r.data(), r.size());
    }

  private:
    boost::asio::io_context io_;
    // Over the bare socket: every wait here is bounded by run_until, none by the stream.
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    bool open_ = false;
    unsigned status_ = 0;
    int pings_seen_ = 0;
};

}  // namespace quorv::test
