// A local TCP port that leads through an SSH connection: for clients that speak their own protocol
// over TCP (the VNC client, database drivers). open_tunnel_port resolves a route to an SSH
// connection, listens on 127.0.0.1 at a port the system chooses, and carries every connection
// accepted there through a "direct-tcpip" channel to the target host and port. The tunnel stays
// while its RouteTunnel is held.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "sessions/route.hpp"

namespace quorv::tunnel {

inline constexpr std::string_view kTunnelLogTarget = "quorv_lib::db::tunnel";
inline constexpr std::string_view kNoLocalPort = "Could not open a local port for the SSH tunnel: ";
inline constexpr std::string_view kRelayEnded = "database tunnel relay ended: ";

class AcceptLoop;

// A running tunnel. Dropping it stops accepting (the listening socket closes) and lets go of the
// SSH connection: connections already relayed keep their own share and run until one side closes.
class RouteTunnel {
  public:
    RouteTunnel(std::shared_ptr<const sessions::RouteConnection> connection, std::shared_ptr<AcceptLoop> loop,
                std::uint16_t local_port);
    ~RouteTunnel();
    RouteTunnel(const RouteTunnel&) = delete;
    RouteTunnel& operator=(const RouteTunnel&) = delete;

    // The listening port on 127.0.0.1.
    std::uint16_t local_port() const { return local_port_; }
    const sessions::RouteConnection& connection() const { return *connection_; }

  private:
    std::shared_ptr<const sessions::RouteConnection> connection_;
    std::shared_ptr<AcceptLoop> loop_;
    std::uint16_t local_port_ = 0;
};

// The tunnel to `target_host`:`target_port` through `route`; null for a direct route (nothing is
// opened: the caller connects to the target itself). `expected_context` goes to connect_route
// unchanged. Failures: the route's sentences, or kNoLocalPort + the system's text. A relayed
// connection that ends with an error is logged (kRelayEnded + the error), never returned.
boost::asio::awaitable<Result<std::unique_ptr<RouteTunnel>>> open_tunnel_port(
    const sessions::RouteEnv& env, sessions::Route route, std::optional<std::string> expected_context,
    std::string target_host, std::uint16_t target_port);

}  // namespace quorv::tunnel
