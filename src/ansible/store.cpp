#include "ansible/store.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "crypto/secret_bytes.hpp"
#include "records/records.hpp"
#include "text/utc_time.hpp"
#include "text/utf8.hpp"
#include "vault/category.hpp"
#include "vault/errors.hpp"

namespace quorv::ansible {

namespace {

vault::SecretCategory project_category() {
    return vault::SecretCategory::custom(std::string(kProjectCategory));
}

Task<void> put_project_record(vault::VaultManager& manager, const AnsibleProject& project) {
    QUORV_CO_TRY(std::string vault_id, co_await open_ansible_projects_vault(manager));
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(records::to_json(project));
    std::string id = project.id;
    std::string name = project.name;
    // The write replaces the record of that id in one step: a failed write leaves the old one.
    co_return co_await manager.put_secret(std::move(vault_id), std::move(id), std::move(name),
                                          project_category(), std::move(payload));
}

}  // namespace

void AnsibleProjectStore::follow_vault(const vault::VaultManager& manager) noexcept {
    if (!loaded_ && projects_.empty()) return;
    if (manager.unlocked() && manager.lock_count() == lock_count_) return;
    projects_.clear();
    loaded_ = false;
}

const AnsibleProject* AnsibleProjectStore::find(std::string_view id) const {
    auto found = projects_.find(std::string(id));
    return found == projects_.end() ? nullptr : &found->second;
}

AnsibleProject* AnsibleProjectStore::find(std::string_view id) {
    auto found = projects_.find(std::string(id));
    return found == projects_.end() ? nullptr : &found->second;
}

void AnsibleProjectStore::put(AnsibleProject project) {
    std::string id = project.id;
    projects_.insert_or_assign(std::move(id), std::move(project));
}

void AnsibleProjectStore::erase(std::string_view id) noexcept {
    projects_.erase(std::string(id));
}

std::vector<AnsibleProject> AnsibleProjectStore::list() const {
    std::vector<AnsibleProject> out;
    out.reserve(projects_.size());
    for (const auto& [id, project] : projects_) out.push_back(project);
    std::stable_sort(out.begin(), out.end(), [](const AnsibleProject& a, const AnsibleProject& b) {
        return a.lastOpenedAt > b.lastOpenedAt;
    });
    return out;
}

Task<std::string> open_ansible_projects_vault(vault::VaultManager& manager) {
    if (!manager.unlocked()) co_return vault::errors::locked();
    co_return co_await manager.internal_vault(kProjectsVault);
}

Task<void> load_ansible_projects(AnsibleProjectStore& store, vault::VaultManager& manager) {
    store.follow_vault(manager);
    if (store.loaded()) co_return ok_status();
    QUORV_CO_TRY(std::string vault_id, co_await open_ansible_projects_vault(manager));
    QUORV_CO_TRY(std::vector<vault::SecretMeta> listed, co_await manager.list_secrets(vault_id));
    const std::string category = project_category().text();
    for (const vault::SecretMeta& meta : listed) {
        // Other records may share the vault (all internal data in one vault): passed over unread.
        if (meta.category != category) continue;
        // The payload buffer wipes itself when it goes, whether or not it read.
        Result<crypto::SecretBytes> payload = co_await manager.read_secret(vault_id, meta.id);
        if (!payload) continue;
        if (!text::is_valid_utf8(payload->view())) continue;
        Result<AnsibleProject> project = records::from_json<AnsibleProject>(payload->view());
        if (!project) continue;
        store.put(std::move(*project));
    }
    store.loaded_ = true;
    store.lock_count_ = manager.lock_count();
    co_return ok_status();
}

Task<void> save_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                                const AnsibleProject& project) {
    QUORV_CO_CHECK(co_await put_project_record(manager, project));
    store.put(project);
    co_return ok_status();
}

Task<void> add_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                               const AnsibleProject& project) {
    co_return co_await save_ansible_project(store, manager, project);
}

Task<AnsibleProject> touch_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                                           std::string_view id) {
    AnsibleProject* project = store.find(id);
    if (project == nullptr) co_return make_error(Errc::not_found, std::string(kProjectNotFound));
    project->lastOpenedAt = text::utc_now_text();
    const AnsibleProject stamped = *project;
    QUORV_CO_CHECK(co_await put_project_record(manager, stamped));
    co_return stamped;
}

Task<void> remove_ansible_project(AnsibleProjectStore& store, vault::VaultManager& manager,
                                  std::string_view id) {
    QUORV_CO_TRY(std::string vault_id, co_await open_ansible_projects_vault(manager));
    QUORV_CO_CHECK(co_await manager.delete_secret(std::move(vault_id), std::string(id)));
    store.erase(id);
    co_return ok_status();
}

}  // namespace quorv::ansible
