// What every OpenTofu command shares: the OpenTofu switch ("OpenTofu is turned off. Turn it on in
// Settings → DevOps."), the project store of the application state, and taking the store's lock and
// then the vault's (released in the other order) with the store loaded.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "core/result.hpp"
#include "identity/vault_state.hpp"
#include "runtime/async_mutex.hpp"
#include "state/app_state.hpp"
#include "tofu/project/store.hpp"

namespace quorv::ipc::tofu_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

Status tofu_on(state::AppState& state);

runtime::Mutex<tofu::TofuProjectStore>& project_store(state::AppState& state);

// The store and the vault, both locked, the store loaded. The vault's guard goes first.
struct ProjectsLocked {
    runtime::Mutex<tofu::TofuProjectStore>::Guard store;
    runtime::Mutex<identity::VaultState>::Guard vault;

    tofu::TofuProjectStore& projects() const { return *store; }
    vault::VaultManager& manager() const { return vault->manager; }
};

// The store's lock, the store emptied first when the vault has been locked since it was loaded (the
// vault's lock is taken after the store's for that look alone). For the commands that use the
// store as it is, unloaded included.
boost::asio::awaitable<runtime::Mutex<tofu::TofuProjectStore>::Guard> followed_store(state::AppState& state);

// Locks the store, then the vault, and loads the store (its failure, "Vault is locked" among them,
// releases both).
Task<ProjectsLocked> lock_projects(state::AppState& state);

// A copy of the project `id` ("Project not found"), both locks released when it answers. The
// caller has checked the switch.
Task<tofu::TofuProject> find_project(state::AppState& state, std::string_view id);

}  // namespace quorv::ipc::tofu_cmd
