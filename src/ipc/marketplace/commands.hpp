// The plug-in marketplace area:
//
//   marketplace_fetch      ()                          -> MarketplaceEntry[]
//   marketplace_get_url    ()                          -> string
//   marketplace_set_url    { url }                     -> null
//   marketplace_load_url   ()                          -> string
//   marketplace_reset_url  ()                          -> null
//   marketplace_install    { entry: MarketplaceEntry } -> PluginInfo (always Disabled)
//   marketplace_uninstall  { pluginId }                -> null
//
// At most one lock is held at a time: the address's, the vault's or the plug-in manager's; the
// network and disk work runs on the blocking pool under none of them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string>
#include <vector>

#include "core/result.hpp"
#include "plugin/feed.hpp"
#include "plugin/records.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::marketplace_cmd {

inline constexpr const char* kLogTarget = "quorv_lib::ipc::marketplace_commands";
// The settings key of the stored registry address.
inline constexpr const char* kUrlSetting = "marketplace_url";

struct MarketplaceSetUrlArgs {
    std::string url;
};
BOOST_DESCRIBE_STRUCT(MarketplaceSetUrlArgs, (), (url))

struct MarketplaceInstallArgs {
    plugin::MarketplaceEntry entry;
};
BOOST_DESCRIBE_STRUCT(MarketplaceInstallArgs, (), (entry))

struct MarketplaceUninstallArgs {
    std::string pluginId;
};
BOOST_DESCRIBE_STRUCT(MarketplaceUninstallArgs, (), (pluginId))

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

Task<std::vector<plugin::MarketplaceEntry>> marketplace_fetch(state::AppState& state);
Task<std::string> marketplace_get_url(state::AppState& state);
Task<void> marketplace_set_url(state::AppState& state, MarketplaceSetUrlArgs& args);
Task<std::string> marketplace_load_url(state::AppState& state);
Task<void> marketplace_reset_url(state::AppState& state);
Task<plugin::PluginInfo> marketplace_install(state::AppState& state, MarketplaceInstallArgs& args);
Task<void> marketplace_uninstall(state::AppState& state, MarketplaceUninstallArgs& args);

}  // namespace quorv::ipc::marketplace_cmd
