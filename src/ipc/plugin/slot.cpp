#include "ipc/plugin/slot.hpp"

#include <boost/json/parse.hpp>

#include "state/app_state.hpp"

namespace quorv::ipc::plugin_cmd {

namespace asio = boost::asio;

PluginSlot::PluginSlot(state::AppState& state)
    : manager(std::make_shared<runtime::Mutex<plugin::PluginManager>>(state.data_dir() / "plugins")) {}

plugin::HostContext host_context(state::AppState& state) {
    plugin::HostContext context;
    context.events = state.events->sink();
    context.connections = state.ssh_connections;
    context.vault = state.vault_lock;
    context.http = state.slot<PluginSlot>().http;
    return context;
}

namespace {

asio::awaitable<void> dispatch_under_lock(std::shared_ptr<runtime::Mutex<plugin::PluginManager>> manager,
                                          std::shared_ptr<state::EventRelay> events, PluginHookEvent event) {
    boost::system::error_code ec;
    boost::json::value data = boost::json::parse(event.payload_json, ec);
    if (ec) data = boost::json::object();
    auto guard = co_await manager->lock();
    auto dispatching = guard->dispatch_hook(plugin::HookEvent{event.name, std::move(data)}, events->sink());
    co_await std::move(dispatching);
}

}  // namespace

PluginHookDispatcher hook_dispatcher(state::AppState& state) {
    return [manager = state.slot<PluginSlot>().manager, events = state.events](PluginHookEvent event) {
        return dispatch_under_lock(manager, events, std::move(event));
    };
}

}  // namespace quorv::ipc::plugin_cmd
