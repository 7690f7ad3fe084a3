// The Ansible project store: every project as one encrypted record of the internal vault
// "__ansible_projects__" (record id = project id, name = project name, category "ansible_project",
// payload the project's JSON), and the process's in-memory copy, filled from the vault by the first
// load that succeeds. A locked vault fails the load with "Vault is locked" and leaves the store
// unloaded, so a later command loads again; once the vault has been locked the copy is emptied
// (`follow_vault`), so no project (nor its vault password) is served from memory while the vault is
// locked. Callers lock the store first and the vault second, and hold both for the whole of their
// store work; the operations here take no lock themselves.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "ansible/records.hpp"
#include "core/result.hpp"
#include "project_store/project_store.hpp"
#include "runtime/async_mutex.hpp"
#include "vault/manager.hpp"

namespace quorv::ansible {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kProjectsVault = "__ansible_projects__";
inline constexpr std::string_view kProjectCategory = "ansible_project";
inline constexpr std::string_view kProjectNotFound = project_store::kProjectNotFound;
// Only the records of the category are read.
inline constexpr project_store::Place kProjectsPlace{kProjectsVault, kProjectCategory, true};

using AnsibleProjectStore = project_store::Store<AnsibleProject>;

// The application state's slot of the store (`state.slot<AnsibleStoreSlot>()`). Lock it before the
// vault.
struct AnsibleStoreSlot {
    runtime::Mutex<AnsibleProjectStore> store;
};

// The id of "__ansible_projects__", opened and its key unwrapped; made when the identity has none.
// "Vault is locked" while the vault is locked.
Task<std::string> open_ansible_projects_vault(vault::VaultManager& manager);

// Fills the store unless it is loaded. Only records of the category "ansible_project" are read;
// those that cannot be read, are not UTF-8 or are not a project are skipped; of two records with
// one project id the later listed wins.
Task<void> load_ansible_projects(AnsibleProjectStore& store, vault::VaultManager& manager);

// Writes the project's record (replacing one with its id), then puts it into the store. A failed
// write leaves the store as it was. `add` is the same for a project just made.
Task<void> save_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                                const AnsibleProject& project);
Task<void> add_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                               const AnsibleProject& project);

// Stamps the project's `lastOpenedAt` with the current time in the store, then writes its record;
// the new stamp stays in memory when the write fails. Answers the stamped copy.
Task<AnsibleProject> touch_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                                           std::string_view id);

// Deletes the record (an id that is not stored is no error), then drops the project from the store.
Task<void> remove_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                                  std::string_view id);

}  // namespace quorv::ansible
