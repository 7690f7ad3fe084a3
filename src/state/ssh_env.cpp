#include "state/ssh_env.hpp"

namespace quorv::state {

ssh::connect::ConnectEnv ssh_connect_env(AppState& state, runtime::Runtime* runtime) {
    ssh::connect::ConnectEnv env;
    env.prompter = state.prompter.get();
    env.events = state.events->announcer();
    env.host_store = state.host_identities;
    env.logs = state.connection_logs.get();
    env.runtime = runtime;
    env.keychain = state.ssh_keychain;
    return env;
}

sessions::RouteEnv route_env(AppState& state, runtime::Runtime* runtime) {
    sessions::RouteEnv env;
    env.vault = state.vault_lock;
    env.connections = state.ssh_connections;
    env.ssh = ssh_connect_env(state, runtime);
    return env;
}

}  // namespace quorv::state
