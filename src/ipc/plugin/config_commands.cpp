// The grant commands: the stored configuration read and saved under the vault lock; the version
// stamp looked up under the manager's lock before (the two are never held together).
#include "ipc/plugin/commands.hpp"
#include "ipc/plugin/slot.hpp"
#include "plugin/storage.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::plugin_cmd {

namespace {
constexpr const char* kLockedText = "Vault is locked";
}  // namespace

Task<std::optional<plugin::PluginConfig>> stored_config(state::AppState& state, std::string plugin_id) {
    auto vault = co_await state.vault_lock->lock();
    if (!vault->manager.unlocked()) co_return make_error(kLockedText);
    auto reading = plugin::get_plugin_config(vault->manager, std::move(plugin_id));
    co_return co_await std::move(reading);
}

Task<std::optional<plugin::PluginConfig>> plugin_get_config(state::AppState& state, PluginIdArgs& args) {
    auto reading = stored_config(state, args.pluginId);
    co_return co_await std::move(reading);
}

Task<void> plugin_set_config(state::AppState& state, SetConfigArgs& args) {
    plugin::PluginConfig config = args.config;
    if (!config.versionAtGrant && !config.grantedPermissions.empty()) {
        auto guard = co_await state.slot<PluginSlot>().manager->lock();
        for (const plugin::PluginInfo& info : guard->plugin_infos()) {
            if (info.manifest.id != config.id) continue;
            config.versionAtGrant = info.manifest.version;
            break;
        }
    }
    auto vault = co_await state.vault_lock->lock();
    if (!vault->manager.unlocked()) co_return make_error(kLockedText);
    auto saving = plugin::save_plugin_config(vault->manager, std::move(config));
    co_return co_await std::move(saving);
}

}  // namespace quorv::ipc::plugin_cmd
