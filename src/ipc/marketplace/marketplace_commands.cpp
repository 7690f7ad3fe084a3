// The feed, install and uninstall commands: the network work and the unpacking on the blocking
// pool with no lock held; the plug-in manager's lock to read its folder and, around the files'
// replacement or removal, to unload and load; then the vault lock alone, to store or delete the
// plug-in's grant record.
#include "ipc/marketplace/commands.hpp"
#include "ipc/marketplace/slot.hpp"
#include "ipc/plugin/slot.hpp"
#include "logging/log.hpp"
#include "plugin/marketplace.hpp"
#include "plugin/storage.hpp"
#include "runtime/abandonable.hpp"
#include "runtime/blocking.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::marketplace_cmd {

namespace {

boost::asio::awaitable<std::filesystem::path> plugins_dir(state::AppState& state) {
    auto guard = co_await state.slot<plugin_cmd::PluginSlot>().manager->lock();
    co_return guard->plugins_dir();
}

// Stores `config` under the vault lock alone. A locked vault stores nothing: a plug-in without a
// stored record is not loaded at start.
boost::asio::awaitable<Status> store_switched_off(state::AppState& state, plugin::PluginConfig config) {
    auto vault = co_await state.vault_lock->lock();
    if (!vault->manager.unlocked()) {
        QLOG_INFO(kLogTarget,
                  "Plugin {} installed while the vault is locked: its switched-off state is not stored",
                  config.id);
        co_return ok_status();
    }
    auto saving = plugin::save_plugin_config(vault->manager, std::move(config));
    Status saved = co_await std::move(saving);
    if (!saved)
        co_return make_error(
            Errc::io, "Plugin installed, but its switched-off state could not be stored: " + saved.message());
    co_return ok_status();
}

}  // namespace

Task<std::vector<plugin::MarketplaceEntry>> marketplace_fetch(state::AppState& state) {
    std::string url;
    {
        auto guard = co_await state.plugin_registry_url->read();
        url = *guard;
    }
    const std::shared_ptr<const plugin::Marketplace> marketplace = state.slot<MarketplaceSlot>().get();
    auto entries = co_await runtime::run_blocking_abandonable(
        [&marketplace, &url](const std::atomic<bool>& abandon) { return marketplace->fetch(url, &abandon); });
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
    auto staging =
        runtime::run_blocking([&marketplace, &dir, &entry] { return marketplace->stage_plugin(dir, entry); });
    Result<plugin::PluginManifest> staged = co_await std::move(staging);
    if (!staged) co_return std::move(staged).error();
    // Registered switched off, with nothing granted: the user grants and enables it later.
    const plugin::PluginConfig config{entry.id, false, {}, std::nullopt};
    Result<plugin::PluginInfo> loaded = make_error("The plugin was not loaded");
    {
        auto guard = co_await state.slot<plugin_cmd::PluginSlot>().manager->lock();
        // A running earlier version stops as on `plugin_unload` (its on_unload, its hooks) before
        // its files are replaced.
        auto unloading = guard->unload_plugin(entry.id);
        co_await std::move(unloading);
        auto committing =
            runtime::run_blocking([&dir, &entry] { return plugin::commit_staged_plugin(dir, entry.id); });
        Status committed = co_await std::move(committing);
        if (!committed) co_return std::move(committed).error();
        QLOG_INFO(kLogTarget, "Installed plugin {} from the marketplace", entry.id);
        auto loading = guard->load_plugin(entry.id, config, plugin_cmd::host_context(state));
        loaded = co_await std::move(loading);
    }
    // Stored switched off too, so that the next start does not load it with earlier grants.
    auto storing = store_switched_off(state, config);
    Status stored = co_await std::move(storing);
    if (!stored) co_return std::move(stored).error();
    co_return loaded;
}

Task<void> marketplace_uninstall(state::AppState& state, MarketplaceUninstallArgs& args) {
    const std::string id = args.pluginId;
    QUORV_CO_CHECK(plugin::validate_plugin_id(id));
    QUORV_CO_TRY(MarketplaceSlot::Claim claim, state.slot<MarketplaceSlot>().claim(id));
    {
        auto guard = co_await state.slot<plugin_cmd::PluginSlot>().manager->lock();
        auto unloading = guard->unload_plugin(id);
        co_await std::move(unloading);
        const std::filesystem::path dir = guard->plugins_dir();
        auto removing =
            runtime::run_blocking([&dir, &id] { return plugin::uninstall_plugin_files(dir, id); });
        Status removed = co_await std::move(removing);
        if (!removed) co_return removed;
    }
    // Its grants go with it: a later install of it starts from nothing.
    auto vault = co_await state.vault_lock->lock();
    if (!vault->manager.unlocked()) {
        QLOG_INFO(kLogTarget, "Plugin {} removed; its stored settings stay until the vault is unlocked", id);
        co_return ok_status();
    }
    auto deleting = plugin::delete_plugin_config(vault->manager, id);
    Status deleted = co_await std::move(deleting);
    if (!deleted)
        co_return make_error(
            Errc::io, "Plugin removed, but its stored settings could not be deleted: " + deleted.message());
    co_return ok_status();
}

}  // namespace quorv::ipc::marketplace_cmd
