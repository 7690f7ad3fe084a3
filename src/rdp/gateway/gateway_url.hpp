// The parts of a gateway URL a connection needs: scheme, host, port and request target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::rdp::gateway {

struct GatewayAddress {
    std::string scheme;  // lower case
    std::string host;    // an IPv6 address without its brackets
    std::uint16_t port = 0;
    std::string host_and_port;  // for the Host header: the host as written, a colon, the port
    std::string target;         // path and query, "/" when empty
};

// The port of a URL without one: the WHATWG default of a special scheme (ws 80, wss 443,
// http 80, https 443, ftp 21), 443 for any other.
std::uint16_t default_gateway_port(std::string_view scheme);

// Fails with "host missing from the URL" when the URL names no host, and with the URL parser's
// sentence when it does not parse.
Result<GatewayAddress> parse_gateway_url(std::string_view url);

}  // namespace quorv::rdp::gateway
