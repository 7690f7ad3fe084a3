// Pieces shared by the vault and credential commands: the vault lock, the password-manager reset
// that locking and identity changes run, the vault summary in the front end's form, and the
// caller's role in a vault.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "identity/vault_state.hpp"
#include "runtime/async_mutex.hpp"
#include "state/app_state.hpp"
#include "vault/manager.hpp"

namespace quorv::ipc::vault_support {

using VaultGuard = runtime::Mutex<identity::VaultState>::Guard;

inline constexpr const char* kVaultTarget = "quorv_lib::ipc::vault_commands";
inline constexpr const char* kCredentialTarget = "quorv_lib::ipc::credential_commands";
// Why a step that needs the cloud database service fails (the vault store says the same for a
// remote vault).
inline constexpr const char* kNoCloudClient = "no cloud database client is available in this build";

boost::asio::awaitable<VaultGuard> lock_vault(const state::AppState& state);

// Empties the password-manager entry cache and kept passphrases, then closes every open
// passphrase question.
void forget_password_manager_state();

// Locks the identity and every open vault, holds it locked, and forgets the password-manager
// state (the shared steps of vault_lock and credential_lock).
void lock_everything(identity::VaultState& vault);

// The summary the front end receives: the store's record with its failure flag as "offline".
boost::json::value vault_info_value(const vault::VaultInfo& info);
dispatch::CommandResult reply_vault_info(const vault::VaultInfo& info);
dispatch::CommandResult reply_json(const boost::json::value& value);

// The id of an internal vault (any of the eleven names or the unified personal vault), looked up
// through the open vaults' names and the identity's recorded internal ids.
bool is_internal_vault_id(const vault::VaultManager& manager, std::string_view vault_id);

// The caller's role in an open vault: "owner" for the user named in its header, else the role of
// the user's member row; none without either.
boost::asio::awaitable<Result<std::optional<std::string>>> caller_role(vault::VaultManager& manager,
                                                                       vault::OpenVault& vault);

// The item and offer commands' write guard: a member whose role is "readonly" may only read. A
// vault that is not open is not refused here (the store's own step reports it).
boost::asio::awaitable<Status> refuse_read_only(vault::VaultManager& manager, vault::OpenVault& vault);
boost::asio::awaitable<Status> refuse_read_only(vault::VaultManager& manager, const std::string& vault_id);

// A text as a JSON string, none as null.
boost::json::value optional_text(const std::optional<std::string>& text);

// A cipher refusal carries the detail "aead::Error" towards the front end (the sentence its wrong
// password message is matched on), whatever our cipher layer calls it.
Error with_cipher_detail(Error error);

// Overwrites a text's whole buffer with zeros and empties it.
void wipe_text(std::string& text) noexcept;

// The first fault of bytes that are not UTF-8: "invalid utf-8 sequence of {n} bytes from index {i}"
// or "incomplete utf-8 byte sequence from index {i}"; none for valid text.
std::optional<std::string> utf8_fault(std::span<const std::uint8_t> bytes);

// The store's access rules for statements the commands run themselves.
const vault::AccessContext& access_context();

}  // namespace quorv::ipc::vault_support
