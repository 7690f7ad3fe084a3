// Publickey logins whose signatures libssh cannot make itself: one identity offered through the
// in-process agent, and the agent step of the login driver (every identity of the user's agent
// in the agent's order). Both run on the session's strand during the login; the libssh call that
// talks to the in-process agent runs on the blocking pool while the session's packet pump stands
// still (libssh waits for the agent's answer with an unbounded poll).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <variant>

#include "ssh/agent/agent_client.hpp"
#include "ssh/base/external_signer.hpp"

namespace quorv::ssh::client {
class SessionCore;
}

namespace quorv::ssh::agent {

// One publickey attempt with `signer`'s key: libssh asks the server whether it takes the key and
// then has the in-process agent sign. Answers libssh's code: SSH_AUTH_SUCCESS, SSH_AUTH_PARTIAL,
// SSH_AUTH_DENIED (refused, or the signer failed: see `signer_error`), or SSH_AUTH_ERROR (the
// connection ended or libssh failed). On the session's strand.
struct AttemptResult {
    int code = 0;
    std::string signer_error;  // the signer's sentence when it could not sign
};
boost::asio::awaitable<AttemptResult> agent_publickey_attempt(client::SessionCore& core, std::string user,
                                                              ExternalSigner& signer);
// The same, answering only the code.
boost::asio::awaitable<int> agent_publickey_code(client::SessionCore& core, std::string user,
                                                 ExternalSigner& signer);

// A key of the user's agent, signing through that agent.
class AgentKeySigner : public ExternalSigner {
  public:
    AgentKeySigner(std::shared_ptr<AgentClient> agent, AgentIdentity identity)
        : agent_(std::move(agent)), identity_(std::move(identity)) {}
    std::vector<std::uint8_t> key_blob() const override { return identity_.key_blob; }
    std::string comment() const override { return identity_.comment; }
    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> data, std::uint32_t flags) override;

  private:
    std::shared_ptr<AgentClient> agent_;
    AgentIdentity identity_;
};

// The agent step of the login driver: the identities of `agent` tried one after the other.
struct AgentAccepted {};
struct AgentNoneAccepted {
    int last_code = 0;  // SSH_AUTH_DENIED or SSH_AUTH_PARTIAL of the last identity
};
struct AgentUnusable {
    std::string reason;
};
struct AgentLost {};  // the connection ended
using AgentStepResult = std::variant<AgentAccepted, AgentNoneAccepted, AgentUnusable, AgentLost>;

boost::asio::awaitable<AgentStepResult> try_agent_identities(client::SessionCore& core, std::string user,
                                                             std::shared_ptr<AgentClient> agent);

}  // namespace quorv::ssh::agent
