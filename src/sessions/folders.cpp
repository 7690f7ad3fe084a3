#include "sessions/folders.hpp"

#include <unordered_set>

#include "crypto/random.hpp"
#include "logging/log.hpp"
#include "sessions/catalog.hpp"
#include "sessions/limits.hpp"
#include "sessions/lookup.hpp"
#include "vault/limits.hpp"
#include "vault/personal_sync.hpp"

namespace quorv::sessions {

namespace asio = boost::asio;

namespace {

crypto::SecretBytes folder_payload(const Folder& folder) {
    return crypto::SecretBytes::copy_of(std::string_view(folder_json(folder)));
}

// The vault that holds a folder's record: the first user vault, else `__folders__`.
asio::awaitable<std::optional<std::string>> folder_storage(vault::VaultManager& manager,
                                                           const std::string& id) {
    if (auto user = co_await find_user_vault_with_secret(manager, id)) co_return user;
    if (auto internal = internal_vault_id(manager, kFoldersVault)) {
        if (co_await manager.secret_exists(*internal, vault::internal_record_id(manager, kFoldersVault, id)))
            co_return internal;
    }
    co_return std::nullopt;
}

}  // namespace

FolderIndex index_folders_by_id(const std::vector<Folder>& folders) {
    FolderIndex index;
    index.reserve(folders.size());
    for (const Folder& f : folders) index.insert_or_assign(f.id, f);
    return index;
}

Status check_new_parent(const FolderIndex& index, const Folder& folder, const std::string& parent_id) {
    const auto parent = index.find(parent_id);
    if (parent == index.end()) return make_error(Errc::not_found, "Parent folder not found: " + parent_id);
    if (parent->second.vault_id != folder.vault_id)
        return make_error(Errc::invalid_argument, "Folders in different vaults cannot be nested");
    std::unordered_set<std::string> visited;
    for (const std::string* current = &parent_id;;) {
        if (*current == folder.id)
            return make_error(Errc::invalid_argument,
                              "A folder cannot be moved into itself or its descendant");
        if (!visited.insert(*current).second)
            return make_error(Errc::invalid_argument, "Folder hierarchy contains a cycle");
        const auto it = index.find(*current);
        if (it == index.end() || !it->second.parent_id) return ok_status();
        current = &*it->second.parent_id;
    }
}

asio::awaitable<Result<std::vector<Folder>>> list_folders(vault::VaultManager& manager) {
    if (!manager.unlocked()) co_return std::vector<Folder>{};
    co_await migrate_folders(manager);
    co_return co_await read_folders(manager);
}

asio::awaitable<Result<Folder>> create_folder(vault::VaultManager& manager, std::string name,
                                              std::optional<std::string> parent_id,
                                              std::optional<std::string> vault_id) {
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLockedCreate));
    QUORV_CO_CHECK(check_folder_lengths(name, parent_id, vault_id));
    std::optional<std::string> user_vault;
    if (vault_id) {
        for (const vault::VaultInfo& v : co_await manager.list_vaults())
            if (v.id == *vault_id && is_user_vault_name(v.name)) {
                user_vault = v.id;
                break;
            }
    }
    std::string storage;
    if (user_vault) {
        storage = *user_vault;
    } else {
        QUORV_CO_TRY(storage, co_await ensure_internal_vault(manager, kFoldersVault));
    }
    if (parent_id) {
        QUORV_CO_TRY(std::vector<Folder> folders, co_await read_folders(manager));
        const Folder* parent = nullptr;
        for (const Folder& f : folders)
            if (f.id == *parent_id) {
                parent = &f;
                break;
            }
        if (!parent) co_return make_error(Errc::not_found, "Parent folder not found: " + *parent_id);
        if (parent->vault_id != user_vault)
            co_return make_error(Errc::invalid_argument, "Folders in different vaults cannot be nested");
    }
    Folder folder{crypto::random_uuid_v4(), std::move(name), std::move(parent_id), std::move(user_vault)};
    QUORV_CO_CHECK(co_await manager.put_secret(
        storage, record_id_in(manager, kFoldersVault, storage, folder.id), folder.name,
        vault::SecretCategory::Kind::folder, folder_payload(folder)));
    QLOG_INFO(kLogTarget, "Created folder: {}", folder.id);
    co_return folder;
}

asio::awaitable<Result<Folder>> update_folder_parent(vault::VaultManager& manager, std::string folder_id,
                                                     std::optional<std::string> parent_id) {
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLocked));
    QUORV_CO_CHECK(check_folder_lengths(std::string(), parent_id, std::nullopt));
    QUORV_CO_CHECK(vault::check_length("Folder id", folder_id, vault::kMaxIdChars));
    QUORV_CO_TRY(std::vector<Folder> folders, co_await read_folders(manager));
    const FolderIndex index = index_folders_by_id(folders);
    const auto found = index.find(folder_id);
    if (found == index.end()) co_return make_error(Errc::not_found, "Folder not found: " + folder_id);
    Folder folder = found->second;
    if (parent_id) QUORV_CO_CHECK(check_new_parent(index, folder, *parent_id));
    folder.parent_id = std::move(parent_id);

    const auto storage = co_await folder_storage(manager, folder.id);
    if (!storage) co_return make_error(Errc::not_found, "Folder not found: " + folder.id);
    QUORV_CO_CHECK(co_await manager.update_secret(
        *storage, record_id_in(manager, kFoldersVault, *storage, folder.id), folder_payload(folder)));
    QLOG_INFO(kLogTarget, "Moved folder: {} under {}", folder.id, debug_optional(folder.parent_id));
    co_return folder;
}

asio::awaitable<Status> delete_folder(vault::VaultManager& manager, std::string folder_id) {
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLocked));
    std::vector<std::string> targets;
    if (auto user = co_await find_user_vault_with_secret(manager, folder_id)) targets.push_back(*user);
    if (auto internal = internal_vault_id(manager, kFoldersVault)) {
        if (co_await manager.secret_exists(*internal,
                                           vault::internal_record_id(manager, kFoldersVault, folder_id)))
            targets.push_back(*internal);
    }
    for (const std::string& target : targets) {
        QUORV_CO_CHECK(
            co_await manager.delete_secret(target, record_id_in(manager, kFoldersVault, target, folder_id)));
        QLOG_INFO(kLogTarget, "Deleted folder: {} from vault: {}", folder_id, target);
    }
    co_return ok_status();
}

}  // namespace quorv::sessions
