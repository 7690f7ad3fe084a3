// The application's side of the password manager: where its settings are kept, as the password
// manager's loaders and the secret-reference resolution take it.
#pragma once

#include "pwmanager/config.hpp"
#include "state/app_state.hpp"

namespace quorv::state {

// The vault lock (shared) and the data directory of `state`.
inline pwmanager::SettingsStore pwmanager_store(AppState& state) {
    return pwmanager::SettingsStore{state.vault_lock, state.data_dir()};
}

}  // namespace quorv::state
