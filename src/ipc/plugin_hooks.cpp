#include "ipc/plugin_hooks.hpp"

#include "records/records.hpp"
#include "runtime/spawn.hpp"

namespace quorv::ipc {

PluginHookEvent hook_event(const SessionConnectedHook& payload) {
    return {"session:connected", records::to_json(payload)};
}

PluginHookEvent hook_event(const SessionDisconnectedHook& payload) {
    return {"session:disconnected", records::to_json(payload)};
}

PluginHookEvent hook_event(const TunnelStartedHook& payload) {
    return {"tunnel:started", records::to_json(payload)};
}

PluginHookEvent hook_event(const TunnelStoppedHook& payload) {
    return {"tunnel:stopped", records::to_json(payload)};
}

void start_plugin_hook_task(const boost::asio::any_io_executor& executor, PluginHookDispatcher dispatcher,
                            PluginHookEvent event) {
    if (!dispatcher) return;
    runtime::spawn_detached(
        executor,
        [](PluginHookDispatcher dispatch, PluginHookEvent hook) -> boost::asio::awaitable<void> {
            co_await dispatch(std::move(hook));
        }(std::move(dispatcher), std::move(event)),
        [](std::exception_ptr) {});
}

}  // namespace quorv::ipc
