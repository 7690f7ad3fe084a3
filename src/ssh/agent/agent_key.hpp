// A private key in the form the SSH agent protocol adds it: the key type name and the key's
// private fields (what follows the message type of an add request, before the comment).
#pragma once

#include <libssh/libssh.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::ssh::agent {

// The buffer is overwritten with zeros when it goes.
class AgentKeyBytes {
  public:
    AgentKeyBytes() = default;
    explicit AgentKeyBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    AgentKeyBytes(AgentKeyBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    AgentKeyBytes& operator=(AgentKeyBytes&& other) noexcept;
    AgentKeyBytes(const AgentKeyBytes&) = delete;
    AgentKeyBytes& operator=(const AgentKeyBytes&) = delete;
    ~AgentKeyBytes();

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// The agent's form of a loaded private key (Ed25519, ECDSA, RSA). libssh 0.10 cannot export an
// RSA key it read from an OpenSSH-format file; `unencrypted_text`, the key's text when it is an
// unencrypted OpenSSH-format key, is read directly then. Errors are lower-case phrases for the
// log line of a refused add.
Result<AgentKeyBytes> agent_private_key(ssh_key key,
                                        std::optional<std::string_view> unencrypted_text = std::nullopt);

// The first key of an unencrypted OpenSSH-format private key text, in the agent's form.
Result<AgentKeyBytes> agent_key_from_openssh_text(std::string_view text);

}  // namespace quorv::ssh::agent
