#include "settings/settings.hpp"

#include <vector>

#include "records/json_text.hpp"
#include "vault/personal_sync.hpp"

namespace quorv::settings {

namespace asio = boost::asio;

namespace {

// The ids a key's record may have in `vault_id`. In the unified personal vault a key is kept as
// "__settings___" + key, the form the first copy gave the records it brought along; a record an
// earlier build wrote there under the bare key is found too (first, as it is the newer one).
std::vector<std::string> candidate_ids(const vault::VaultManager& manager, const std::string& vault_id,
                                       const std::string& key) {
    std::vector<std::string> ids{key};
    const std::optional<std::string> holder = find_settings_vault(manager);
    if (!holder || *holder != vault_id) return ids;
    std::string mapped = vault::internal_record_id(manager, kSettingsVaultName, key);
    if (mapped != key) ids.push_back(std::move(mapped));
    return ids;
}

// The id of the record that holds `key` in `vault_id`, if any.
asio::awaitable<std::optional<std::string>> existing_id(vault::VaultManager& manager,
                                                        const std::string& vault_id, const std::string& key) {
    for (std::string& id : candidate_ids(manager, vault_id, key))
        if (co_await manager.secret_exists(vault_id, id)) co_return std::optional<std::string>(std::move(id));
    co_return std::nullopt;
}

}  // namespace

std::optional<std::string> find_settings_vault(const vault::VaultManager& manager) {
    if (auto open = manager.find_vault_id(kSettingsVaultName)) return open;
    const auto& stored = manager.internal_vault_ids();
    if (auto it = stored.find(std::string(kSettingsVaultName)); it != stored.end()) return it->second;
    return std::nullopt;
}

asio::awaitable<std::optional<crypto::SecretBytes>> read_setting(vault::VaultManager& manager,
                                                                 std::string vault_id, std::string key) {
    std::optional<std::string> id = co_await existing_id(manager, vault_id, key);
    if (!id) co_return std::nullopt;
    Result<crypto::SecretBytes> stored = co_await manager.read_secret(std::move(vault_id), std::move(*id));
    if (!stored) co_return std::nullopt;
    // A copy of exactly the value's length; the store's buffer is wiped when `stored` goes.
    crypto::SecretBytes value = crypto::SecretBytes::copy_of(stored->span());
    if (!records::is_valid_utf8(value.view())) co_return std::nullopt;
    co_return std::optional<crypto::SecretBytes>(std::move(value));
}

asio::awaitable<std::optional<crypto::SecretBytes>> get_setting(vault::VaultManager& manager,
                                                                std::string key) {
    std::optional<std::string> vault_id = find_settings_vault(manager);
    if (!vault_id) co_return std::nullopt;
    co_return co_await read_setting(manager, std::move(*vault_id), std::move(key));
}

asio::awaitable<Result<std::string>> settings_vault_id(vault::VaultManager& manager) {
    if (std::optional<std::string> known = find_settings_vault(manager)) {
        // Opens the vault when it is not open yet; whether the key unwraps decides.
        (void)co_await manager.open_vault_databases(*known);
        QUORV_CO_CHECK(co_await manager.unwrap_master_dek(*known));
        co_return std::move(*known);
    }
    QUORV_CO_TRY(vault::VaultInfo created,
                 co_await manager.create_vault(std::string(kSettingsVaultName),
                                               vault::VaultType{vault::vault_type::Private{}}));
    co_return std::move(created.id);
}

asio::awaitable<Status> write_setting(vault::VaultManager& manager, std::string vault_id, std::string key,
                                      crypto::SecretBytes value) {
    if (std::optional<std::string> id = co_await existing_id(manager, vault_id, key))
        co_return co_await manager.update_secret(std::move(vault_id), std::move(*id), std::move(value));
    std::string id = vault::internal_record_id(manager, kSettingsVaultName, key);
    co_return co_await manager.put_secret(std::move(vault_id), std::move(id), std::move(key),
                                          vault::SecretCategory::Kind::api_token, std::move(value));
}

asio::awaitable<Status> set_setting(vault::VaultManager& manager, std::string key,
                                    crypto::SecretBytes value) {
    QUORV_CO_TRY(std::string vault_id, co_await settings_vault_id(manager));
    co_return co_await write_setting(manager, std::move(vault_id), std::move(key), std::move(value));
}

asio::awaitable<Status> remove_setting(vault::VaultManager& manager, std::string vault_id, std::string key) {
    for (std::string& id : candidate_ids(manager, vault_id, key))
        QUORV_CO_CHECK(co_await manager.delete_secret(vault_id, std::move(id)));
    co_return ok_status();
}

asio::awaitable<Status> delete_setting(vault::VaultManager& manager, std::string key) {
    std::optional<std::string> vault_id = find_settings_vault(manager);
    if (!vault_id) co_return ok_status();
    co_return co_await remove_setting(manager, std::move(*vault_id), std::move(key));
}

}  // namespace quorv::settings
