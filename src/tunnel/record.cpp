#include "tunnel/record.hpp"

#include <utility>

#include "crypto/random.hpp"

namespace quorv::tunnel {

namespace {

struct KindText {
    TunnelErrorKind kind;
    Errc general;
    std::string_view prefix;
};

constexpr KindText kKinds[] = {
    {TunnelErrorKind::CreationFailed, Errc::unspecified, "Tunnel creation failed: "},
    {TunnelErrorKind::NotFound, Errc::not_found, "Tunnel not found: "},
    {TunnelErrorKind::PortInUse, Errc::exists, "Port already in use: "},
    {TunnelErrorKind::ConnectionNotFound, Errc::not_found, "Connection not found: "},
    {TunnelErrorKind::Io, Errc::io, "IO error: "},
    {TunnelErrorKind::NotImplemented, Errc::unavailable, "Not implemented: "},
};

}  // namespace

TunnelConfig new_tunnel_config(TunnelType type, std::uint16_t local_port, std::string remote_host,
                               std::uint16_t remote_port, std::string connection_id) {
    return TunnelConfig{crypto::random_uuid_v4(), type,  local_port, std::move(remote_host), remote_port,
                        std::move(connection_id), false, {}};
}

Error tunnel_error(TunnelErrorKind kind, std::string_view value) {
    for (const KindText& k : kKinds)
        if (k.kind == kind)
            return make_error(ErrorKind{k.general, kTunnelErrorDomain, static_cast<int>(kind)},
                              std::string(k.prefix) + std::string(value));
    return make_error(std::string(value));
}

Error tunnel_port_in_use(std::uint16_t port) {
    return tunnel_error(TunnelErrorKind::PortInUse, std::to_string(port));
}

}  // namespace quorv::tunnel
