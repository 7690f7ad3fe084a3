// The DevOps store's cache as the container commands reach it: in the application state's slot,
// always locked after the vault.
#pragma once

#include "devops/store.hpp"
#include "runtime/async_mutex.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::container_cmd {

inline runtime::Mutex<devops::DevopsCache>& devops_cache(state::AppState& state) {
    return state.slot<devops::DevopsStoreSlot>().cache;
}

}  // namespace quorv::ipc::container_cmd
