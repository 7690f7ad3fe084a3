// The SSH key store: every imported key is one secret of category "ssh_key" in the internal vault
// "__ssh_keys__", its payload the StoredSshKey record. The store lists, describes, imports,
// updates and deletes those keys, reading the vault afresh each time; the facts of a key
// (algorithm, fingerprint, public key, encrypted) are worked out from its private key text
// whenever it is described. Key texts and passphrases are never logged, and are wiped once used.
// The inspection of a key file as the key picker asks for it is in key_files.hpp.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "identity/vault_state.hpp"
#include "runtime/async_mutex.hpp"
#include "sshkey/records.hpp"
#include "vault/manager.hpp"

namespace quorv::sshkey {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;
using VaultLock = runtime::Mutex<identity::VaultState>;

inline constexpr std::string_view kVaultLocked = "Vault is locked.";
inline constexpr std::string_view kVaultLockedForImport = "Vault is locked. Set a master password first.";
inline constexpr std::string_view kNameNeeded = "Give the key a name so you can recognise it later.";
inline constexpr std::string_view kKeyNeeded = "Paste a private key, or choose a key file.";
inline constexpr std::string_view kPublicKeyMismatch =
    "That public key does not belong to this private key. Leave it empty: Quorv works out the right one "
    "from the private key.";

// The stored keys sorted by name (case folded); none while the vault is locked or has no keys
// vault. A key that cannot be read is left out (and logged).
Task<std::vector<SshKeyInfo>> list_keys(vault::VaultManager& manager);

// The key's public key: the one stored with it, else the one worked out from its private key.
Task<std::optional<std::string>> public_key_of(vault::VaultManager& manager, std::string id);

// A delete that fails is reported with the vault's sentence; an id that is not there is no failure.
Task<void> delete_key(vault::VaultManager& manager, std::string id);

// Reads and checks the key on the blocking pool before it takes `vault`'s lock (a key derivation
// may take a while), then stores it, making the keys vault when it is missing. The request's key
// text and passphrase are wiped.
Task<SshKeyInfo> import_key(VaultLock& vault, ImportRequest& request);

// Renames the key and sets or drops its passphrase (a new one is checked against the key first).
// The request's passphrase is wiped.
Task<SshKeyInfo> update_key(vault::VaultManager& manager, UpdateRequest& request);

}  // namespace quorv::sshkey
