// The vault commands: unlocking and locking the identity, creating, importing, exporting and
// resetting it, its device unlock methods, the user's vaults and their items, and the stored
// settings. Each body is only the command's own steps: the command layer has read its arguments
// and holds the vault lock around it (the device-unlock commands lock around their own steps).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/encoding.hpp"
#include "crypto/secret_bytes.hpp"
#include "ipc/vault/commands.hpp"
#include "ipc/vault/support.hpp"
#include "vault/category.hpp"
#include "vault/duplicates.hpp"
#include "vault/errors.hpp"
#include "vault/members.hpp"
#include "vault/removal.hpp"

namespace quorv::ipc::vault_cmd {

using namespace vault_support;

namespace {

constexpr const char* kInternalVaultRefusal =
    "This vault is kept by Quorv for its own data and cannot be opened here";
constexpr const char* kInternalNameRefusal =
    "Vault names that begin with \"__\" are kept by Quorv for its own data";
constexpr const char* kInternalDeleteRefusal =
    "This vault is kept by Quorv for its own data and cannot be deleted";

// "shared" or "private"; built outside the coroutine so no variant temporary lives in its frame.
std::optional<vault::VaultType> vault_type_from_text(std::string_view text) {
    if (text == "shared") return vault::VaultType{vault::vault_type::Shared{}};
    if (text == "private") return vault::VaultType{vault::vault_type::Private{}};
    return std::nullopt;
}

// A record's payload as text for the front end; fails for bytes that are not UTF-8.
Result<SecretText> payload_text(crypto::SecretBytes payload, std::string_view fault_prefix) {
    if (auto fault = utf8_fault(payload.span())) return make_error(std::string(fault_prefix) + *fault);
    SecretText text(std::string(payload.view()));
    payload.wipe();
    return text;
}

}  // namespace

// ---- unlock, lock and status ----------------------------------------------------------------------

Task<bool> vault_unlock(VaultState& vault, PasswordArgs& args) {
    Result<bool> unlocked = co_await vault.identity.unlock_with_password(std::move(args.password.text()));
    if (!unlocked) co_return with_cipher_detail(std::move(unlocked).error());
    co_return unlocked;
}

Task<bool> vault_auto_unlock(VaultState& vault) {
    co_return co_await vault.identity.auto_unlock();
}

Task<bool> vault_resume(VaultState& vault) {
    co_return co_await vault.identity.resume();
}

Task<void> vault_lock(VaultState& vault) {
    lock_everything(vault);
    co_return ok_status();
}

Task<bool> vault_is_locked(VaultState& vault) {
    co_return !vault.identity.unlocked();
}

Task<bool> vault_is_held(VaultState& vault) {
    if (vault.identity.locked_by_user()) co_return true;
    if (vault.identity.unlocked()) co_return false;
    co_return (co_await vault.identity.load_unlockers_for_identity()).has_value();
}

Task<bool> vault_has_identity(VaultState& vault) {
    co_return vault.identity.identity_exists();
}

Task<std::optional<std::string>> vault_get_public_key(VaultState& vault) {
    const auto& key = vault.identity.public_key();
    if (!key) co_return std::optional<std::string>{};
    co_return std::optional<std::string>(crypto::base64_encode(*key));
}

Task<std::optional<std::string>> vault_get_user_uuid(VaultState& vault) {
    co_return vault.identity.user_uuid();
}

// ---- identity --------------------------------------------------------------------------------------

Task<std::string> vault_init_identity(VaultState& vault, PasswordArgs& args) {
    co_return co_await vault.identity.create_identity(std::move(args.password.text()));
}

Task<SecretText> vault_export_identity(VaultState& vault) {
    QUORV_CO_TRY(std::string key, vault.identity.export_identity());
    co_return SecretText(std::move(key));
}

Task<std::string> vault_import_identity(VaultState& vault, SecretKeyArgs& args) {
    co_return co_await vault.identity.import_identity(std::move(args.secret_key.text()));
}

Task<void> vault_reset(VaultState& vault) {
    co_return co_await vault.identity.reset();
}

// ---- device unlock methods -------------------------------------------------------------------------

Task<identity::UnlockMethodsAnswer> vault_unlock_methods(state::AppState& state) {
    co_return co_await identity::list_unlock_methods(*state.vault_lock);
}

Task<void> vault_unlock_method_remove(state::AppState& state, MethodArgs& args) {
    co_return co_await identity::remove_unlock_method(*state.vault_lock, std::move(args.id));
}

// The system dialog shows its own texts: the prompt argument is read and not used.
Task<void> vault_biometric_enable(state::AppState& state, PromptArgs&) {
    co_return co_await identity::enable_windows_hello(*state.vault_lock);
}

Task<bool> vault_biometric_unlock(state::AppState& state, PromptArgs&) {
    co_return co_await identity::unlock_with_windows_hello(*state.vault_lock);
}

Task<void> vault_security_key_add(state::AppState& state, SecurityKeyAddArgs& args) {
    SecretText pin = args.pin ? std::move(*args.pin) : SecretText();
    co_return co_await identity::add_security_key(*state.vault_lock, std::move(args.label), pin.text());
}

Task<bool> vault_security_key_unlock(state::AppState& state, PinArgs& args) {
    SecretText pin = args.pin ? std::move(*args.pin) : SecretText();
    co_return co_await identity::unlock_with_security_key(*state.vault_lock, pin.text());
}

// ---- vaults ----------------------------------------------------------------------------------------

Task<ListedVault> vault_create(VaultState& vault, CreateArgs& args) {
    std::optional<vault::VaultType> type = vault_type_from_text(args.vault_type);
    if (!type) co_return make_error("Invalid vault type");
    if (args.name.size() >= 2 && args.name.starts_with("__")) co_return make_error(kInternalNameRefusal);
    QUORV_CO_TRY(vault::VaultInfo info,
                 co_await vault.manager.create_vault(std::move(args.name), std::move(*type),
                                                     std::move(args.sync_url), std::move(args.sync_token)));
    co_return listed_vault(std::move(info));
}

Task<ListedVault> vault_open(VaultState& vault, OpenArgs& args) {
    // The id names a file in the vaults folder: one plain file-name component, never a path.
    if (!vault::is_valid_vault_id(args.vault_id)) co_return vault::errors::vault_not_found(args.vault_id);
    QUORV_CO_TRY(vault::VaultInfo info, co_await vault.manager.open_vault_databases(
                                            args.vault_id, std::move(args.sync_url), std::move(args.token)));
    co_return listed_vault(std::move(info));
}

Task<void> vault_close(VaultState& vault, VaultIdArgs& args) {
    vault.manager.close_vault(args.vault_id);
    co_return ok_status();
}

Task<void> vault_delete(VaultState& vault, VaultIdArgs& args) {
    const std::string& id = args.vault_id;
    if (!vault::is_valid_vault_id(id)) co_return vault::errors::vault_not_found(id);
    if (is_internal_vault_id(vault.manager, id)) co_return make_error(kInternalDeleteRefusal);
    co_return co_await vault::delete_user_vault(vault.manager, id);
}

Task<void> vault_unlock_vault(VaultState& vault, VaultIdArgs& args) {
    co_return co_await vault.manager.unwrap_master_dek(std::move(args.vault_id));
}

Task<void> vault_lock_vault(VaultState& vault, VaultIdArgs& args) {
    vault.manager.forget_vault_key(args.vault_id);
    co_return ok_status();
}

Task<std::vector<ListedVault>> vault_list(VaultState& vault) {
    std::vector<vault::VaultInfo> list = co_await vault.manager.list_vaults();
    // A recorded vault that did not open is listed too, as unavailable with the reason (a damaged
    // file says which and what can be done): left out, its items would seem lost.
    for (vault::VaultInfo& info : vault.manager.unopened_user_vaults()) list.push_back(std::move(info));
    std::vector<ListedVault> out;
    out.reserve(list.size());
    for (auto& info : list) out.push_back(listed_vault(std::move(info)));
    co_return out;
}

Task<std::vector<std::vector<ListedVault>>> vault_duplicates(VaultState& vault) {
    std::vector<std::vector<vault::VaultInfo>> groups = co_await vault::duplicate_vaults(vault.manager);
    std::vector<std::vector<ListedVault>> out;
    out.reserve(groups.size());
    for (auto& group : groups) {
        std::vector<ListedVault>& members = out.emplace_back();
        for (auto& info : group) members.push_back(listed_vault(std::move(info)));
    }
    co_return out;
}

// ---- items -----------------------------------------------------------------------------------------

Task<std::string> vault_secret_create(VaultState& vault, SecretCreateArgs& args) {
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(args.value.text());
    if (is_internal_vault_id(vault.manager, args.vault_id)) co_return make_error(kInternalVaultRefusal);
    QUORV_CO_CHECK(co_await vault::refuse_read_only(vault.manager, args.vault_id));
    auto category = vault::SecretCategory::parse(args.category);
    if (!category) co_return make_error("Unknown category: " + args.category);
    co_return co_await vault.manager.create_secret(std::move(args.vault_id), std::move(args.name), *category,
                                                   std::move(payload));
}

Task<SecretText> vault_secret_read(VaultState& vault, SecretArgs& args) {
    if (is_internal_vault_id(vault.manager, args.vault_id)) co_return make_error(kInternalVaultRefusal);
    QUORV_CO_TRY(crypto::SecretBytes payload,
                 co_await vault.manager.read_secret(std::move(args.vault_id), std::move(args.secret_id)));
    co_return payload_text(std::move(payload), "Invalid UTF-8: ");
}

Task<void> vault_secret_update(VaultState& vault, SecretUpdateArgs& args) {
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(args.value.text());
    if (is_internal_vault_id(vault.manager, args.vault_id)) co_return make_error(kInternalVaultRefusal);
    QUORV_CO_CHECK(co_await vault::refuse_read_only(vault.manager, args.vault_id));
    co_return co_await vault.manager.update_secret(std::move(args.vault_id), std::move(args.secret_id),
                                                   std::move(payload));
}

Task<void> vault_secret_delete(VaultState& vault, SecretArgs& args) {
    if (is_internal_vault_id(vault.manager, args.vault_id)) co_return make_error(kInternalVaultRefusal);
    QUORV_CO_CHECK(co_await vault::refuse_read_only(vault.manager, args.vault_id));
    co_return co_await vault.manager.delete_secret(std::move(args.vault_id), std::move(args.secret_id));
}

Task<std::vector<vault::SecretMeta>> vault_secret_list(VaultState& vault, VaultIdArgs& args) {
    if (is_internal_vault_id(vault.manager, args.vault_id)) co_return make_error(kInternalVaultRefusal);
    QUORV_CO_TRY(std::vector<vault::SecretMeta> list,
                 co_await vault.manager.list_secrets(std::move(args.vault_id)));
    std::erase_if(list, [](const vault::SecretMeta& meta) { return meta.category == "folder"; });
    co_return list;
}

// ---- stored settings and personal sync -------------------------------------------------------------

Task<vault::AppSettings> vault_get_settings(VaultState& vault) {
    co_return co_await vault.manager.get_app_settings();
}

Task<void> vault_save_settings(VaultState& vault, SettingsArgs& args) {
    co_return co_await vault.manager.save_app_settings(args.settings);
}

Task<TextPair> vault_get_personal_sync(VaultState& vault) {
    co_return TextPair{vault.manager.personal_sync_url(), vault.manager.personal_sync_token()};
}

}  // namespace quorv::ipc::vault_cmd
