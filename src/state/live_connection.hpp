// The live SSH connection a command names by `connectionId`: looked up under the registry's lock,
// which is let go before any remote work starts. Every command area that works on a terminal's
// connection (files, monitoring) takes it from here.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "core/result.hpp"
#include "ssh/base/live.hpp"
#include "state/app_state.hpp"

namespace quorv::state {

// A new reference to the connection's shared handle, or "Connection not found: {id}".
boost::asio::awaitable<Result<std::shared_ptr<ssh::SharedConnection>>> find_connection(AppState& state,
                                                                                       std::string id);

}  // namespace quorv::state
