// Local and dynamic forwards whose listener is open to the network. A LocalForward or
// DynamicForward that names a bind address other than loopback (the wildcard "*", an empty one,
// 0.0.0.0, ::, or any other address or name) lets every machine that reaches this one use the
// forward, an unauthenticated SOCKS proxy for a DynamicForward: the same weakening as
// GatewayPorts yes, and held back the same way until the user accepts it. Held back, the forward
// listens on loopback only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ssh/sshconf/forward_spec.hpp"
#include "ssh/sshconf/keywords.hpp"

namespace quorv::ssh::sshconf {

inline constexpr std::string_view kNetworkForwardReason =
    "opens the forwarded port to the whole network, not just this machine";

// The weakening of one forward: its keyword (LocalForward or DynamicForward) and the text that
// stands for it in the report and in the accepted weakenings ("*:8080 127.0.0.1:22", ":1080").
struct NetworkForward {
    Keyword keyword;
    std::string value;
};

// True when the bind address is loopback: "localhost", 127.0.0.0/8 or ::1.
bool is_loopback_bind(std::string_view bind_address);

// The forward's weakening when it is a TCP listener whose bind address is given and not
// loopback; none otherwise (without a bind address GatewayPorts decides, and is gated itself).
std::optional<NetworkForward> network_forward(const Forward& forward);

}  // namespace quorv::ssh::sshconf
