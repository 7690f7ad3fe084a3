#include "ansible/store.hpp"

namespace quorv::ansible {

Task<std::string> open_ansible_projects_vault(vault::VaultManager& manager) {
    co_return co_await project_store::open_vault(manager, kProjectsPlace);
}

Task<void> load_ansible_projects(AnsibleProjectStore& store, vault::VaultManager& manager) {
    co_return co_await project_store::load(store, manager, kProjectsPlace);
}

Task<void> save_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                                const AnsibleProject& project) {
    co_return co_await project_store::save(store, manager, kProjectsPlace, project);
}

Task<void> add_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                               const AnsibleProject& project) {
    co_return co_await save_ansible_project(store, manager, project);
}

Task<AnsibleProject> touch_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                                           std::string_view id) {
    co_return co_await project_store::touch(store, manager, kProjectsPlace, id);
}

Task<void> remove_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                                  std::string_view id) {
    co_return co_await project_store::remove(store, manager, kProjectsPlace, id);
}

}  // namespace quorv::ansible
