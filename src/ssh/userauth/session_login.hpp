// The simple login driver, for connections without the OpenSSH configuration's login settings:
// the session's own key, then the agent's identities when the request allows, then the password
// (through keyboard-interactive's single password prompt when the server takes it only there).
// It asks nothing and sends no event.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>

#include "ssh/userauth/login.hpp"
#include "ssh/userauth/publickey_attempt.hpp"

namespace quorv::ssh::userauth {

inline constexpr std::string_view driver_log_target = "quorv_lib::ssh::client";

// Opens the agent for the driver's agent step (SSH_AUTH_SOCK); the reason when there is none.
using AgentOpener = std::function<Result<std::unique_ptr<AgentLink>>()>;

boost::asio::awaitable<Result<client::AuthOutcome>> authenticate_session(client::SessionCore& core,
                                                                         const LoginContext& context,
                                                                         AgentOpener open_agent);

}  // namespace quorv::ssh::userauth
