// The record of a port-forwarding tunnel as the tunnel commands create it, and the failures of
// those commands with their texts.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::tunnel {

enum class TunnelType { Local, Remote, Dynamic };
BOOST_DESCRIBE_ENUM(TunnelType, Local, Remote, Dynamic)

struct TunnelConfig {
    std::string id;
    TunnelType tunnel_type = TunnelType::Local;
    std::uint16_t local_port = 0;
    std::string remote_host;
    std::uint16_t remote_port = 0;
    std::string connection_id;
    bool active = false;
    // The last failure of the tunnel: a connection it could not carry (a refused remote end), or
    // the end of its SSH connection, which stops it; empty when none.
    std::string last_error;
};
BOOST_DESCRIBE_STRUCT(TunnelConfig, (),
                      (id, tunnel_type, local_port, remote_host, remote_port, connection_id, active,
                       last_error))

// A new tunnel with a fresh random id, not active.
TunnelConfig new_tunnel_config(TunnelType type, std::uint16_t local_port, std::string remote_host,
                               std::uint16_t remote_port, std::string connection_id);

enum class TunnelErrorKind {
    CreationFailed = 1,
    NotFound,
    PortInUse,
    ConnectionNotFound,
    Io,
    NotImplemented
};
inline constexpr std::string_view kTunnelErrorDomain = "tunnel";

// The error whose sentence is the kind's text with `value` ("Tunnel not found: t1").
Error tunnel_error(TunnelErrorKind kind, std::string_view value);
// "Port already in use: 8080".
Error tunnel_port_in_use(std::uint16_t port);

}  // namespace quorv::tunnel

namespace quorv::records {
template <>
struct record_traits<tunnel::TunnelConfig> {
    static constexpr std::string_view name = "TunnelConfig";
};
}  // namespace quorv::records
