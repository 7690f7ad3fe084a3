// The tunnel commands: make a tunnel record, list them, start one, stop one. Records live in
// memory only; the tunnels send no events.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"
#include "tunnel/record.hpp"

namespace quorv::ipc::tunnel_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

struct TunnelCreateArgs {
    tunnel::TunnelType tunnelType = tunnel::TunnelType::Local;
    std::uint16_t localPort = 0;
    std::string remoteHost;
    std::uint16_t remotePort = 0;
    std::string connectionId;
};
BOOST_DESCRIBE_STRUCT(TunnelCreateArgs, (), (tunnelType, localPort, remoteHost, remotePort, connectionId))

struct TunnelIdArgs {
    std::string tunnelId;
};
BOOST_DESCRIBE_STRUCT(TunnelIdArgs, (), (tunnelId))

Task<tunnel::TunnelConfig> tunnel_create(state::AppState& state, TunnelCreateArgs& args);
Task<std::vector<tunnel::TunnelConfig>> tunnel_list(state::AppState& state);
Task<void> tunnel_start(dispatch::FrontendCall& call, state::AppState& state, TunnelIdArgs& args);
Task<void> tunnel_stop(dispatch::FrontendCall& call, state::AppState& state, TunnelIdArgs& args);

}  // namespace quorv::ipc::tunnel_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::tunnel_cmd::TunnelCreateArgs> {
    static constexpr std::string_view name = "TunnelCreateArgs";
};
template <>
struct record_traits<ipc::tunnel_cmd::TunnelIdArgs> {
    static constexpr std::string_view name = "TunnelIdArgs";
};
}  // namespace quorv::records
