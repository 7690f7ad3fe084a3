// Single settings kept as encrypted records of the internal vault `__settings__`: one record per
// key, whose name is the key and whose content is the value's UTF-8 bytes. Its id is the key in a
// local settings vault and "__settings___" + key in the unified personal vault (the form the first
// copy into that vault gives it); a record kept there under the bare key is found as well. Values travel
// only in `crypto::SecretBytes` (wiped when released) and are never logged.
//
// `get_setting`, `set_setting` and `delete_setting` find the settings vault themselves. Callers that
// handle several keys in one go take the vault id once (`settings_vault_id` when they write,
// `find_settings_vault` when they only read or delete) and call `read_setting` / `write_setting`
// per key.
//
// Every caller holds the vault manager's lock for the whole call and has checked that the store is
// unlocked; nothing here takes a lock, keeps state or writes a log record.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "vault/manager.hpp"

namespace quorv::settings {

inline constexpr std::string_view kSettingsVaultName = "__settings__";

// The id the store maps `__settings__` to (with personal sync, the unified vault); never creates it.
std::optional<std::string> find_settings_vault(const vault::VaultManager& manager);

// The value of `key`, or nothing: no settings vault, no record, a vault that is not open or
// locked, a record that does not decrypt and bytes that are not UTF-8 all read as nothing.
boost::asio::awaitable<std::optional<crypto::SecretBytes>> get_setting(vault::VaultManager& manager,
                                                                       std::string key);
// Stores `value` under `key`, creating the settings vault when the store has none.
// Fails with the store's sentence.
boost::asio::awaitable<Status> set_setting(vault::VaultManager& manager, std::string key,
                                           crypto::SecretBytes value);
// Removes the record of `key`. A missing key or a missing settings vault is success (nothing is
// created); a failure of the store is its sentence.
boost::asio::awaitable<Status> delete_setting(vault::VaultManager& manager, std::string key);

// The value of `key` in the vault `vault_id`, or nothing (as `get_setting`).
boost::asio::awaitable<std::optional<crypto::SecretBytes>> read_setting(vault::VaultManager& manager,
                                                                        std::string vault_id,
                                                                        std::string key);
// Removes the record of `key` in the vault `vault_id` under whichever id it has. A missing key is
// success; a failure of the store is its sentence.
boost::asio::awaitable<Status> remove_setting(vault::VaultManager& manager, std::string vault_id,
                                              std::string key);
// Updates the record of `key` in place when it exists (its name and category stay), otherwise
// inserts one with the key as name and the category "api_token". Fails with the store's
// sentence; the old value, if any, then stays.
boost::asio::awaitable<Status> write_setting(vault::VaultManager& manager, std::string vault_id,
                                             std::string key, crypto::SecretBytes value);
// The id of the settings vault, opened and with its key unwrapped; created as a private vault
// when the store does not know it yet. Fails with the store's sentence.
boost::asio::awaitable<Result<std::string>> settings_vault_id(vault::VaultManager& manager);

}  // namespace quorv::settings
