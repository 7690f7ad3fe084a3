/*
 * Encodes a loaded private key for the agent protocol and sends it with its constraints. If the
 * encoding fails the agent is never contacted, yet the same warning is logged with the encoder's
 * reason, so that text alone does not prove that the agent answered.
 */
#include "ssh/agent/agent_add.hpp"

#include "logging/log.hpp"
#include "ssh/agent/agent_key.hpp"

namespace quorv::ssh::agent {

namespace {
constexpr std::string_view kUserauthLog = "quorv_lib::ssh::userauth";
}

bool add_loaded_key_to_agent(AgentClient& agent, ssh_key key,
                             std::optional<std::string_view> unencrypted_text,
                             const AddConstraints& constraints) {
    auto encoded = agent_private_key(key, unencrypted_text);
    if (!encoded) {
        QLOG_WARN(kUserauthLog, "AddKeysToAgent: the agent refused the key: {}", encoded.message());
        return false;
    }
    auto added = agent.add_identity(encoded->bytes(), constraints);
    if (!added) {
        QLOG_WARN(kUserauthLog, "AddKeysToAgent: the agent refused the key: {}", added.message());
        return false;
    }
    QLOG_INFO(kUserauthLog, "AddKeysToAgent: key added to the agent");
    return true;
}

}  // namespace quorv::ssh::agent
