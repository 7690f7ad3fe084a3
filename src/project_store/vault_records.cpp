/*
 * Maps a tool's place to calls on the vault manager. Writing, reading and deleting each begin with
 * `open_vault`, which stops at a locked vault and otherwise yields the vault id that the manager
 * call needs. Reading lists the records first, then fetches the payloads one by one and hands them
 * to the callback. Nothing is kept here between calls.
 */
#include "project_store/vault_records.hpp"

#include <utility>
#include <vector>

#include "crypto/secret_bytes.hpp"
#include "text/utf8.hpp"
#include "vault/category.hpp"
#include "vault/errors.hpp"

namespace quorv::project_store {

namespace {

vault::SecretCategory category_of(const Place& place) {
    return vault::SecretCategory::custom(std::string(place.category));
}

}  // namespace

Task<std::string> open_vault(vault::VaultManager& manager, const Place& place) {
    if (!manager.unlocked()) co_return vault::errors::locked();
    co_return co_await manager.internal_vault(place.vault);
}

Task<void> put_record(vault::VaultManager& manager, const Place& place, std::string id, std::string name,
                      std::string_view json) {
    QUORV_CO_TRY(std::string vault_id, co_await open_vault(manager, place));
    // Copied after the vault has opened, so a locked vault ends the call before a second copy of
    // the project's JSON exists.
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(json);
    co_return co_await manager.put_secret(std::move(vault_id), std::move(id), std::move(name),
                                          category_of(place), std::move(payload));
}

Task<void> read_records(vault::VaultManager& manager, const Place& place,
                        const std::function<void(std::string_view json)>& take) {
    QUORV_CO_TRY(std::string vault_id, co_await open_vault(manager, place));
    QUORV_CO_TRY(std::vector<vault::SecretMeta> listed, co_await manager.list_secrets(vault_id));
    const std::string category = category_of(place).text();
    for (const vault::SecretMeta& meta : listed) {
        // Other records may share the vault (all internal data in one vault): passed over unread.
        if (place.only_category && meta.category != category) continue;
        // The payload buffer wipes itself when it goes, whether or not it read.
        Result<crypto::SecretBytes> payload = co_await manager.read_secret(vault_id, meta.id);
        // One unreadable record does not fail the whole read; failures to open or list the vault
        // do reach the caller.
        if (!payload) continue;
        if (!text::is_valid_utf8(payload->view())) continue;
        // The view points into `payload`, which goes at the end of this round, so `take` must copy
        // what it wants to keep.
        take(payload->view());
    }
    co_return ok_status();
}

Task<void> delete_record(vault::VaultManager& manager, const Place& place, std::string_view id) {
    QUORV_CO_TRY(std::string vault_id, co_await open_vault(manager, place));
    co_return co_await manager.delete_secret(std::move(vault_id), std::string(id));
}

}  // namespace quorv::project_store
