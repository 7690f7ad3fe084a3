/*
 * Speaks HTTP and WebSocket to a server on the loopback address. Each asynchronous operation here
 * sets a done flag in its handler, and run_until drives the io_context until that flag is set or
 * the time is up. The handlers write to locals of the waiting function, so the WebSocket client
 * ends a timed-out operation and lets its handler run before it returns. call() is built on send()
 * and read(), and it puts frames that are not its reply into pending.
 */
#include "ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/parse.hpp>

#include <array>
#include <chrono>
#include <stdexcept>

namespace quorv::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::string local_host(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Runs the io_context until `done` or the timeout.
template <class Done>
void run_until(asio::io_context& io, Done done, int seconds) {
    // A context that ran out of work stays stopped and runs no handlers until it is restarted; an
    // earlier wait may have left it so.
    io.restart();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // Waiting in slices of 50 ms brings the loop back to check the deadline even when no
        // handler becomes ready.
        if (io.run_one_for(std::chrono::milliseconds(50)) == 0 && io.stopped()) io.restart();
    }
}

}  // namespace

HttpResponse http_get(std::uint16_t port, const HttpRequest& request) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    http::request<http::empty_body> req{http::verb::get, request.target, 11};
    req.set(http::field::host, request.host.empty() ? local_host(port) : request.host);
    // These are set after the host field and set() replaces a field of the same name, so a host
    // entry here wins over request.host.
    for (const auto& [name, value] : request.headers) req.set(name, value);
    http::write(stream, req);
    beast::flat_buffer buffer;
    HttpResponse res;
    http::read(stream, buffer, res);
    beast::error_code ec;
    // The response is already complete, so an error here, such as the server having closed first,
    // is ignored.
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    return res;
}

std::optional<HttpResponse> raw_request(std::uint16_t port, const std::string& text) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    beast::error_code ec;
    // A write error does not end the request: the server may answer and close before taking all of
    // the text. The read below replaces ec with its own result.
    asio::write(stream.socket(), asio::buffer(text), ec);
    beast::flat_buffer buffer;
    HttpResponse res;
    bool done = false;
    // The stream's own limit of 10 s comes before the 15 s of run_until, so a silent server
    // normally ends the read with an error delivered to the handler.
    stream.expires_after(std::chrono::seconds(10));
    http::async_read(stream, buffer, res, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    run_until(
        io, [&] { return done; }, 15);
    if (!done || ec) return std::nullopt;
    return res;
}

WsClient::WsClient(std::uint16_t port, const UpgradeRequest& request) : ws_(io_) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    const std::string origin = request.origin.empty() ? "http://" + local_host(port) : request.origin;
    const std::string cookie = request.cookie;
    ws_.set_option(websocket::stream_base::decorator([origin, cookie](websocket::request_type& req) {
        // An origin of "-" sends no Origin header at all, since an empty one already selects the
        // default.
        if (origin != "-") req.set(http::field::origin, origin);
        if (!cookie.empty()) req.set(http::field::cookie, cookie);
    }));
    websocket::response_type res;
    beast::error_code ec;
    bool done = false;
    // A server that never answers the upgrade fails the test instead of hanging it.
    ws_.async_handshake(res, request.host.empty() ? local_host(port) : request.host, request.target,
                        [&](beast::error_code e) {
                            ec = e;
                            done = true;
                        });
    run_until(
        io_, [&] { return done; }, 20);
    if (!done) {
        // Closing the socket makes the pending handshake complete with an error, so its handler
        // runs while res, ec and done still exist. The timeout is stored in ec afterwards, because
        // both the close and the handler write to it.
        beast::get_lowest_layer(ws_).close(ec);
        run_until(
            io_, [&] { return done; }, 5);
        ec = asio::error::timed_out;
    }
    status_ = res.result_int();
    open_ = !ec;
    // 256u << 20 is 268435456 bytes (256 MiB), well above Beast's default limit, so large frames
    // are not refused by the client.
    ws_.read_message_max(256u << 20);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++pings_seen_;
    });
}

WsClient::~WsClient() {
    // Drops the socket without a closing handshake; the error_code overload keeps the destructor
    // from throwing.
    beast::error_code ec;
    beast::get_lowest_layer(ws_).close(ec);
}

void WsClient::send(const std::string& text) {
    ws_.text(true);
    ws_.write(asio::buffer(text));
}

void WsClient::ping() {
    ws_.ping({});
}

std::optional<std::string> WsClient::read(int seconds) {
    beast::flat_buffer buffer;
    bool done = false;
    beast::error_code result;
    ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) {
        result = ec;
        done = true;
    });
    run_until(
        io_, [&] { return done; }, seconds);
    if (!done) {
        beast::error_code ec;
        // The pending read refers to buffer, result and done, so it is cancelled and its handler
        // run before they go out of scope. A frame that arrives during this wait is dropped.
        beast::get_lowest_layer(ws_).cancel(ec);
        run_until(
            io_, [&] { return done; }, 5);
        return std::nullopt;
    }
    if (result) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
}

std::pair<std::string, bool> WsClient::read_unanswered(int seconds) {
    // Reading the bare socket bypasses the WebSocket layer, which would otherwise answer pings and
    // close frames by itself. The bytes returned are therefore raw frames with their headers.
    auto& socket = beast::get_lowest_layer(ws_);
    std::string bytes;
    std::array<char, 4096> chunk{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::seconds(0)) return {bytes, false};
        bool done = false;
        beast::error_code result;
        socket.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
            // Bytes are kept before the error is looked at, so whatever came before the close is
            // part of the result.
            bytes.append(chunk.data(), n);
            result = ec;
            done = true;
        });
        // The remaining time is cut to whole seconds and one is added: 2.7 s waits up to 3 s and
        // 0.4 s up to 1 s. Without the addition the last fraction would become a wait of zero.
        run_until(
            io_, [&] { return done; },
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(left).count()) + 1);
        if (!done) {
            beast::error_code ec;
            socket.cancel(ec);
            run_until(
                io_, [&] { return done; }, 5);
            return {bytes, false};
        }
        if (result) return {bytes, true};
    }
}

std::string WsClient::call(std::int64_t id, const std::string& cmd, const std::string& args_json) {
    // cmd and args_json go into the frame unescaped, so cmd must need no JSON escaping and
    // args_json must be valid JSON.
    send(R"({"t":"invoke","id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args_json +
         "}");
    for (;;) {
        // The default limit of 10 s applies to each frame anew, so a steady flow of events can
        // make the whole call last longer.
        auto frame = read();
        if (!frame) throw std::runtime_error("no reply to " + cmd);
        boost::system::error_code ec;
        auto value = boost::json::parse(*frame, ec);
        if (!ec && value.is_object()) {
            const auto* got = value.get_object().if_contains("id");
            if (got != nullptr && got->is_int64() && got->get_int64() == id) return *frame;
        }
        // Frames that are not JSON objects, or that carry another id or none, are kept in order of
        // arrival.
        pending.push_back(*frame);
    }
}

}  // namespace quorv::test
