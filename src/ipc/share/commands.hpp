// The sharing area: the configuration the page hands to every peer connection it makes (sharing
// on or off, the ICE servers). The state lives in `AppState::share_settings`; the two settings
// "share_enabled" and "share_ice_servers" carry it from one run to the next. Whenever a command
// holds both locks, it took the vault lock first.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "share/ice.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::share_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::share_commands";
inline constexpr std::string_view kEnabledKey = "share_enabled";
inline constexpr std::string_view kIceServersKey = "share_ice_servers";

struct ShareEnabledArgs {
    bool enabled = false;
};
BOOST_DESCRIBE_STRUCT(ShareEnabledArgs, (), (enabled))

struct IceServersArgs {
    std::vector<share::IceServer> servers;
};
BOOST_DESCRIBE_STRUCT(IceServersArgs, (), (servers))

// Each answers with the configuration as it stands after the command.
Task<share::IceSettings> share_get_config(state::AppState& state);
// Changes the state at once; stores the choice when the vault is unlocked.
Task<share::IceSettings> share_set_enabled(state::AppState& state, ShareEnabledArgs& args);
// Normalises and checks the list, then puts it in force; stores it when the vault is unlocked.
Task<share::IceSettings> share_set_ice_servers(state::AppState& state, IceServersArgs& args);
// Puts the built-in list in force; removes the stored list when the vault is unlocked.
Task<share::IceSettings> share_reset_ice_servers(state::AppState& state);
// Applies what is stored (nothing while the vault is locked). Never fails.
Task<share::IceSettings> share_load(state::AppState& state);

}  // namespace quorv::ipc::share_cmd
