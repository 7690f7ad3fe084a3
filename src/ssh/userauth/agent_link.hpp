// The SSH agent as the login uses it: its identities, a publickey request that the agent signs,
// and handing a key to it after a key login. One link per login run, closed when the run ends.
// Every call that talks to the agent runs on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ssh/agent/agent_client.hpp"
#include "ssh/sshconf/auth_options.hpp"
#include "ssh/userauth/requests.hpp"

namespace quorv::ssh::userauth {

struct AgentEntry {
    std::vector<std::uint8_t> blob;  // the key or certificate the agent holds, wire encoded
    std::string comment;
};

class AgentLink {
  public:
    explicit AgentLink(std::shared_ptr<agent::AgentClient> client) : client_(std::move(client)) {}

    const std::shared_ptr<agent::AgentClient>& client() const { return client_; }

    // The agent's identities in its own order, or the agent's error.
    boost::asio::awaitable<Result<std::vector<AgentEntry>>> identities();
    // One publickey request for `entry` signed by the agent; libssh picks the signature algorithm
    // from `algorithms`. An error reply carries the agent's or the library's text.
    boost::asio::awaitable<Reply> publickey(client::SessionCore& core, std::string user, AgentEntry entry,
                                            std::string algorithms);
    // Hands a private key to the agent with the given constraints; the outcome is logged.
    // `unencrypted_text` is the key's text when it needs no passphrase (some keys are taken from
    // it).
    boost::asio::awaitable<bool> add_key(ssh_key private_key, std::optional<std::string> unencrypted_text,
                                         std::optional<std::uint32_t> lifetime_seconds, bool confirm);

  private:
    std::shared_ptr<agent::AgentClient> client_;
};

// Connects to the agent the setting names (SSH_AUTH_SOCK for the default); the reason when
// there is none or it cannot be reached.
Result<std::unique_ptr<AgentLink>> open_agent(const sshconf::IdentityAgent& which);

}  // namespace quorv::ssh::userauth
