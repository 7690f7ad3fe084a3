// libFuzzer target: the proxy client's reading of what a SOCKS or HTTP proxy answers, on the way
// to an SSH server. The input's first byte chooses the handshake (its value modulo 7): SOCKS4a to a
// name, SOCKS4 to an address, SOCKS5 without and with a username and password, SOCKS5 to an IPv6
// address, HTTP CONNECT without and with Basic credentials; the rest is what the proxy sends,
// all at once, before it closes. The target asks only that no handshake crashes, leaks or runs past
// the fuzzer's time and memory limits.
//
// Seeds (fuzz/seeds/proxy_replies/), the first byte then the proxy's answer as these proxies send it:
//   socks4-granted       OpenSSH's `ssh -D` SOCKS4 answer: VN 0, CD 90, port and address zero
//   socks4-rejected      Dante's refusal: CD 91
//   socks5-granted       `ssh -D`: method 00, then REP 00 bound 0.0.0.0:0
//   socks5-auth          Dante with username/password: method 02, RFC 1929 status 00, REP 00
//                        bound 127.0.0.1:1080
//   socks5-domain-bound  a reply whose bound address is a name (type 03)
//   socks5-refused       REP 05 (connection refused), bound 0.0.0.0:0
//   http-established     Squid's "HTTP/1.1 200 Connection established", then the SSH server's
//                        identification line already behind the blank line
//   http-tinyproxy       tinyproxy's HTTP/1.0 200 with its Proxy-agent field
//   http-auth-required   Squid's 407 with Proxy-Authenticate
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

#include "peer_bytes.hpp"
#include "ssh/proxy/http_connect.hpp"
#include "ssh/proxy/socks.hpp"

using namespace quorv;
using namespace quorv::ssh::proxy;
using boost::asio::ip::tcp;

namespace {

// The handshake the input's first byte chose, over the socket to the proxy.
boost::asio::awaitable<void> handshake(tcp::socket& socket, unsigned mode) {
    static const ProxyCredentials credentials{"alice", "s3cret"};
    switch (mode) {
        case 0:
            (void)co_await socks4_handshake(socket, "ssh.example.org", 22);
            break;
        case 1:
            (void)co_await socks4_handshake(socket, "192.0.2.10", 22);
            break;
        case 2:
            (void)co_await socks5_handshake(socket, "ssh.example.org", 22, nullptr);
            break;
        case 3:
            (void)co_await socks5_handshake(socket, "ssh.example.org", 22, &credentials);
            break;
        case 4:
            (void)co_await socks5_handshake(socket, "2001:db8::10", 22, nullptr);
            break;
        case 5:
            (void)co_await http_connect_handshake(socket, "ssh.example.org", 22, nullptr);
            break;
        default:
            (void)co_await http_connect_handshake(socket, "ssh.example.org", 22, &credentials);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0] % 7U;
    fuzzing::run_against_bytes(std::span<const std::uint8_t>(data + 1, size - 1),
                               [mode](tcp::socket& socket) { return handshake(socket, mode); });
    return 0;
}
