#include "tofu/project/store.hpp"

#include <algorithm>
#include <utility>

#include "crypto/secret_bytes.hpp"
#include "records/records.hpp"
#include "text/utc_time.hpp"
#include "text/utf8.hpp"
#include "vault/category.hpp"
#include "vault/errors.hpp"

namespace quorv::tofu {

namespace {

Task<void> put_project_record(vault::VaultManager& manager, const TofuProject& project) {
    QUORV_CO_TRY(std::string vault_id, co_await open_tofu_projects_vault(manager));
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(records::to_json(project));
    vault::SecretCategory kind = vault::SecretCategory::custom(std::string(kProjectCategory));
    std::string id = project.id;
    std::string name = project.name;
    // The write replaces the record of that id in one step: a failed write leaves the old one.
    co_return co_await manager.put_secret(std::move(vault_id), std::move(id), std::move(name),
                                          std::move(kind), std::move(payload));
}

}  // namespace

void TofuProjectStore::set_loaded(const vault::VaultManager& manager) noexcept {
    loaded_ = true;
    lock_count_ = manager.lock_count();
}

void TofuProjectStore::follow_vault(const vault::VaultManager& manager) noexcept {
    if (!loaded_ && projects_.empty()) return;
    if (manager.unlocked() && manager.lock_count() == lock_count_) return;
    projects_.clear();
    loaded_ = false;
}

const TofuProject* TofuProjectStore::find(std::string_view id) const {
    auto found = projects_.find(std::string(id));
    return found == projects_.end() ? nullptr : &found->second;
}

TofuProject* TofuProjectStore::find(std::string_view id) {
    auto found = projects_.find(std::string(id));
    return found == projects_.end() ? nullptr : &found->second;
}

void TofuProjectStore::put(TofuProject project) {
    std::string id = project.id;
    projects_.insert_or_assign(std::move(id), std::move(project));
}

void TofuProjectStore::erase(std::string_view id) noexcept {
    projects_.erase(std::string(id));
}

std::vector<TofuProject> TofuProjectStore::list() const {
    std::vector<TofuProject> out;
    out.reserve(projects_.size());
    for (const auto& [id, project] : projects_) out.push_back(project);
    std::stable_sort(out.begin(), out.end(), [](const TofuProject& a, const TofuProject& b) {
        return a.lastOpenedAt > b.lastOpenedAt;
    });
    return out;
}

Task<std::string> open_tofu_projects_vault(vault::VaultManager& manager) {
    if (!manager.unlocked()) co_return vault::errors::locked();
    co_return co_await manager.internal_vault(kProjectsVault);
}

Task<void> load_tofu_projects(TofuProjectStore& store, vault::VaultManager& manager) {
    store.follow_vault(manager);
    if (store.loaded()) co_return ok_status();
    QUORV_CO_TRY(std::string vault_id, co_await open_tofu_projects_vault(manager));
    QUORV_CO_TRY(std::vector<vault::SecretMeta> listed, co_await manager.list_secrets(vault_id));
    for (const vault::SecretMeta& meta : listed) {
        // The payload buffer wipes itself when it goes, whether or not it read.
        Result<crypto::SecretBytes> payload = co_await manager.read_secret(vault_id, meta.id);
        if (!payload) continue;
        if (!text::is_valid_utf8(payload->view())) continue;
        Result<TofuProject> project = records::from_json<TofuProject>(payload->view());
        if (!project) continue;
        store.put(std::move(*project));
    }
    store.set_loaded(manager);
    co_return ok_status();
}

Task<TofuProject> find_tofu_project(TofuProjectStore& store, vault::VaultManager& manager,
                                    std::string_view id) {
    QUORV_CO_CHECK(co_await load_tofu_projects(store, manager));
    const TofuProject* project = store.find(id);
    if (project == nullptr) co_return make_error(Errc::not_found, std::string(kProjectNotFound));
    co_return *project;
}

Task<void> save_tofu_project(TofuProjectStore& store, vault::VaultManager& manager,
                             const TofuProject& project) {
    QUORV_CO_CHECK(co_await put_project_record(manager, project));
    store.put(project);
    co_return ok_status();
}

Task<TofuProject> touch_tofu_project(TofuProjectStore& store, vault::VaultManager& manager,
                                     std::string_view id) {
    TofuProject* project = store.find(id);
    if (project == nullptr) co_return make_error(Errc::not_found, std::string(kProjectNotFound));
    project->lastOpenedAt = text::utc_now_text();
    const TofuProject stamped = *project;
    QUORV_CO_CHECK(co_await put_project_record(manager, stamped));
    co_return stamped;
}

Task<void> delete_tofu_project(TofuProjectStore& store, vault::VaultManager& manager, std::string_view id) {
    QUORV_CO_TRY(std::string vault_id, co_await open_tofu_projects_vault(manager));
    QUORV_CO_CHECK(co_await manager.delete_secret(std::move(vault_id), std::string(id)));
    store.erase(id);
    co_return ok_status();
}

}  // namespace quorv::tofu
