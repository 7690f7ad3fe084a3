// The plug-in manager: the plug-ins of the running application, each loaded into a sandboxed
// machine of its own with the host interface its effective permissions allow, its panel, its
// hook subscriptions; discovery of plug-in folders, loading, unloading, hook dispatch and actions.
//
// One manager per process, behind the application state's asynchronous lock: every operation
// runs while the caller holds it, so the plug-ins' Lua runs one call at a time. Each run of Lua
// goes to the blocking pool; the waits of host functions happen on the runtime.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "plugin/host_api.hpp"
#include "plugin/lua/machine.hpp"
#include "plugin/records.hpp"
#include "records/event.hpp"

namespace quorv::plugin {

struct HookEvent {
    std::string name;
    boost::json::value data;
};

// "on_" and the event name with every ":" replaced by "_".
std::string hook_function_name(std::string_view event_name);

struct LoadedPlugin {
    PluginManifest manifest;
    PluginConfig config;
    std::filesystem::path folder;
    std::optional<PluginUi> panel;
    PluginStatus status;
    std::unique_ptr<lua::Machine> machine;  // none exactly when disabled
    std::shared_ptr<std::atomic<std::uint64_t>> ticks = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t tick_limit = lua::kTickLimit;
    bool has_ui = false;

    PluginInfo info() const;
};

// The version rule: grants given for another version than the manifest's are withdrawn for this
// load (with the upgrade warning); nothing is stored.
void apply_version_rule(const std::string& plugin_id, const PluginManifest& manifest, PluginConfig& config);

class PluginManager {
  public:
    // Creates the folder (a failure is ignored).
    explicit PluginManager(std::filesystem::path plugins_dir);

    const std::filesystem::path& plugins_dir() const { return plugins_dir_; }
    // Fails (keeping the folder) for a relative path or a folder that cannot be made.
    Status set_plugins_dir(std::filesystem::path dir);

    // The manifests found on disk ("Cannot read plugins dir: {}"). Blocking-pool work.
    Result<std::vector<PluginManifest>> discover_plugins() const;

    boost::asio::awaitable<Result<PluginInfo>> load_plugin(std::string plugin_id, PluginConfig config,
                                                           HostContext context);
    boost::asio::awaitable<void> unload_plugin(std::string plugin_id);
    boost::asio::awaitable<Result<PluginInfo>> reload_plugin(std::string plugin_id, PluginConfig config,
                                                             HostContext context);

    std::optional<PluginUi> plugin_panel(const std::string& plugin_id) const;
    std::vector<PluginInfo> plugin_infos() const;
    const std::map<std::string, LoadedPlugin>& plugins() const { return plugins_; }
    const std::map<std::string, std::vector<std::string>>& subscriptions() const { return subscriptions_; }

    // Calls the hook function of every subscribed plug-in in turn, each under its time limit;
    // sends "plugin-ui-update" after a success with a panel and "plugin-status-update" after a
    // failure (when `events` is given).
    boost::asio::awaitable<void> dispatch_hook(HookEvent event, records::EventSink events);

    // Runs "on_action_<action>" with `params`; answers the panel afterwards (or none) and sends
    // it as "plugin-ui-update".
    boost::asio::awaitable<Result<std::optional<PluginUi>>> call_action(std::string plugin_id,
                                                                        std::string action,
                                                                        boost::json::value params,
                                                                        records::EventSink events);

  private:
    // A panel that could not be drawn: the plug-in goes to error with the sentence, logged and
    // announced as a hook failure is.
    static void drop_panel(const std::string& id, LoadedPlugin& record, const std::string& sentence,
                           const records::EventSink& events);

    std::filesystem::path plugins_dir_;
    std::map<std::string, LoadedPlugin> plugins_;
    std::map<std::string, std::vector<std::string>> subscriptions_;
};

}  // namespace quorv::plugin
