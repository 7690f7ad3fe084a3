// The host monitoring commands: start a poller for a terminal's SSH connection or for a WSL
// distribution, stop it (removing its sample), and read the latest sample.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "monitoring/host_stats.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::monitoring_cmd {

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::monitoring_commands";

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

struct ConnectionArgs {
    std::string connectionId;
};
BOOST_DESCRIBE_STRUCT(ConnectionArgs, (), (connectionId))

struct WslArgs {
    std::string connectionId;
    // Empty: the default distribution.
    std::string distro;
};
BOOST_DESCRIBE_STRUCT(WslArgs, (), (connectionId, distro))

// "Connection not found: {id}" when no live SSH connection has the id (a running poller goes on).
Task<void> monitoring_start(dispatch::FrontendCall& call, state::AppState& state, ConnectionArgs& args);
Task<void> monitoring_start_wsl(dispatch::FrontendCall& call, state::AppState& state, WslArgs& args);
Task<void> monitoring_stop(state::AppState& state, ConnectionArgs& args);
// "No monitoring data for connection: {id}" until the id's first sample is stored.
Task<monitoring::HostStats> monitoring_get_stats(state::AppState& state, ConnectionArgs& args);

}  // namespace quorv::ipc::monitoring_cmd
