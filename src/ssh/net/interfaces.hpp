// BindInterface: the local address of a named network interface, read with getifaddrs.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/net/socket_options.hpp"

namespace quorv::ssh::net {

struct InterfaceAddress {
    std::string name;  // the interface name ("eth0")
    boost::asio::ip::address address;
};

// Every IPv4 and IPv6 address of every interface, in the system's order; empty when the list cannot
// be read.
std::vector<InterfaceAddress> list_interface_addresses();

// The address to bind for `name` and a destination of family `v6`: among that interface's addresses
// of that family (exact name, case included), the first that is neither loopback (127/8, ::1) nor
// IPv6 link-local (fe80::/10); failing that the first of them; nothing when it has none.
std::optional<boost::asio::ip::address> pick_interface_address(std::span<const InterfaceAddress> list,
                                                               std::string_view name, bool v6);

}  // namespace quorv::ssh::net
