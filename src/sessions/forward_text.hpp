// The text that describes an SSH connection's local forwardings ("local 8080 -> db:5432").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorv::sessions {

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};
struct SocketPath {
    std::string path;
};
// An endpoint: a port alone, a socket path, or a host and port.
using ForwardEndpoint = std::variant<std::uint16_t, SocketPath, HostPort>;

// One active local forwarding; a dynamic (SOCKS) forwarding has no destination.
struct LocalForward {
    ForwardEndpoint listen;
    std::optional<ForwardEndpoint> destination;
};

// "{listen} -> {destination}", or "{listen} (SOCKS)" for a dynamic forwarding.
std::string describe_forward(const LocalForward& forward);
// "local " and the description, one per forwarding, in order.
std::vector<std::string> local_forward_lines(std::span<const LocalForward> forwards);

}  // namespace quorv::sessions
