// Local and dynamic forwards: the addresses a forward listens on, one listener task per bound
// address, and the forward's entry in the session's registry (removing it stops the listeners).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ssh/forwarding/forward_records.hpp"

namespace quorv::ssh::forwarding {

// The addresses to listen on for a bind host (none: no bind address given), in order.
std::vector<boost::asio::ip::tcp::endpoint> resolve_bind_addresses(
    const std::optional<std::string>& bind_host, std::uint16_t port, bool gateway_ports);

// Starts a local (target present) or dynamic (DynamicTarget) forward: the notice "Forwarding {}",
// or the error text.
boost::asio::awaitable<Result<std::string>> start_local_forward(std::shared_ptr<ForwardRegistry> registry,
                                                                ForwardSpec spec);

// Removes every local or dynamic forward listening on `port`: "Canceled forwarding on port {}" or
// "Unknown forward {}".
boost::asio::awaitable<std::string> cancel_local_forward(std::shared_ptr<ForwardRegistry> registry,
                                                         std::uint16_t port);

}  // namespace quorv::ssh::forwarding
