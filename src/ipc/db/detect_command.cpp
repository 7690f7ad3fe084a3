#include "ipc/db/detect_command.hpp"

#include <memory>
#include <utility>

#include "db/detect/detect.hpp"
#include "db/detect/probes.hpp"
#include "ipc/db/frame.hpp"
#include "ssh/control/connections.hpp"

namespace quorv::ipc::db_cmd {

Task<std::vector<db::DetectedDatabase>> db_detect(state::AppState& state, DetectArgs& args) {
    QUORV_CO_CHECK(databases_on(state));
    if (!args.connectionId) {
        // This machine: its own listing, read by the same rules, then the well-known ports.
        const db::RemoteRun run = db::local_run();
        const db::PortProbe probe = db::local_port_probe();
        co_return co_await db::detect_databases(&run, probe);
    }
    std::shared_ptr<ssh::SharedConnection> handle;
    {
        auto map = co_await state.ssh_connections->lock();
        if (auto it = map->find(*args.connectionId); it != map->end()) handle = it->second.connection;
    }
    if (!handle || !handle->connection || handle->connection->is_closed())
        co_return make_error(Errc::not_found, std::string(kTabNotConnected));
    const db::RemoteRun run = db::ssh_remote_run(handle);
    const db::PortProbe probe = db::ssh_port_probe(handle);
    co_return co_await db::detect_databases(&run, probe);
}

}  // namespace quorv::ipc::db_cmd
