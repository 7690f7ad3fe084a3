// The simple login driver, for connections without the OpenSSH configuration's login settings:
// the session's own key, then the agent's identities when the request allows, then the password.
// It asks nothing and sends no event.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>

#include "ssh/userauth/login.hpp"
#include "ssh/userauth/publickey_attempt.hpp"

namespace quorv::ssh::userauth {

inline constexpr std::string_view driver_log_target = "quorv_lib::ssh::client";

// The agent step's reason when the agent holds nothing.
inline constexpr std::string_view kAgentHoldsNoIdentities = "the ssh agent answered but holds no identities";

// Opens the agent for the driver's agent step (SSH_AUTH_SOCK); the reason when there is none.
using AgentOpener = std::function<Result<std::unique_ptr<AgentLink>>()>;

boost::asio::awaitable<Result<client::AuthOutcome>> authenticate_session(client::SessionCore& core,
                                                                         const LoginContext& context,
                                                                         AgentOpener open_agent);

// The agent step: each identity of the agent in turn. True when one was accepted, false when none
// was, or the reason the agent could not be used.
using AgentAnswer = std::variant<bool, std::string>;
boost::asio::awaitable<AgentAnswer> try_agent_identities(client::SessionCore& core, AgentLink& agent,
                                                         std::string user);

}  // namespace quorv::ssh::userauth
