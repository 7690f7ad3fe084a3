// The networking options of one connection, as the OpenSSH client configuration resolved them for
// its host. The connection layer fills this from the session's options.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorv::ssh::net {

enum class AddressFamily { any, inet, inet6 };

struct SocketOptions {
    std::optional<std::string> bind_address;                  // BindAddress: a literal or a host name
    std::optional<std::string> bind_interface;                // BindInterface: used only without bind_address
    std::optional<std::uint32_t> ip_qos_interactive;          // IPQoS, first value (IPv4 only)
    std::optional<std::uint32_t> ip_qos_bulk;                 // IPQoS, second value (IPv4 only)
    std::optional<std::chrono::nanoseconds> connect_timeout;  // ConnectTimeout, per TCP connect
    std::uint32_t connection_attempts = 1;                    // ConnectionAttempts; 0 counts as 1
    bool tcp_keep_alive = true;                               // TCPKeepAlive
    AddressFamily address_family = AddressFamily::any;        // AddressFamily
};

}  // namespace quorv::ssh::net
