// Starts the cache refresh of synced vaults over the application state: the vault lock, the
// store's refresh requests, the machine's timers and "vault-synced" to every window.
#pragma once

#include <memory>

#include "state/app_state.hpp"
#include "vault/refresh.hpp"

namespace quorv::app {

vault::RefreshOptions vault_refresh_options(const std::shared_ptr<state::AppState>& state);

}  // namespace quorv::app
