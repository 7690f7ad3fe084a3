// AddKeysToAgent: after a login with a key file or the session's own key, the unlocked key may be
// handed to the agent. Whatever happens here, the login stays successful.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>

#include "ssh/sshconf/auth_options.hpp"
#include "ssh/userauth/agent_link.hpp"
#include "ssh/userauth/questions.hpp"

namespace quorv::ssh::userauth {

struct AddKeyRequest {
    sshconf::AddKeysToAgent mode = sshconf::AddKeysToAgent::no;
    std::optional<std::uint32_t> lifetime_seconds;
    AgentLink* agent = nullptr;  // none: nothing is added
    QuestionPlace questions;     // for the mode "ask"
};

// Adds `key` (dropped afterwards) when the mode and the agent allow; the agent's answer is logged.
// `unencrypted_text`: the key's text when it needed no passphrase.
boost::asio::awaitable<void> add_key_to_agent(AddKeyRequest request, Key key,
                                              std::optional<std::string> unencrypted_text);

}  // namespace quorv::ssh::userauth
