// The SSH agent as the login uses it: its identities, a publickey request that the agent signs,
// and handing a key to it after a key login. One link per login run, closed when the run ends.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ssh/sshconf/auth_options.hpp"
#include "ssh/userauth/requests.hpp"

namespace quorv::ssh::userauth {

struct AgentEntry {
    std::vector<std::uint8_t> blob;  // the key or certificate the agent holds, wire encoded
    std::string comment;
};

class AgentLink {
  public:
    virtual ~AgentLink() = default;
    // The agent's identities in its own order, or the agent's error.
    virtual Result<std::vector<AgentEntry>> identities() = 0;
    // One publickey request for `entry` signed by the agent; libssh picks the signature algorithm
    // from `algorithms`. An error reply carries the agent's or the library's text.
    virtual boost::asio::awaitable<Reply> publickey(client::SessionCore& core, std::string user,
                                                    const AgentEntry& entry, std::string algorithms) = 0;
    // Adds a private key (with a lifetime and the confirm constraint when given); the agent's
    // refusal or the I/O error otherwise.
    virtual Status add_key(ssh_key private_key, std::optional<std::uint32_t> lifetime_seconds,
                           bool confirm) = 0;
};

// Connects to the agent the setting names (SSH_AUTH_SOCK for the default); the reason when
// there is none or it cannot be reached.
Result<std::unique_ptr<AgentLink>> open_agent(const sshconf::IdentityAgent& which);

}  // namespace quorv::ssh::userauth
