#include "devops/switches.hpp"
#include "ipc/devops/commands.hpp"
#include "logging/log.hpp"

namespace quorv::ipc::devops_cmd {

Task<void> devops_set_enabled(state::AppState& state, SetEnabledArgs& args) {
    state.slot<devops::DevopsSwitches>().set(args.tool, args.enabled);
    QLOG_INFO(kLogTarget, "{} turned {}", devops::tool_label(args.tool), args.enabled ? "on" : "off");
    // Turning an area off also ends what its registry holds open (the open databases, container
    // hosts and clusters, each closed in turn) once those registries are built; nothing is open
    // through them yet.
    co_return ok_status();
}

}  // namespace quorv::ipc::devops_cmd
