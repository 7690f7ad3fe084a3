// OpenSSH forward specifications ("[bind_address:]port:host:hostport", "[bind_address:]port" for
// dynamic forwards, and the socket-path forms) as the escape command line and tunnels type them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorv::ssh::shellio {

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

struct ForwardSpec {
    ForwardListen listen;
    ForwardTarget target;
    bool operator==(const ForwardSpec&) const = default;
};

// The parsed specification, or none when the text is not one (callers word their own message).
// `dynamic`: a SOCKS forward ("[bind_address:]port" or a socket path); `remote`: the listener is on
// the server, which allows listen port 0.
std::optional<ForwardSpec> parse_forward_spec(std::string_view text, bool dynamic, bool remote);

}  // namespace quorv::ssh::shellio
