// libFuzzer target: the MCP endpoint's check that a request is addressed to it by a loopback name.
// The input's first byte chooses the form (its lowest bit), the next two are the endpoint's port
// (big endian):
//   0  the check on header values as given: the rest up to its first line feed is the Host value,
//      the bytes after it (when there is a line feed) the Origin value; any bytes, those a parser
//      would refuse included;
//   1  the check on requests a client sends: the rest is read one request after another with the
//      endpoint's limits, and every request read is checked on its header fields (one Host header,
//      at most one Origin header).
// Every verdict is held to the forms the check proves to be this server, spelled out here on
// their own: Host "127.0.0.1", "localhost" (ASCII letters in any case) or "[::1]", then ":" and the
// port (no port for port 80 only); Origin "http://" (in any case) and such a name. A form outside
// them that passes, or one of them that is refused, stops the target; so does a crash, a leak or a
// run past the fuzzer's limits.
//
// Seeds (fuzz/seeds/mcp_host_origin/), the mode byte and the port, then:
//   values-loopback        "127.0.0.1:8423" with "http://localhost:8423"
//   values-localhost-case  "LocalHost:8423" with no Origin
//   values-ipv6            "[::1]:8423" with "HTTP://[::1]:8423"
//   values-port-80         "localhost" on port 80, with "http://127.0.0.1"
//   values-tricks          userinfo "evil.example@localhost:8423", with a trailing slash origin
//   values-trailing-dot    "localhost.:8423", with "http://127.0.0.1.:8423"
//   values-idn             "xn--lcalhost-7za:8423" (an IDN name), with a full-width "ｌｏｃａｌｈｏｓｔ"
//   values-escapes         "127.0.0.1%3a8423", with "http://%6cocalhost:8423"
//   values-long            a Host of 20,000 "a" and ":8423", with no Origin
//   values-other-forms     "0x7f.1:8423" with "http://[0:0:0:0:0:0:0:1]:8423"
//   request-claude         an MCP client's POST /mcp with Host and no Origin, then a browser's GET
//                          /health with Host and Origin on the same connection
//   request-two-origins    a GET with one Host and two Origin headers
//   request-rebound        a GET whose Host is a rebound name, "evil.example:8423"
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "mcp/endpoint.hpp"
#include "mcp/host_check.hpp"
#include "net/http_exchange.hpp"
#include "net/http_serving.hpp"
#include "peer_bytes.hpp"

using namespace quorv;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;

namespace {

constexpr int kRequestsPerInput = 16;

// Whether `authority` is, letter case aside, one of the loopback names with the port.
bool proven_name(std::string_view authority, std::uint16_t port) {
    std::string lower(authority);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string with_port = ":" + std::to_string(port);
    for (const std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (lower == std::string(name) + with_port) return true;
        if (port == 80 && lower == name) return true;
    }
    return false;
}

bool proven_origin(std::string_view origin, std::uint16_t port) {
    if (origin.size() < 7) return false;
    std::string scheme(origin.substr(0, 7));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return scheme == "http://" && proven_name(origin.substr(7), port);
}

bool proven(std::string_view host, std::optional<std::string_view> origin, std::uint16_t port) {
    return proven_name(host, port) && (!origin || proven_origin(*origin, port));
}

void check_values(std::string_view rest, std::uint16_t port) {
    const std::size_t feed = rest.find('\n');
    const std::string_view host = rest.substr(0, feed);
    std::optional<std::string_view> origin;
    if (feed != std::string_view::npos) origin = rest.substr(feed + 1);
    if (mcp::host_and_origin_allowed(host, origin, port) != proven(host, origin, port)) __builtin_trap();
}

void check_request(const http::fields& fields, std::uint16_t port) {
    bool expected = fields.count(http::field::host) == 1 && fields.count(http::field::origin) <= 1;
    if (expected) {
        std::optional<std::string_view> origin;
        if (const auto it = fields.find(http::field::origin); it != fields.end()) origin = it->value();
        expected = proven(fields.find(http::field::host)->value(), origin, port);
    }
    if (mcp::request_names_this_server(fields, port) != expected) __builtin_trap();
}

boost::asio::awaitable<void> serve(tcp::socket& socket, std::uint16_t port) {
    boost::beast::tcp_stream stream(std::move(socket));
    boost::beast::flat_buffer buffer;
    for (int n = 0; n < kRequestsPerInput; ++n) {
        net::ServedRequestParser parser;
        parser.header_limit(net::kServedHeaderLimit);
        parser.body_limit(mcp::kMaxBodyBytes);
        auto [ec, read] = co_await net::read_request(stream, buffer, parser);
        if (ec) break;
        const auto req = parser.release();
        check_request(req.base(), port);
        if (!req.keep_alive()) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto port = static_cast<std::uint16_t>((data[1] << 8) | data[2]);
    const std::span<const std::uint8_t> rest(data + 3, size - 3);
    if ((data[0] & 1U) == 0) {
        check_values(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()), port);
        return 0;
    }
    fuzzing::run_against_bytes(rest, [port](tcp::socket& socket) { return serve(socket, port); });
    return 0;
}
