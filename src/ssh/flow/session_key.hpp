// The key material of one login: an SSH key imported into the vault (named by its id), a key file
// (named by its path), or none. The terminal's connect uses it for the target and for every jump
// host.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "runtime/async_mutex.hpp"
#include "ssh/client/login.hpp"

namespace quorv::identity {
struct VaultState;
}

namespace quorv::ssh::flow {

// The application's vault slot: the vault manager behind its lock; locked while the manager holds
// no unlocked identity.
using VaultSlot = runtime::Mutex<identity::VaultState>;

struct KeyMaterial {
    client::KeySource key_source;
    std::optional<std::string> passphrase;  // only for an imported key stored with a non-empty one
};

inline constexpr std::string_view kVaultLockedForKey = "Vault is locked — unlock it to use an imported key.";
inline constexpr std::string_view kImportedKeyMissing =
    "This session uses an imported key that is not on this machine. Import the key here, or edit the "
    "session to use a key file.";

// A non-empty `key_id` names an imported key (the path is then ignored): read from the vault
// "__ssh_keys__" under the vault lock, which is held only for the look-up and the read. Fails with
// kVaultLockedForKey when the vault is locked (or there is no slot), kImportedKeyMissing when the
// keys vault or the key cannot be read. Otherwise `key_path` trimmed of white space gives a key file,
// or nothing when it is absent or blank; the file is not touched here.
boost::asio::awaitable<Result<KeyMaterial>> load_session_key(std::optional<std::string> key_id,
                                                             std::optional<std::string> key_path,
                                                             VaultSlot* vault);

}  // namespace quorv::ssh::flow
