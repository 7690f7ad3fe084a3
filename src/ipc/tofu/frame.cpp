/*
 * Checks the OpenTofu switch and gives the commands their access to the project store. The store's
 * lock is taken before the vault's throughout; two commands taking them in opposite orders could
 * wait for each other forever. followed_store hands back the store's guard alone, lock_projects
 * both guards, and find_project a copy with neither.
 */
#include "ipc/tofu/frame.hpp"

#include <string>
#include <utility>

#include "devops/switches.hpp"

namespace quorv::ipc::tofu_cmd {

Status tofu_on(state::AppState& state) {
    return state.slot<devops::DevopsSwitches>().require_enabled(devops::Tool::tofu);
}

runtime::Mutex<tofu::TofuProjectStore>& project_store(state::AppState& state) {
    return state.slot<tofu::TofuStoreSlot>().store;
}

boost::asio::awaitable<runtime::Mutex<tofu::TofuProjectStore>::Guard> followed_store(state::AppState& state) {
    auto store = co_await project_store(state).lock();
    {
        // This block ends the vault's lock before the store is handed back.
        auto vault = co_await state.vault_lock->lock();
        store->follow_vault(vault->manager);
    }
    co_return store;
}

Task<ProjectsLocked> lock_projects(state::AppState& state) {
    auto store = co_await project_store(state).lock();
    auto vault = co_await state.vault_lock->lock();
    ProjectsLocked locked{std::move(store), std::move(vault)};
    QUORV_CO_CHECK(co_await tofu::load_tofu_projects(locked.projects(), locked.manager()));
    co_return std::move(locked);
}

Task<tofu::TofuProject> find_project(state::AppState& state, std::string_view id) {
    const std::string key(id);
    QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
    const tofu::TofuProject* project = locked.projects().find(key);
    if (project == nullptr) co_return make_error(Errc::not_found, std::string(tofu::kProjectNotFound));
    // Copied while still locked; the pointer would be worthless afterwards.
    co_return *project;
}

}  // namespace quorv::ipc::tofu_cmd
