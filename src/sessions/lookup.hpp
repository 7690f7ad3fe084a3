// Where saved sessions and folders live: finding the vault that holds a record id (the internal
// vault first for sessions, then the user vaults in listing order), preparing the internal vault
// for new records, and gathering folders from every vault. Callers hold the vault manager's lock
// and have checked that it is unlocked; nothing here takes or releases it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sessions/records.hpp"
#include "vault/manager.hpp"

namespace quorv::sessions {

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::session_commands";
inline constexpr std::string_view kSessionsVault = "__sessions__";
inline constexpr std::string_view kFoldersVault = "__folders__";

// A vault the user made: its name does not begin with two underscores.
bool is_user_vault_name(std::string_view name) noexcept;

// The id the store maps an internal vault name to (with personal sync, the unified vault).
std::optional<std::string> internal_vault_id(const vault::VaultManager& manager, std::string_view name);
// The id of the record `id` of the internal vault `name` when it is kept in the vault `vault_id`:
// with personal sync the internal vaults are one unified vault, whose records carry the internal
// vault's name first (`vault::internal_record_id`); in any other vault `id` itself.
std::string record_id_in(const vault::VaultManager& manager, std::string_view name, std::string_view vault_id,
                         const std::string& id);

// The first user vault, in listing order, holding a record with this id, one whose key is open
// before one whose key is not. Failures count as "not there".
boost::asio::awaitable<std::optional<std::string>> find_user_vault_with_secret(vault::VaultManager& manager,
                                                                               std::string record_id);
// `__sessions__` when it holds the id, else the first user vault that does.
boost::asio::awaitable<std::optional<std::string>> locate_session(vault::VaultManager& manager,
                                                                  std::string session_id);

// The id of the internal vault `name` (`__sessions__` or `__folders__`), its master key unwrapped;
// created with the store's defaults when the store maps no vault to that name. Fails with the store's text.
boost::asio::awaitable<Result<std::string>> ensure_internal_vault(vault::VaultManager& manager,
                                                                  std::string_view name);

// The folders of one vault as stored; unreadable records are left out. Fails with the store's text.
boost::asio::awaitable<Result<std::vector<Folder>>> read_vault_folders(vault::VaultManager& manager,
                                                                       std::string vault_id);
// Every folder: those of `__folders__` as stored, then each user vault's with that vault's id as
// `vault_id`, a later copy of an id replacing an earlier one. Fails only when `__folders__` cannot be read.
boost::asio::awaitable<Result<std::vector<Folder>>> read_folders(vault::VaultManager& manager);

// Moves each `__folders__` record whose `vault_id` names a listed user vault into that vault
// (copy, then delete). Failures are logged and retried at the next call.
boost::asio::awaitable<void> migrate_folders(vault::VaultManager& manager);

// Some("id") or None, as log lines show optional ids.
std::string debug_optional(const std::optional<std::string>& value);

}  // namespace quorv::sessions
