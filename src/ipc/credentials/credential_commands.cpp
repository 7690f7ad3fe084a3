// The credential commands: the master password (set, verify, ask), the shared lock state, and the
// one remembered password per saved session, kept as a record of the internal vault
// "__credentials__" whose id and name are the session id. The command layer holds the vault lock
// around each body.
#include <optional>
#include <string>

#include "crypto/secret_bytes.hpp"
#include "ipc/credentials/commands.hpp"
#include "ipc/vault/support.hpp"
#include "logging/log.hpp"
#include "vault/category.hpp"
#include "vault/errors.hpp"
#include "vault/personal_sync.hpp"

namespace quorv::ipc::credential_cmd {

using namespace vault_support;

namespace {
constexpr std::string_view kCredentialsVault = "__credentials__";

// With personal sync the credentials share one vault with the sessions, whose records carry the
// same ids: there a password is kept under the vault's name and the session id.
std::string credential_record_id(const vault::VaultManager& manager, const std::string& session_id) {
    return vault::internal_record_id(manager, kCredentialsVault, session_id);
}
}  // namespace

Task<void> credential_set_master_password(VaultState& vault, PasswordArgs& args) {
    Status set = co_await vault.identity.set_master_password(std::move(args.password.text()));
    if (!set) co_return with_cipher_detail(std::move(set).error());
    co_return ok_status();
}

Task<bool> credential_verify_master_password(VaultState& vault, PasswordArgs& args) {
    // A verification that does not unlock is a failure, never false.
    Result<bool> unlocked = co_await vault.identity.unlock_with_password(std::move(args.password.text()));
    if (!unlocked) co_return with_cipher_detail(std::move(unlocked).error());
    QUORV_CO_CHECK(co_await vault.identity.open_credentials_vault());
    QLOG_INFO(kCredentialTarget, "Master password verified, vault unlocked");
    co_return true;
}

Task<bool> credential_has_master_password(VaultState& vault) {
    co_return co_await vault.identity.has_master_password();
}

Task<void> credential_lock(VaultState& vault) {
    lock_everything(vault);
    QLOG_INFO(kCredentialTarget, "Credential vault locked");
    co_return ok_status();
}

Task<bool> credential_is_locked(VaultState& vault) {
    co_return !vault.identity.unlocked();
}

Task<void> credential_save_password(VaultState& vault, SavePasswordArgs& args) {
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(args.password.text());
    auto& manager = vault.manager;
    const std::string& session_id = args.sessionId;
    if (!manager.unlocked()) co_return make_error("Vault is locked. Set a master password first.");
    std::optional<std::string> vault_id = manager.find_vault_id(kCredentialsVault);
    if (!vault_id) co_return make_error("Credentials vault not found");
    const std::string record_id = credential_record_id(manager, session_id);
    if (co_await manager.secret_exists(*vault_id, record_id)) {
        QUORV_CO_CHECK(co_await manager.update_secret(*vault_id, record_id, std::move(payload)));
    } else {
        auto category = vault::SecretCategory::parse("password");
        QUORV_CO_CHECK(
            co_await manager.put_secret(*vault_id, record_id, session_id, *category, std::move(payload)));
    }
    QLOG_INFO(kCredentialTarget, "Saved encrypted password for session {}", session_id);
    co_return ok_status();
}

Task<std::optional<SecretText>> credential_get_password(VaultState& vault, SessionArgs& args) {
    auto& manager = vault.manager;
    if (!manager.unlocked()) co_return std::optional<SecretText>{};
    std::optional<std::string> vault_id = manager.find_vault_id(kCredentialsVault);
    if (!vault_id) co_return std::optional<SecretText>{};
    Result<crypto::SecretBytes> payload =
        co_await manager.read_secret(*vault_id, credential_record_id(manager, args.sessionId));
    if (!payload) co_return std::optional<SecretText>{};
    if (auto fault = utf8_fault(payload->span())) {
        payload->wipe();
        co_return make_error("Invalid UTF-8 in decrypted password: " + *fault);
    }
    std::optional<SecretText> text(SecretText(std::string(payload->view())));
    payload->wipe();
    co_return text;
}

Task<bool> credential_has_password(VaultState& vault, SessionArgs& args) {
    auto& manager = vault.manager;
    if (!manager.unlocked()) co_return false;
    std::optional<std::string> vault_id = manager.find_vault_id(kCredentialsVault);
    if (!vault_id) co_return false;
    co_return co_await manager.secret_exists(*vault_id, credential_record_id(manager, args.sessionId));
}

// A removal the store refuses is answered as the failure it is; a record that is not there is
// no failure.
Task<void> credential_delete_password(VaultState& vault, SessionArgs& args) {
    auto& manager = vault.manager;
    if (!manager.unlocked()) co_return vault::errors::locked();
    std::optional<std::string> vault_id = manager.find_vault_id(kCredentialsVault);
    if (!vault_id) co_return ok_status();
    QUORV_CO_CHECK(co_await manager.delete_secret(*vault_id, credential_record_id(manager, args.sessionId)));
    QLOG_INFO(kCredentialTarget, "Deleted saved password for session {}", args.sessionId);
    co_return ok_status();
}

}  // namespace quorv::ipc::credential_cmd
