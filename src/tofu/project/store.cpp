/*
 * Binds the generic project_store operations to kProjectsPlace, so reading, writing and deleting
 * all address the same vault and category. Each coroutine hands on the awaited result as it is,
 * failures included.
 */
#include "tofu/project/store.hpp"

namespace quorv::tofu {

Task<std::string> open_tofu_projects_vault(vault::VaultManager& manager) {
    co_return co_await project_store::open_vault(manager, kProjectsPlace);
}

Task<void> load_tofu_projects(TofuProjectStore& store, vault::VaultManager& manager) {
    co_return co_await project_store::load(store, manager, kProjectsPlace);
}

// An awaitable starts running when it is awaited, and `id` is a view: its characters, like the
// store and the manager, must stay alive until the operation has finished.
Task<TofuProject> find_tofu_project(TofuProjectStore& store, vault::VaultManager& manager,
                                    std::string_view id) {
    co_return co_await project_store::find(store, manager, kProjectsPlace, id);
}

Task<void> save_tofu_project(TofuProjectStore& store, vault::VaultManager& manager,
                             const TofuProject& project) {
    co_return co_await project_store::save(store, manager, kProjectsPlace, project);
}

Task<TofuProject> touch_tofu_project(TofuProjectStore& store, vault::VaultManager& manager,
                                     std::string_view id) {
    co_return co_await project_store::touch(store, manager, kProjectsPlace, id);
}

Task<void> delete_tofu_project(TofuProjectStore& store, vault::VaultManager& manager, std::string_view id) {
    co_return co_await project_store::remove(store, manager, kProjectsPlace, id);
}

}  // namespace quorv::tofu
