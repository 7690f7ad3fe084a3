// libFuzzer target: the HTTP front of the page's server and of the MCP endpoint, reading what a
// local client sends: requests read one after another from one connection (request line, header
// fields, body by Content-Length or chunks) with each server's own limits, each read request put
// through the checks that come before any answer (one Host header, the target's form and path, the
// session policy's verdict on its Host, Origin and cookie, the query parameters the page server
// reads), and a request that could not be read given the status it is answered with. The input's
// first byte chooses the server (its lowest bit: 0 the page's, 1 the MCP endpoint's); the rest is
// what the client sends before it closes. The target asks only that nothing crashes, leaks or runs
// past the fuzzer's time and memory limits.
//
// Seeds (fuzz/seeds/http_requests/), the first byte then the bytes these clients send:
//   chromium-page       Chromium's first GET of the page address with ?token= (its usual header
//                       fields: sec-ch-ua, Sec-Fetch-*, Accept-Encoding with br and zstd)
//   chromium-asset      Chromium's GET of a script under /_app/immutable/ with the session cookie
//   chromium-ipc        Chromium's WebSocket upgrade to /ipc?window=main
//   absolute-target     a GET whose target is the absolute form "http://127.0.0.1:8423/"
//   mcp-initialize      an MCP client's POST /mcp of "initialize" with a bearer token, as Claude
//                       Code's HTTP transport sends it (Accept of JSON and event streams)
//   mcp-chunked         the same request's body sent in chunks (Transfer-Encoding: chunked)
//   mcp-pipelined       GET /health and a POST of "tools/list" on one connection, one behind the other
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "mcp/endpoint.hpp"
#include "net/http_exchange.hpp"
#include "net/http_serving.hpp"
#include "peer_bytes.hpp"
#include "shell/access.hpp"

using namespace quorv;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;

namespace {

// Requests read from one connection before the target stops; a connection past them is dropped.
constexpr int kRequestsPerInput = 16;

const shell::AccessPolicy& page_policy() {
    static const shell::AccessPolicy policy(
        shell::SessionToken::from_hex("5f1c0e2b9a7d4c3e8b6a1f0d2c4e6a8b0d1f3e5c7a9b2d4f6e8a0c1b3d5f7e9a"),
        8423);
    return policy;
}

void check_page_request(const http::request<http::string_body>& req) {
    std::string target;
    if (!shell::well_formed_request(req, page_policy(), target)) return;
    const shell::RequestFacts facts{
        .target = target,
        .host = req[http::field::host],
        .origin = req[http::field::origin],
        .cookie = req[http::field::cookie],
        .websocket_upgrade = boost::beast::websocket::is_upgrade(req),
    };
    (void)page_policy().decide(facts);
    (void)shell::query_parameter(target, "window");
    (void)shell::query_parameter(target, "tab");
    (void)shell::target_without_token(target);
    (void)shell::target_path(target);
}

void check_mcp_request(const http::request<http::string_body>& req) {
    if (!net::one_host_header(req)) return;
    (void)net::target_path(req.target());
}

boost::asio::awaitable<void> serve(tcp::socket& socket, bool mcp) {
    boost::beast::tcp_stream stream(std::move(socket));
    boost::beast::flat_buffer buffer;
    for (int n = 0; n < kRequestsPerInput; ++n) {
        net::ServedRequestParser parser;
        parser.header_limit(net::kServedHeaderLimit);
        parser.body_limit(mcp ? mcp::kMaxBodyBytes : shell::kPageBodyLimit);
        auto [ec, read] = co_await net::read_request(stream, buffer, parser);
        if (ec) {
            (void)net::status_for_read_error(ec, !parser.get().target().empty());
            break;
        }
        const auto req = parser.release();
        if (mcp)
            check_mcp_request(req);
        else
            check_page_request(req);
        if (!req.keep_alive()) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool mcp = (data[0] & 1U) != 0;
    fuzzing::run_against_bytes(std::span<const std::uint8_t>(data + 1, size - 1),
                               [mcp](tcp::socket& socket) { return serve(socket, mcp); });
    return 0;
}
