// The application's side of every SSH connect: the prompter, the event relay, the host identity
// store, the connection logs and the password manager of the state, as the connect code and the routes take
// them.
#pragma once

#include "sessions/route.hpp"
#include "ssh/connect/connect.hpp"
#include "state/app_state.hpp"

namespace quorv::state {

// Valid while `state` lives. `runtime`: whose blocking pool reads the host store (null: the caller's).
ssh::connect::ConnectEnv ssh_connect_env(AppState& state, runtime::Runtime* runtime = nullptr);

// The saved session's password-manager references fetched through the state's password manager,
// one unlock scope (with the state's prompter) for all of them.
sessions::RouteSecretResolver pwmanager_secrets(AppState& state);

// The vault, the live-connection table, the connect environment and the password manager of the
// state.
sessions::RouteEnv route_env(AppState& state, runtime::Runtime* runtime = nullptr);

}  // namespace quorv::state
