#include "ipc/command_tasks.hpp"

#include "records/records.hpp"
#include "runtime/spawn.hpp"

namespace quorv::ipc {

std::string to_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
        out.append(text.substr(start, lf - start));
        out.append("\r\n");
        start = lf + 1;
    }
    out.append(text.substr(start));
    return out;
}

PluginHookEvent hook_event(const SessionConnectedHook& payload) {
    return {"session:connected", records::to_json(payload)};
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

std::function<void(const records::ConnectionState&)> rdp_status_forwarder(
    std::shared_ptr<dispatch::ShellContext> shell, std::string session_id) {
    return [shell = std::move(shell),
            event = "rdp-status-" + session_id](const records::ConnectionState& state) {
        (void)shell->emitter().emit_json(event, records::to_json(state));
    };
}

}  // namespace quorv::ipc
