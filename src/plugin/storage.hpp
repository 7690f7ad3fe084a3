// The grant records of the plug-ins, kept in the internal vault `__plugins__`: one record per
// plug-in, named by its id, whose content is the JSON of its `PluginConfig`. The vault is made at
// the first save. Every caller holds the vault lock for the whole operation (and never the plug-in
// manager's lock with it).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "plugin/records.hpp"
#include "vault/manager.hpp"

namespace quorv::plugin {

inline constexpr std::string_view kPluginsVaultName = "__plugins__";
// The records' category (the store's vocabulary has no fixed kind for it).
inline constexpr std::string_view kConfigCategory = "plugin_config";

// Every readable record, in the store's order; none before the first save. A damaged record is
// skipped.
boost::asio::awaitable<Result<std::vector<PluginConfig>>> load_plugin_configs(vault::VaultManager& manager);
boost::asio::awaitable<Result<std::optional<PluginConfig>>> get_plugin_config(vault::VaultManager& manager,
                                                                              std::string plugin_id);
boost::asio::awaitable<Status> save_plugin_config(vault::VaultManager& manager, PluginConfig config);
// Deletes the record of `plugin_id` (every record of that name); none stored is success.
boost::asio::awaitable<Status> delete_plugin_config(vault::VaultManager& manager, std::string plugin_id);

}  // namespace quorv::plugin
