// The commands on a registered connection: each finds the entry under the registry's lock, posts
// its message to the connection's own task (or copies what it needs) and lets the lock go at once;
// nothing here waits for a session while the registry is locked.
#include <boost/asio/this_coro.hpp>

#include "ipc/plugin/slot.hpp"
#include "ipc/plugin_hooks.hpp"
#include "ipc/ssh/commands.hpp"
#include "logging/log.hpp"
#include "ssh/client/exec.hpp"
#include "ssh/client/os_probe.hpp"
#include "ssh/events.hpp"

namespace quorv::ipc::ssh_cmd {

namespace {

std::string data_event(std::string_view id) {
    return records::event_name(ssh::events::kData.pattern, id);
}

Error not_found(std::string_view id) {
    return make_error(Errc::not_found, "Connection not found: " + std::string(id));
}

}  // namespace

// Waits (without the registry's lock) while the session's pending input is full, and is refused
// when the host takes nothing within the wait.
Task<void> ssh_send(state::AppState& state, SendArgs& args) {
    std::string bytes(args.data.begin(), args.data.end());
    Result<ssh::control::InputRoute> route = make_error("");
    {
        auto map = co_await state.ssh_connections->lock();
        route = ssh::control::input_route(*map, args.connectionId);
    }
    QUORV_CO_CHECK(route);
    co_return co_await ssh::control::queue_input(std::move(*route), std::move(bytes));
}

Task<void> ssh_resize(state::AppState& state, ResizeArgs& args) {
    auto map = co_await state.ssh_connections->lock();
    co_return ssh::control::resize_connection(*map, args.connectionId, args.cols, args.rows);
}

// The calling page shows the connection's output from now on (its acknowledgements then pace the
// output), and the session releases what it held back.
Task<void> ssh_ready(dispatch::FrontendCall& call, state::AppState& state, ConnectionIdArgs& args) {
    auto map = co_await state.ssh_connections->lock();
    if (map->find(args.connectionId) == map->end()) co_return not_found(args.connectionId);
    state.page_flow->watch(data_event(args.connectionId), call.page);
    co_return ssh::control::signal_connection_ready(*map, args.connectionId);
}

// Answers once the connection's transfers have ended (each has sent its end event, a download's
// temporary file is gone), or when kTransfersEndWait has passed: the connection is gone all the
// same, and the transfers still running are logged.
Task<void> ssh_disconnect(dispatch::FrontendCall& call, state::AppState& state, ConnectionIdArgs& args) {
    std::shared_ptr<runtime::CallCloser> transfers;
    {
        auto map = co_await state.ssh_connections->lock();
        if (auto it = map->find(args.connectionId); it != map->end()) transfers = it->second.transfers;
        QUORV_CO_CHECK(ssh::control::disconnect_connection(*map, args.connectionId));
    }
    if (transfers) {
        auto ending = transfers->ended(ssh::control::kTransfersEndWait);
        if (const std::size_t left = co_await std::move(ending); left > 0) {
            QLOG_WARN(
                kLogTarget,
                "{} transfer(s) of {} had not ended {} s after its disconnect; answering without them", left,
                args.connectionId,
                std::chrono::duration_cast<std::chrono::seconds>(ssh::control::kTransfersEndWait).count());
        }
    }
    start_plugin_hook_task(call.shell->task_executor(), plugin_cmd::hook_dispatcher(state),
                           hook_event(SessionDisconnectedHook{args.connectionId}));
    co_return Status{};
}

Task<std::vector<ssh::control::SshConnectionInfo>> ssh_list_connections(state::AppState& state) {
    std::vector<ssh::control::SshConnectionInfo> out;
    auto map = co_await state.ssh_connections->lock();
    out.reserve(map->size());
    for (const auto& [id, entry] : *map) out.push_back(entry.info);
    co_return out;
}

Task<std::string> ssh_detect_os(state::AppState& state, ConnectionIdArgs& args) {
    std::shared_ptr<ssh::SharedConnection> handle;
    {
        auto map = co_await state.ssh_connections->lock();
        auto it = map->find(args.connectionId);
        if (it == map->end()) co_return not_found(args.connectionId);
        handle = it->second.connection;
    }
    co_return co_await ssh::client::detect_os(std::move(handle));
}

}  // namespace quorv::ipc::ssh_cmd
