/*
 * Finds the projects for the Ansible commands and hands them over together with the locks that
 * guard them. One way returns with the store and the vault both locked and the projects loaded;
 * the other returns one project's copy with only the store still locked. Both take the store's
 * lock before the vault's, since two calls taking them in opposite orders could wait on each other
 * for ever.
 */
#include <utility>

#include "devops/switches.hpp"
#include "ipc/ansible/commands.hpp"

namespace quorv::ipc::ansible_cmd {

Status ansible_on(state::AppState& state) {
    return state.slot<devops::DevopsSwitches>().require_enabled(devops::Tool::ansible);
}

runtime::Mutex<ansible::AnsibleProjectStore>& project_store(state::AppState& state) {
    return state.slot<ansible::AnsibleStoreSlot>().store;
}

Task<ProjectsLocked> lock_projects(state::AppState& state) {
    auto store = co_await project_store(state).lock();
    auto vault = co_await state.vault_lock->lock();
    ProjectsLocked locked{std::move(store), std::move(vault)};
    QUORV_CO_CHECK(co_await ansible::load_ansible_projects(locked.projects(), locked.manager()));
    co_return locked;
}

Task<ProjectFound> find_cached_project(state::AppState& state, std::string_view id) {
    auto store = co_await project_store(state).lock();
    {
        // The vault's lock after the store's, as everywhere, and only for this look.
        auto vault = co_await state.vault_lock->lock();
        store->follow_vault(vault->manager);
    }
    const ansible::AnsibleProject* project = store->find(id);
    if (project == nullptr) co_return make_error(Errc::not_found, std::string(ansible::kProjectNotFound));
    ansible::AnsibleProject copy = *project;
    co_return ProjectFound{std::move(store), std::move(copy)};
}

}  // namespace quorv::ipc::ansible_cmd
