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
inline constexpr std::string_view kPasswordManagerUnresolved =
    "This route cannot fetch password manager entries; save the secret in the session instead.";

// The login of `user`@`host`:`port` by `method`; an imported or file key is found by
// ssh::flow::load_session_key. A password that is neither saved nor given is asked
// through `prompter` (null: nobody can be asked). A password-manager reference must have been
// replaced by its secret before (fill_slot_secret); one still left is refused.
boost::asio::awaitable<Result<ssh::client::SshLogin>> resolve_route_login(prompts::Prompter* prompter,
                                                                          std::string host, std::string user,
                                                                          std::uint16_t port,
                                                                          VaultLock& vault, AuthMethod method,
                                                                          bool try_agent_keys);

}  // namespace quorv::sessions
