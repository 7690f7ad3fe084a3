// The agent's half of AddKeysToAgent: hand a key the login loaded itself to the user's agent,
// with the constraints the configuration asks for. Whatever happens, the login is not affected:
// the outcome is only logged. Blocking: run it on the blocking pool.
#pragma once

#include <libssh/libssh.h>

#include <optional>
#include <string_view>

#include "ssh/agent/agent_client.hpp"

namespace quorv::ssh::agent {

// True when the agent took the key. Logs "AddKeysToAgent: key added to the agent", or a warning
// "AddKeysToAgent: the agent refused the key: {}" with the reason.
bool add_loaded_key_to_agent(AgentClient& agent, ssh_key key,
                             std::optional<std::string_view> unencrypted_text,
                             const AddConstraints& constraints);

}  // namespace quorv::ssh::agent
