// The lifecycle, action, panel and hook commands: thin calls into the manager under its lock.
#include "ipc/plugin/commands.hpp"
#include "ipc/plugin/slot.hpp"
#include "runtime/blocking.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::plugin_cmd {

namespace {

plugin::PluginConfig default_config(const std::string& plugin_id) {
    return plugin::PluginConfig{plugin_id, true, {}, std::nullopt};
}

}  // namespace

Task<std::vector<plugin::PluginManifest>> plugin_discover(state::AppState& state) {
    auto guard = co_await state.slot<PluginSlot>().manager->lock();
    plugin::PluginManager& manager = *guard;
    auto discovering = runtime::run_blocking([&manager] { return manager.discover_plugins(); });
    co_return co_await std::move(discovering);
}

Task<plugin::PluginInfo> plugin_load(state::AppState& state, PluginIdArgs& args) {
    auto reading = stored_config(state, args.pluginId);
    QUORV_CO_TRY(std::optional<plugin::PluginConfig> stored, co_await std::move(reading));
    plugin::PluginConfig config = stored ? std::move(*stored) : default_config(args.pluginId);
    auto guard = co_await state.slot<PluginSlot>().manager->lock();
    auto loading = guard->load_plugin(args.pluginId, std::move(config), host_context(state));
    co_return co_await std::move(loading);
}

Task<void> plugin_unload(state::AppState& state, PluginIdArgs& args) {
    auto guard = co_await state.slot<PluginSlot>().manager->lock();
    auto unloading = guard->unload_plugin(args.pluginId);
    co_await std::move(unloading);
    co_return ok_status();
}

Task<plugin::PluginInfo> plugin_reload(state::AppState& state, PluginIdArgs& args) {
    auto reading = stored_config(state, args.pluginId);
    QUORV_CO_TRY(std::optional<plugin::PluginConfig> stored, co_await std::move(reading));
    plugin::PluginConfig config = stored ? std::move(*stored) : default_config(args.pluginId);
    auto guard = co_await state.slot<PluginSlot>().manager->lock();
    auto reloading = guard->reload_plugin(args.pluginId, std::move(config), host_context(state));
    co_return co_await std::move(reloading);
}

Task<std::vector<plugin::PluginInfo>> plugin_list(state::AppState& state) {
    auto guard = co_await state.slot<PluginSlot>().manager->lock();
    co_return guard->plugin_infos();
}

Task<std::optional<plugin::PluginUi>> plugin_call_action(state::AppState& state, CallActionArgs& args) {
    auto guard = co_await state.slot<PluginSlot>().manager->lock();
    auto calling = guard->call_action(args.pluginId, args.action, args.params, state.events->sink());
    co_return co_await std::move(calling);
}

Task<std::optional<plugin::PluginUi>> plugin_get_ui(state::AppState& state, PluginIdArgs& args) {
    auto guard = co_await state.slot<PluginSlot>().manager->lock();
    co_return guard->plugin_panel(args.pluginId);
}

Task<void> plugin_dispatch_hook(state::AppState& state, DispatchHookArgs& args) {
    auto guard = co_await state.slot<PluginSlot>().manager->lock();
    auto dispatching =
        guard->dispatch_hook(plugin::HookEvent{args.eventName, args.data}, state.events->sink());
    co_await std::move(dispatching);
    co_return ok_status();
}

Task<std::string> plugin_get_dir(state::AppState& state) {
    auto guard = co_await state.slot<PluginSlot>().manager->lock();
    co_return guard->plugins_dir().string();
}

Task<void> plugin_set_dir(state::AppState& state, SetDirArgs& args) {
    auto guard = co_await state.slot<PluginSlot>().manager->lock();
    plugin::PluginManager& manager = *guard;
    auto setting = runtime::run_blocking([&manager, &args] { return manager.set_plugins_dir(args.dir); });
    co_return co_await std::move(setting);
}

}  // namespace quorv::ipc::plugin_cmd
