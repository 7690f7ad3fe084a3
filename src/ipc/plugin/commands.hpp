// The plug-in area:
//
//   plugin_discover      ()                                        -> PluginManifest[]
//   plugin_load          { pluginId }                              -> PluginInfo
//   plugin_unload        { pluginId }                              -> null
//   plugin_reload        { pluginId }                              -> PluginInfo
//   plugin_list          ()                                        -> PluginInfo[]
//   plugin_call_action   { pluginId, action, params: any }         -> PluginUi | null
//   plugin_get_ui        { pluginId }                              -> PluginUi | null
//   plugin_dispatch_hook { eventName, data: any }                  -> null
//   plugin_get_config    { pluginId }                              -> PluginConfig | null
//   plugin_set_config    { config: PluginConfig }                  -> null
//   plugin_get_dir       ()                                        -> string
//   plugin_set_dir       { dir }                                   -> null
//
// The vault lock and the manager's lock are never held together.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "plugin/records.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::plugin_cmd {

struct PluginIdArgs {
    std::string pluginId;
};
BOOST_DESCRIBE_STRUCT(PluginIdArgs, (), (pluginId))

struct CallActionArgs {
    std::string pluginId;
    std::string action;
    boost::json::value params;
};
BOOST_DESCRIBE_STRUCT(CallActionArgs, (), (pluginId, action, params))

struct DispatchHookArgs {
    std::string eventName;
    boost::json::value data;
};
BOOST_DESCRIBE_STRUCT(DispatchHookArgs, (), (eventName, data))

struct SetConfigArgs {
    plugin::PluginConfig config;
};
BOOST_DESCRIBE_STRUCT(SetConfigArgs, (), (config))

struct SetDirArgs {
    std::string dir;
};
BOOST_DESCRIBE_STRUCT(SetDirArgs, (), (dir))

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

Task<std::vector<plugin::PluginManifest>> plugin_discover(state::AppState& state);
Task<plugin::PluginInfo> plugin_load(state::AppState& state, PluginIdArgs& args);
Task<void> plugin_unload(state::AppState& state, PluginIdArgs& args);
Task<plugin::PluginInfo> plugin_reload(state::AppState& state, PluginIdArgs& args);
Task<std::vector<plugin::PluginInfo>> plugin_list(state::AppState& state);
Task<std::optional<plugin::PluginUi>> plugin_call_action(state::AppState& state, CallActionArgs& args);
Task<std::optional<plugin::PluginUi>> plugin_get_ui(state::AppState& state, PluginIdArgs& args);
Task<void> plugin_dispatch_hook(state::AppState& state, DispatchHookArgs& args);
Task<std::optional<plugin::PluginConfig>> plugin_get_config(state::AppState& state, PluginIdArgs& args);
Task<void> plugin_set_config(state::AppState& state, SetConfigArgs& args);
Task<std::string> plugin_get_dir(state::AppState& state);
Task<void> plugin_set_dir(state::AppState& state, SetDirArgs& args);

// The stored grants of `plugin_id` read under the vault lock (none while the vault is locked:
// "Vault is locked").
Task<std::optional<plugin::PluginConfig>> stored_config(state::AppState& state, std::string plugin_id);

}  // namespace quorv::ipc::plugin_cmd
