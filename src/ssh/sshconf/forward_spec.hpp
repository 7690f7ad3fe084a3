// OpenSSH forward arguments ("[bind_address:]port:host:hostport", "[bind_address:]port" for
// dynamic forwards, and the socket-path forms): one reading for the configuration's LocalForward,
// RemoteForward and DynamicForward, the escape command line's -L, -R and -D, and tunnels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorv::ssh::sshconf {

struct TcpListen {
    std::optional<std::string> bind_address;  // present (possibly empty) when the text names one
    std::uint16_t port = 0;                   // 0 only for remote forwards: the server picks the port
    bool operator==(const TcpListen&) const = default;
};
struct SocketPath {
    std::string path;  // shorter than 108 bytes
    bool operator==(const SocketPath&) const = default;
};
struct TcpTarget {
    std::string host;  // at most 1024 bytes
    std::uint16_t port = 0;
    bool operator==(const TcpTarget&) const = default;
};
struct DynamicTarget {  // SOCKS: the target is chosen per connection
    bool operator==(const DynamicTarget&) const = default;
};

using ForwardListen = std::variant<TcpListen, SocketPath>;
using ForwardTarget = std::variant<TcpTarget, SocketPath, DynamicTarget>;

struct Forward {
    ForwardListen listen;
    ForwardTarget target;
    bool operator==(const Forward&) const = default;
};

// The parsed forward, or none when the text is not one (callers word their own message,
// "Bad forwarding specification." in the configuration). No expansion: the configuration reader
// replaces "${NAME}" before. `dynamic`: a SOCKS forward ("[bind_address:]port" or a socket path);
// `remote`: the listener is on the server, which allows listen port 0.
std::optional<Forward> parse_forward_spec(std::string_view text, bool dynamic, bool remote);

// A port field: decimal digits up to 65535 (0 included) or a service name (exact case).
std::optional<std::uint16_t> parse_forward_port(std::string_view text);

}  // namespace quorv::ssh::sshconf
