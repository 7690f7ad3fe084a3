// SOCKS4/4a and SOCKS5 (RFC 1928, with RFC 1929 username/password) handshakes over a TCP stream
// already connected to the proxy. A target that is an IP literal is sent as an address, any other
// host as a name for the proxy to resolve (SOCKS4a form for SOCKS4). Errors are the fault alone
// ("Connection refused", "Invalid auth values: ..."); the caller puts its prefix in front.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::ssh::proxy {

struct ProxyCredentials {
    std::string username;
    std::string password;
};

// The RFC 1929 limits (1 to 255 bytes each): "Invalid auth values: username length should between
// 1 to 255" (or password).
Status check_socks5_credentials(const ProxyCredentials& credentials);

// Reads exactly the proxy's reply, so nothing of the server's first bytes is consumed.
boost::asio::awaitable<Status> socks4_handshake(boost::asio::ip::tcp::socket& stream, std::string_view host,
                                                std::uint16_t port);

// `credentials` null: only "no authentication" is offered.
boost::asio::awaitable<Status> socks5_handshake(boost::asio::ip::tcp::socket& stream, std::string_view host,
                                                std::uint16_t port, const ProxyCredentials* credentials);

}  // namespace quorv::ssh::proxy
