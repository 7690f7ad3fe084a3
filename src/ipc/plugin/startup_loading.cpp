#include "ipc/plugin/startup_loading.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <map>

#include "ipc/plugin/slot.hpp"
#include "logging/log.hpp"
#include "plugin/storage.hpp"
#include "runtime/blocking.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::plugin_cmd {

namespace asio = boost::asio;

namespace {
constexpr std::string_view kTarget = "quorv_lib";
}  // namespace

asio::awaitable<void> auto_load_plugins(std::shared_ptr<state::AppState> state) {
    std::map<std::string, plugin::PluginConfig> stored;
    {
        auto vault = co_await state->vault_lock->lock();
        if (!vault->manager.unlocked()) co_return;
        auto reading = plugin::load_plugin_configs(vault->manager);
        Result<std::vector<plugin::PluginConfig>> configs = co_await std::move(reading);
        if (!configs) {
            QLOG_WARN(kTarget, "Plugins not loaded at unlock: their settings could not be read: {}",
                      configs.message());
            co_return;
        }
        for (plugin::PluginConfig& config : *configs) stored.insert_or_assign(config.id, std::move(config));
    }
    auto guard = co_await state->slot<PluginSlot>().manager->lock();
    plugin::PluginManager& manager = *guard;
    auto discovering = runtime::run_blocking([&manager] { return manager.discover_plugins(); });
    Result<std::vector<plugin::PluginManifest>> manifests = co_await std::move(discovering);
    if (!manifests) {
        QLOG_WARN(kTarget, "Plugins not loaded at unlock: {}", manifests.message());
        co_return;
    }
    std::size_t loaded = 0;
    for (const plugin::PluginManifest& manifest : *manifests) {
        auto it = stored.find(manifest.id);
        // A folder nobody switched on (no stored record) waits for the Plugins page, which asks
        // before it runs anything.
        if (it == stored.end()) {
            QLOG_INFO(kTarget, "Plugin {} not loaded at unlock: it was never switched on", manifest.id);
            continue;
        }
        if (!it->second.enabled) continue;
        auto loading = manager.load_plugin(manifest.id, it->second, host_context(*state));
        Result<plugin::PluginInfo> info = co_await std::move(loading);
        if (!info) {
            QLOG_WARN(kTarget, "Failed to auto-load plugin {}: {}", manifest.id, info.message());
            continue;
        }
        ++loaded;
        QLOG_INFO(kTarget, "Auto-loaded plugin: {} ({}) [{}]", manifest.name, manifest.id,
                  plugin::debug_form(info->status));
    }
    QLOG_INFO(kTarget, "Plugins loaded at unlock: {}", loaded);
}

namespace {

asio::awaitable<void> load_at_first_unlock(std::shared_ptr<state::AppState> state) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        bool unlocked = false;
        {
            auto vault = co_await state->vault_lock->lock();
            unlocked = vault->manager.unlocked();
        }
        if (unlocked) break;
        timer.expires_after(kUnlockPoll);
        co_await timer.async_wait(asio::use_awaitable);
    }
    auto loading = auto_load_plugins(state);
    co_await std::move(loading);
}

}  // namespace

std::function<asio::awaitable<void>()> startup_loading_step(std::shared_ptr<state::AppState> state) {
    return [state] { return load_at_first_unlock(state); };
}

}  // namespace quorv::ipc::plugin_cmd
