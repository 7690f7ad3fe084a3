// The OpenTofu project store: every project as one encrypted record of the internal vault
// "__tofu_projects__" (record id = project id, name = project name, category "tofu_project",
// payload the project's JSON), and the process's in-memory copy, filled from the vault by the first
// load that succeeds. A locked vault fails the load with "Vault is locked" and leaves the store
// unloaded, so a later command loads again; once the vault has been locked the copy is emptied
// (`follow_vault`), so no project (nor its state passphrase or provider secrets) is served from
// memory while the vault is locked. Callers lock the store first and the vault second, and hold both for the
// whole of their store work; the operations here take no lock themselves.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "project_store/project_store.hpp"
#include "runtime/async_mutex.hpp"
#include "tofu/project/project_record.hpp"
#include "vault/manager.hpp"

namespace quorv::tofu {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kProjectsVault = "__tofu_projects__";
inline constexpr std::string_view kProjectCategory = "tofu_project";
inline constexpr std::string_view kProjectNotFound = project_store::kProjectNotFound;
// Every record of the vault is read as a project.
inline constexpr project_store::Place kProjectsPlace{kProjectsVault, kProjectCategory, false};

using TofuProjectStore = project_store::Store<TofuProject>;

// The application state's slot of the store (`state.slot<TofuStoreSlot>()`). Lock it before the vault.
struct TofuStoreSlot {
    runtime::Mutex<TofuProjectStore> store;
};

// The id of "__tofu_projects__", opened and its key unwrapped; made when the identity has none.
// "Vault is locked" while the vault is locked.
Task<std::string> open_tofu_projects_vault(vault::VaultManager& manager);

// Fills the store unless it is loaded. Records that cannot be read, are not UTF-8 or are not a
// project are skipped; of two records with one project id the later listed wins.
Task<void> load_tofu_projects(TofuProjectStore& store, vault::VaultManager& manager);

// Loads the store and answers a copy of the project `id` ("Project not found").
Task<TofuProject> find_tofu_project(TofuProjectStore& store, vault::VaultManager& manager,
                                    std::string_view id);

// Writes the project's record (replacing one with its id), then puts it into the store. A failed
// write leaves the store as it was.
Task<void> save_tofu_project(TofuProjectStore& store, vault::VaultManager& manager,
                             const TofuProject& project);

// Stamps the project's `lastOpenedAt` with the current time in the store, then writes its record;
// the new stamp stays in memory when the write fails. Answers the stamped copy.
Task<TofuProject> touch_tofu_project(TofuProjectStore& store, vault::VaultManager& manager,
                                     std::string_view id);

// Deletes the record (an id that is not stored is no error), then drops the project from the store.
Task<void> delete_tofu_project(TofuProjectStore& store, vault::VaultManager& manager, std::string_view id);

}  // namespace quorv::tofu
