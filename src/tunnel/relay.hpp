// One connection accepted by a Local tunnel (or the database client's port tunnel) carried to the
// tunnel's remote host and port through a "direct-tcpip" channel of its SSH connection.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "ssh/base/live.hpp"

namespace quorv::tunnel {

// Opens the channel (originator 127.0.0.1 port 0) and copies both ways until both directions have
// ended. Fails only when the channel does not open: "IO error: Failed to open direct-tcpip channel:
// {the SSH layer's text}"; the local connection is then closed without a byte written to it.
boost::asio::awaitable<Status> relay_tunnel_connection(boost::asio::ip::tcp::socket local,
                                                       std::shared_ptr<ssh::SharedConnection> handle,
                                                       std::string remote_host, std::uint16_t remote_port);

}  // namespace quorv::tunnel
