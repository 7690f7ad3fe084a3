// The feed, install and uninstall commands: the network and disk work on the blocking pool with no
// lock held; the plug-in manager's lock only to read its folder and to load or unload.
#include "ipc/marketplace/commands.hpp"
#include "ipc/marketplace/slot.hpp"
#include "ipc/plugin/slot.hpp"
#include "logging/log.hpp"
#include "plugin/marketplace.hpp"
#include "runtime/blocking.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::marketplace_cmd {

namespace {

boost::asio::awaitable<std::filesystem::path> plugins_dir(state::AppState& state) {
    auto guard = co_await state.slot<plugin_cmd::PluginSlot>().manager->lock();
    co_return guard->plugins_dir();
}

}  // namespace

Task<std::vector<plugin::MarketplaceEntry>> marketplace_fetch(state::AppState& state) {
    std::string url;
    {
        auto guard = co_await state.plugin_registry_url->read();
        url = *guard;
    }
    const std::shared_ptr<const plugin::Marketplace> marketplace = state.slot<MarketplaceSlot>().get();
    auto entries = co_await runtime::run_blocking([&marketplace, &url] { return marketplace->fetch(url); });
    if (!entries) QLOG_WARN(kLogTarget, "The plugin registry could not be read: {}", entries.message());
    co_return entries;
}

Task<plugin::PluginInfo> marketplace_install(state::AppState& state, MarketplaceInstallArgs& args) {
    const plugin::MarketplaceEntry entry = args.entry;
    QUORV_CO_CHECK(plugin::validate_plugin_id(entry.id));
    QUORV_CO_TRY(MarketplaceSlot::Claim claim, state.slot<MarketplaceSlot>().claim(entry.id));
    auto finding = plugins_dir(state);
    const std::filesystem::path dir = co_await std::move(finding);
    const std::shared_ptr<const plugin::Marketplace> marketplace = state.slot<MarketplaceSlot>().get();
    auto installed = co_await runtime::run_blocking(
        [&marketplace, &dir, &entry] { return marketplace->install_plugin(dir, entry); });
    if (!installed) co_return std::move(installed).error();
    QLOG_INFO(kLogTarget, "Installed plugin {} from the marketplace", entry.id);
    // Registered switched off, with nothing granted: the user grants and enables it later.
    plugin::PluginConfig config{entry.id, false, {}, std::nullopt};
    auto guard = co_await state.slot<plugin_cmd::PluginSlot>().manager->lock();
    auto loading = guard->load_plugin(entry.id, std::move(config), plugin_cmd::host_context(state));
    co_return co_await std::move(loading);
}

Task<void> marketplace_uninstall(state::AppState& state, MarketplaceUninstallArgs& args) {
    const std::string id = args.pluginId;
    std::filesystem::path dir;
    {
        auto guard = co_await state.slot<plugin_cmd::PluginSlot>().manager->lock();
        auto unloading = guard->unload_plugin(id);
        co_await std::move(unloading);
        dir = guard->plugins_dir();
    }
    QUORV_CO_CHECK(plugin::validate_plugin_id(id));
    QUORV_CO_TRY(MarketplaceSlot::Claim claim, state.slot<MarketplaceSlot>().claim(id));
    auto removed =
        co_await runtime::run_blocking([&dir, &id] { return plugin::uninstall_plugin_files(dir, id); });
    co_return removed;
}

}  // namespace quorv::ipc::marketplace_cmd
