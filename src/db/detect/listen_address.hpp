// Splitting a listening address (0.0.0.0:5432, [::]:3306, *:6379, [fe80::1%eth0]:22, the host side
// of a container's port mapping) into the host a client connects to and the port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::db {

struct ListenAddress {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const ListenAddress&) const = default;
};

// The port follows the last colon (digits after at most one "+", at most 65535; earlier colons are
// never tried). The host loses its leading "[" and trailing "]" and is cut at its first "%"; the
// wildcard and loopback forms "*", "::", "::1", "0.0.0.0", "127.0.0.1" and "localhost" (exactly)
// become 127.0.0.1, any other host, the empty one too, stays as written. Nothing without a port.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// A decimal unsigned 16-bit number after at most one "+"; nothing for anything else.
std::optional<std::uint16_t> parse_port_number(std::string_view text);

}  // namespace quorv::db
