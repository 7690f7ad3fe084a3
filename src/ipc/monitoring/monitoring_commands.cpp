#include <utility>

#include "ipc/monitoring/commands.hpp"
#include "logging/log.hpp"
#include "monitoring/collector.hpp"
#include "state/live_connection.hpp"

namespace quorv::ipc::monitoring_cmd {

namespace {

monitoring::MonitoringSlot& slot_of(state::AppState& state) {
    return state.slot<monitoring::MonitoringSlot>();
}

}  // namespace

Task<void> monitoring_start(dispatch::FrontendCall& call, state::AppState& state, ConnectionArgs& args) {
    QLOG_INFO(kLogTarget, "Starting monitoring for connection {}", args.connectionId);
    // The registry's lock is let go before the collector's is taken.
    auto found = co_await state::find_connection(state, args.connectionId);
    if (!found) co_return found.error();
    monitoring::MonitoringSlot& slot = slot_of(state);
    auto collector = co_await slot.collector.lock();
    collector->start(call.shell->task_executor(), args.connectionId, monitoring::exec_on(std::move(*found)),
                     slot.stats, state.events->sink());
    co_return ok_status();
}

Task<void> monitoring_start_wsl(dispatch::FrontendCall& call, state::AppState& state, WslArgs& args) {
    QLOG_INFO(kLogTarget, "Starting WSL monitoring for {} ({})", args.connectionId, args.distro);
    monitoring::MonitoringSlot& slot = slot_of(state);
    auto collector = co_await slot.collector.lock();
    collector->start_wsl(call.shell->task_executor(), args.connectionId, args.distro,
                         monitoring::run_wsl_program(), slot.stats, state.events->sink());
    co_return ok_status();
}

Task<void> monitoring_stop(state::AppState& state, ConnectionArgs& args) {
    QLOG_INFO(kLogTarget, "Stopping monitoring for connection {}", args.connectionId);
    monitoring::MonitoringSlot& slot = slot_of(state);
    auto collector = co_await slot.collector.lock();
    collector->stop(args.connectionId);
    {
        // Under the collector's lock: a stopped id has no sample afterwards.
        auto table = co_await slot.stats->write();
        table->erase(args.connectionId);
    }
    co_return ok_status();
}

Task<monitoring::HostStats> monitoring_get_stats(state::AppState& state, ConnectionArgs& args) {
    monitoring::MonitoringSlot& slot = slot_of(state);
    auto table = co_await slot.stats->read();
    auto found = table->find(args.connectionId);
    if (found == table->end())
        co_return make_error(Errc::not_found, "No monitoring data for connection: " + args.connectionId);
    co_return found->second;
}

}  // namespace quorv::ipc::monitoring_cmd
