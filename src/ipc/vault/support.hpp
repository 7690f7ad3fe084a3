// Pieces shared by the vault and credential commands: the password-manager reset that locking and
// identity changes run, and the error and text helpers.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "identity/vault_state.hpp"
#include "vault/manager.hpp"

namespace quorv::ipc::vault_support {

inline constexpr const char* kVaultTarget = "quorv_lib::ipc::vault_commands";
inline constexpr const char* kCredentialTarget = "quorv_lib::ipc::credential_commands";
// Why a step that needs the cloud database service fails (the vault store says the same for a
// remote vault).
inline constexpr const char* kNoCloudClient = "no cloud database client is available in this build";

// Empties the password-manager entry cache and kept passphrases, then closes every open
// passphrase question.
void forget_password_manager_state();

// Locks the identity and every open vault, holds it locked, and forgets the password-manager
// state (the shared steps of vault_lock and credential_lock).
void lock_everything(identity::VaultState& vault);

// The id of an internal vault (any of the eleven names or the unified personal vault), looked up
// through the open vaults' names and the identity's recorded internal ids.
bool is_internal_vault_id(const vault::VaultManager& manager, std::string_view vault_id);

// A cipher refusal carries the detail "aead::Error" towards the front end (the sentence its wrong
// password message is matched on), whatever our cipher layer calls it.
Error with_cipher_detail(Error error);

// The first fault of bytes that are not UTF-8: "invalid utf-8 sequence of {n} bytes from index {i}"
// or "incomplete utf-8 byte sequence from index {i}"; none for valid text.
std::optional<std::string> utf8_fault(std::span<const std::uint8_t> bytes);

}  // namespace quorv::ipc::vault_support
