// The credential commands: the master password (set, verify, ask), the shared lock state, and the
// one remembered password per saved session, kept as a record of the internal vault
// "__credentials__" whose id and name are the session id.
#include <optional>
#include <string>

#include "dispatch/arguments.hpp"
#include "ipc/handlers.hpp"
#include "ipc/vault_command_support.hpp"
#include "logging/log.hpp"
#include "vault/category.hpp"
#include "vault/errors.hpp"

namespace quorv::ipc {

namespace asio = boost::asio;
using dispatch::CommandResult;
using dispatch::FrontendCall;
using namespace vault_support;

namespace {
constexpr std::string_view kCredentialsVault = "__credentials__";
}  // namespace

asio::awaitable<CommandResult> credential_set_master_password(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto password, dispatch::arg<std::string>(call, "password"));
    auto vault = co_await lock_vault(*state);
    Status set = co_await vault->identity.set_master_password(std::move(password));
    if (!set) co_return with_cipher_detail(std::move(set).error());
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> credential_verify_master_password(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto password, dispatch::arg<std::string>(call, "password"));
    auto vault = co_await lock_vault(*state);
    // A verification that does not unlock is a failure, never false.
    Result<bool> unlocked = co_await vault->identity.unlock_with_password(std::move(password));
    if (!unlocked) co_return with_cipher_detail(std::move(unlocked).error());
    QUORV_CO_CHECK(co_await vault->identity.open_credentials_vault());
    QLOG_INFO(kCredentialTarget, "Master password verified, vault unlocked");
    co_return dispatch::reply(true);
}

asio::awaitable<CommandResult> credential_has_master_password(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    co_return dispatch::reply(co_await vault->identity.has_master_password());
}

asio::awaitable<CommandResult> credential_lock(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    lock_everything(*vault);
    QLOG_INFO(kCredentialTarget, "Credential vault locked");
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> credential_is_locked(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    auto vault = co_await lock_vault(*state);
    co_return dispatch::reply(!vault->identity.unlocked());
}

asio::awaitable<CommandResult> credential_save_password(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto session_id, dispatch::arg<std::string>(call, "sessionId"));
    QUORV_CO_TRY(auto password, dispatch::arg<std::string>(call, "password"));
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(password);
    wipe_text(password);
    auto vault = co_await lock_vault(*state);
    auto& manager = vault->manager;
    if (!manager.unlocked()) co_return make_error("Vault is locked. Set a master password first.");
    std::optional<std::string> vault_id = manager.find_vault_id(kCredentialsVault);
    if (!vault_id) co_return make_error("Credentials vault not found");
    if (co_await manager.secret_exists(*vault_id, session_id)) {
        QUORV_CO_CHECK(co_await manager.update_secret(*vault_id, session_id, std::move(payload)));
    } else {
        auto category = vault::SecretCategory::parse("password");
        QUORV_CO_CHECK(
            co_await manager.put_secret(*vault_id, session_id, session_id, *category, std::move(payload)));
    }
    QLOG_INFO(kCredentialTarget, "Saved encrypted password for session {}", session_id);
    co_return dispatch::reply_null();
}

asio::awaitable<CommandResult> credential_get_password(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto session_id, dispatch::arg<std::string>(call, "sessionId"));
    auto vault = co_await lock_vault(*state);
    auto& manager = vault->manager;
    if (!manager.unlocked()) co_return dispatch::reply_null();
    std::optional<std::string> vault_id = manager.find_vault_id(kCredentialsVault);
    if (!vault_id) co_return dispatch::reply_null();
    Result<crypto::SecretBytes> payload = co_await manager.read_secret(*vault_id, session_id);
    if (!payload) co_return dispatch::reply_null();
    if (auto fault = utf8_fault(payload->span())) {
        payload->wipe();
        co_return make_error("Invalid UTF-8 in decrypted password: " + *fault);
    }
    std::string text(payload->view());
    payload->wipe();
    CommandResult answer = dispatch::reply(text);
    wipe_text(text);
    co_return answer;
}

asio::awaitable<CommandResult> credential_has_password(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto session_id, dispatch::arg<std::string>(call, "sessionId"));
    auto vault = co_await lock_vault(*state);
    auto& manager = vault->manager;
    if (!manager.unlocked()) co_return dispatch::reply(false);
    std::optional<std::string> vault_id = manager.find_vault_id(kCredentialsVault);
    if (!vault_id) co_return dispatch::reply(false);
    co_return dispatch::reply(co_await manager.secret_exists(*vault_id, session_id));
}

// A removal the store refuses is answered as the failure it is; a record that is not there is
// no failure.
asio::awaitable<CommandResult> credential_delete_password(FrontendCall& call) {
    QUORV_CO_TRY(auto state, dispatch::app_state(call));
    QUORV_CO_TRY(auto session_id, dispatch::arg<std::string>(call, "sessionId"));
    auto vault = co_await lock_vault(*state);
    auto& manager = vault->manager;
    if (!manager.unlocked()) co_return vault::errors::locked();
    std::optional<std::string> vault_id = manager.find_vault_id(kCredentialsVault);
    if (!vault_id) co_return dispatch::reply_null();
    QUORV_CO_CHECK(co_await manager.delete_secret(*vault_id, session_id));
    QLOG_INFO(kCredentialTarget, "Deleted saved password for session {}", session_id);
    co_return dispatch::reply_null();
}

}  // namespace quorv::ipc
