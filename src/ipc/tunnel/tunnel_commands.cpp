#include <algorithm>
#include <utility>

#include "ipc/plugin/slot.hpp"
#include "ipc/plugin_hooks.hpp"
#include "ipc/tunnel/commands.hpp"
#include "logging/log.hpp"
#include "tunnel/manager.hpp"
#include "tunnel/start.hpp"

namespace quorv::ipc::tunnel_cmd {

namespace {
constexpr std::string_view kLogTarget = "quorv_lib::ipc::tunnel_commands";

Error plain(std::string text) {
    return make_error(Errc::not_found, std::move(text));
}
}  // namespace

// Nothing is checked: the connection need not be live yet, and equal records are separate tunnels.
Task<tunnel::TunnelConfig> tunnel_create(state::AppState& state, TunnelCreateArgs& args) {
    tunnel::TunnelConfig config = tunnel::new_tunnel_config(args.tunnelType, args.localPort, args.remoteHost,
                                                            args.remotePort, args.connectionId);
    auto records = co_await state.tunnels->tunnels.write();
    records->insert_or_assign(config.id, config);
    QLOG_INFO(kLogTarget, "Created tunnel: {}", config.id);
    co_return config;
}

// Every record with its last failure. An active tunnel whose SSH connection has ended (or left the
// registry) is stopped here and listed inactive with the reason, rather than shown running.
Task<std::vector<tunnel::TunnelConfig>> tunnel_list(state::AppState& state) {
    auto manager = state.tunnels;
    std::vector<std::string> dead;
    {
        auto records = co_await manager->tunnels.read();
        auto connections = co_await state.ssh_connections->lock();
        for (const auto& [id, config] : *records) {
            if (!config.active) continue;
            auto live = connections->find(config.connection_id);
            const bool ended = live == connections->end() || !live->second.connection ||
                               !live->second.connection->connection ||
                               live->second.connection->connection->is_closed();
            if (ended) dead.push_back(id);
        }
    }
    for (const auto& id : dead) {
        QLOG_INFO(kLogTarget, "Tunnel {}: its SSH connection has ended, stopping it", id);
        auto stopping = manager->stop_tunnel(id);
        co_await std::move(stopping);
        manager->failures->record(id, std::string(tunnel::kConnectionEndedText));
    }
    std::vector<tunnel::TunnelConfig> out;
    auto records = co_await manager->tunnels.write();
    out.reserve(records->size());
    for (auto& [id, config] : *records) {
        if (std::find(dead.begin(), dead.end(), id) != dead.end()) config.active = false;
        config.last_error = manager->failures->last(id).value_or("");
        out.push_back(config);
    }
    co_return out;
}

Task<void> tunnel_start(dispatch::FrontendCall& call, state::AppState& state, TunnelIdArgs& args) {
    auto manager = state.tunnels;
    tunnel::TunnelConfig config;
    std::shared_ptr<ssh::SharedConnection> handle;
    {
        auto records = co_await manager->tunnels.read();
        auto it = records->find(args.tunnelId);
        if (it == records->end()) co_return plain("Tunnel not found: " + args.tunnelId);
        auto connections = co_await state.ssh_connections->lock();
        auto live = connections->find(it->second.connection_id);
        if (live == connections->end()) co_return plain("Connection not found: " + it->second.connection_id);
        handle = live->second.connection;
        config = it->second;
    }
    auto starting = tunnel::start_tunnel(*manager, config, std::move(handle), call.shell->task_executor());
    Status started = co_await std::move(starting);
    if (!started) co_return started.error();
    {
        auto records = co_await manager->tunnels.write();
        if (auto it = records->find(args.tunnelId); it != records->end()) it->second.active = true;
    }
    start_plugin_hook_task(call.shell->task_executor(), plugin_cmd::hook_dispatcher(state),
                           hook_event(TunnelStartedHook{args.tunnelId, config.local_port}));
    co_return Status{};
}

Task<void> tunnel_stop(dispatch::FrontendCall& call, state::AppState& state, TunnelIdArgs& args) {
    auto manager = state.tunnels;
    {
        auto records = co_await manager->tunnels.read();
        if (!records->contains(args.tunnelId)) co_return plain("Tunnel not found: " + args.tunnelId);
    }
    auto stopping = manager->stop_tunnel(args.tunnelId);
    co_await std::move(stopping);
    {
        auto records = co_await manager->tunnels.write();
        if (auto it = records->find(args.tunnelId); it != records->end()) it->second.active = false;
    }
    start_plugin_hook_task(call.shell->task_executor(), plugin_cmd::hook_dispatcher(state),
                           hook_event(TunnelStoppedHook{args.tunnelId}));
    co_return Status{};
}

}  // namespace quorv::ipc::tunnel_cmd
