// Starting a tunnel: a Local one listens on 127.0.0.1 and relays each connection through its SSH
// connection; a Dynamic one serves SOCKS there; a Remote one is refused.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "ssh/base/live.hpp"
#include "tunnel/manager.hpp"

namespace quorv::tunnel {

// Refuses a tunnel that already runs; otherwise binds and leaves a running entry whose task runs
// on `executor`. The failures are TunnelError sentences.
boost::asio::awaitable<Status> start_tunnel(TunnelManager& manager, TunnelConfig config,
                                            std::shared_ptr<ssh::SharedConnection> handle,
                                            boost::asio::any_io_executor executor);

// Whether a listener's error text says the address is taken: "in use" in any case, or the
// Windows or Linux error number of it.
bool port_in_use(std::string_view text);

}  // namespace quorv::tunnel
