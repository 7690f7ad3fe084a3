// Runs: one Ansible command started in the background, its lines streamed on its event.
#include "ipc/ansible/commands.hpp"

namespace quorv::ipc::ansible_cmd {

Task<std::string> ansible_run_command(dispatch::FrontendCall& call, state::AppState& state,
                                      RunCommandArgs& args) {
    (void)call;
    (void)args;
    QUORV_CO_CHECK(ansible_on(state));
    co_return make_error("Ansible runs are not available in this build yet.");
}

}  // namespace quorv::ipc::ansible_cmd
