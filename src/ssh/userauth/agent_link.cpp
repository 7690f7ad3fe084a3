#include "ssh/userauth/agent_link.hpp"

#include <cstdlib>

namespace quorv::ssh::userauth {

Result<std::unique_ptr<AgentLink>> open_agent(const sshconf::IdentityAgent& which) {
    if (std::holds_alternative<sshconf::NoAgent>(which)) return make_error("IdentityAgent is none");
    return make_error("the SSH agent is not available in this build yet");
}

}  // namespace quorv::ssh::userauth
