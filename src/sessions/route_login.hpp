// The SSH login of one host of a route (the saved session, or one of its jump hosts), made from
// the host's saved authentication method: the private key found, a missing password asked from the
// user. Secrets are passed on only inside the login.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "identity/vault_state.hpp"
#include "prompts/prompter.hpp"
#include "runtime/async_mutex.hpp"
#include "sessions/records.hpp"
#include "ssh/client/login.hpp"

namespace quorv::sessions {

using VaultLock = runtime::Mutex<identity::VaultState>;

inline constexpr std::string_view kNoPasswordGiven = "No password was given";
inline constexpr std::string_view kKeyAuthNeedsKey = "Key auth needs either a key file or an imported key";
inline constexpr std::string_view kImportedKeyVaultLocked =
    "Vault is locked — unlock it to use an imported key.";
inline constexpr std::string_view kImportedKeyMissing =
    "This session uses an imported key that is not on this machine. Import the key here, or edit the session "
    "to use a key file.";
inline constexpr std::string_view kPasswordManagerUnavailable =
    "Password manager entries are not available in this build yet; save the secret in the session instead.";

// A login's key and the passphrase stored with an imported key.
struct KeyMaterial {
    ssh::client::KeySource source;
    std::optional<std::string> passphrase;
};

// The imported key `key_id` (from "__ssh_keys__"; the path is then ignored), else the trimmed path
// as a key file, else no key. The vault lock is held only for the read.
boost::asio::awaitable<Result<KeyMaterial>> load_session_key(VaultLock& vault,
                                                             std::optional<std::string> key_id,
                                                             std::optional<std::string> key_path);

// The login of `user`@`host`:`port` by `method`. A password that is neither saved nor given is asked
// through `prompter` (null: nobody can be asked). Password-manager references are refused for now.
boost::asio::awaitable<Result<ssh::client::SshLogin>> resolve_route_login(prompts::Prompter* prompter,
                                                                          std::string host, std::string user,
                                                                          std::uint16_t port,
                                                                          VaultLock& vault, AuthMethod method,
                                                                          bool try_agent_keys);

}  // namespace quorv::sessions
