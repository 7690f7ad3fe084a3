// HTTP CONNECT through a proxy: the request (with Basic proxy authorisation when both credentials
// are given) and the reply, read up to its blank line and no further than kMaxReplyHeader bytes.
// Whatever the proxy's last read carried after the blank line already belongs to the server.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/proxy/socks.hpp"

namespace quorv::ssh::proxy {

inline constexpr std::size_t kMaxReplyHeader = 16 * 1024;

// "CONNECT host:port HTTP/1.1\r\nHost: host:port\r\n[Proxy-Authorization: Basic ...\r\n]\r\n". A
// bare IPv6 host is put in square brackets; a bracketed one is left as it is.
std::string connect_request(std::string_view host, std::uint16_t port, const ProxyCredentials* credentials);

// The second blank-separated word of the reply's first line is "200".
bool status_line_accepts(std::string_view first_line);

// Sends the request and reads the reply. Success: the bytes after the reply's blank line (the
// server's, to be read first by the SSH session). Failures carry their whole text:
// "HTTP proxy write error: {}", "HTTP proxy read error: {}", "HTTP proxy rejected: {first line}".
boost::asio::awaitable<Result<std::string>> http_connect_handshake(boost::asio::ip::tcp::socket& stream,
                                                                   std::string_view host, std::uint16_t port,
                                                                   const ProxyCredentials* credentials);

}  // namespace quorv::ssh::proxy
