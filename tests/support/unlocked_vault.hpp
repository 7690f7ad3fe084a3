// An application state whose vault store is unlocked with fresh random keys and a new user id, its
// internal vaults built: what tests of saved sessions and their routes start from.
#pragma once

#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quorv::test {

void unlock_with_random_keys(state::AppState& state, runtime::Runtime& rt);

}  // namespace quorv::test
