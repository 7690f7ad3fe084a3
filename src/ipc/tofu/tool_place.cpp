/*
 * Works out what a tool run needs from its surroundings: extra environment variables, and either
 * the local toolchain or a live SSH connection. place_for builds on live_connection and turns its
 * null into a not_found error.
 */
#include "ipc/tofu/tool_place.hpp"

#include "toolchain/slot.hpp"

namespace quorv::ipc::tofu_cmd {

namespace asio = boost::asio;

tofu::EnvPairs project_environment(const tofu::TofuProject& project) {
    tofu::EnvPairs env;
    if (project.encryption_active())
        env.emplace_back("TF_VAR_quorv_state_passphrase", project.encryption->passphrase);
    return env;
}

asio::awaitable<std::shared_ptr<ssh::SharedConnection>> live_connection(state::AppState& state,
                                                                        const std::string& id) {
    auto map = co_await state.ssh_connections->lock();
    auto it = map->find(id);
    if (it == map->end()) co_return nullptr;
    // Copies the shared pointer while the map is still locked, so the caller's connection outlives
    // a later removal from the registry.
    co_return it->second.connection;
}

asio::awaitable<Result<tofu::CliPlace>> place_for(state::AppState& state,
                                                  const tofu::TofuExecutionTarget& target) {
    tofu::CliPlace place;
    place.data_dir = state.data_dir();
    // Points into the state's slot, so the place must not outlive the state.
    place.env = &state.slot<toolchain::ToolchainSlot>().env;
    if (const auto* ssh = std::get_if<tofu::target::Ssh>(&target)) {
        place.connection = co_await live_connection(state, ssh->connection_id);
        if (!place.connection)
            co_return make_error(Errc::not_found, "Connection not found: " + ssh->connection_id);
    }
    co_return place;
}

}  // namespace quorv::ipc::tofu_cmd
