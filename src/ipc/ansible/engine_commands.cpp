// The execution engines: this machine and the container runtime, probed with the toolchain's
// environment, and the host of a live SSH connection.
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ansible/engines.hpp"
#include "ipc/ansible/commands.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/exec.hpp"
#include "toolchain/slot.hpp"

namespace quorv::ipc::ansible_cmd {

Task<std::vector<ansible::AnsibleEngineStatus>> ansible_engines(state::AppState& state) {
    QUORV_CO_CHECK(ansible_on(state));
    toolchain::ToolEnvironment& env = state.slot<toolchain::ToolchainSlot>().env;
    co_return co_await ansible::detect_ansible_engines(env);
}

Task<ansible::AnsibleEngineStatus> ansible_remote_engine(state::AppState& state, RemoteEngineArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    std::shared_ptr<ssh::SharedConnection> handle;
    std::string detail;
    {
        // Held for the look-up alone, never during the probe.
        auto map = co_await state.ssh_connections->lock();
        auto it = map->find(args.connectionId);
        if (it == map->end() || !it->second.connection)
            co_return ssh::SshError::connection_not_found(args.connectionId).to_error();
        handle = it->second.connection;
        detail = fmt::format("{}@{}", it->second.info.username, it->second.info.host);
    }
    Result<std::string> out =
        co_await ssh::client::exec_command(std::move(handle), std::string(ansible::kVersionProbeLine));
    std::optional<std::string> printed;
    if (out) printed = std::move(*out);
    co_return ansible::remote_engine_status(std::move(detail), printed);
}

}  // namespace quorv::ipc::ansible_cmd
