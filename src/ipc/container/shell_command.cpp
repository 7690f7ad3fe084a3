#include "ipc/container/shell_command.hpp"

#include "container/engine_detect.hpp"

namespace quorv::ipc::container_cmd {

Result<std::string> ctr_shell_command(state::AppState& state, ShellCommandArgs& args) {
    QUORV_CHECK(containers_on(state));
    return container::shell_command_line(args.engine, args.id);
}

}  // namespace quorv::ipc::container_cmd
