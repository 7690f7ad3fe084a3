// IP networks written as an address with an optional "/" prefix length ("10.0.0.0/8", "fe80::/10").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ssh/sshconf/config_env.hpp"

namespace quorv::ssh::sshconf {

struct IpNetwork {
    LocalAddress::Family family = LocalAddress::Family::ipv4;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4
    std::uint8_t prefix = 0;

    bool operator==(const IpNetwork&) const = default;
};

// None unless the address is a standard IPv4/IPv6 text, the prefix (when "/" is there) is decimal
// digits within the family's length, and no address bit after the prefix is set.
std::optional<IpNetwork> parse_ip_network(std::string_view text);

// True when `address` is of the network's family and its first prefix bits are the network's.
bool network_contains(const IpNetwork& network, const LocalAddress& address);

}  // namespace quorv::ssh::sshconf
