// Our own client of the SSH agent protocol, over the agent's Unix socket (SSH_AUTH_SOCK or the
// configuration's IdentityAgent): list identities, sign with one, add a private key (plain or
// with a lifetime and confirmation). Every call blocks until the agent answers or the time runs
// out: run them on the blocking pool, never on a runtime worker. Requests from several threads
// take turns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ssh/base/fd.hpp"

namespace quorv::ssh::agent {

// Message numbers of the SSH agent protocol that this client and the in-process agent speak.
inline constexpr std::uint8_t kAgentFailure = 5;
inline constexpr std::uint8_t kAgentSuccess = 6;
inline constexpr std::uint8_t kRequestIdentities = 11;
inline constexpr std::uint8_t kIdentitiesAnswer = 12;
inline constexpr std::uint8_t kSignRequest = 13;
inline constexpr std::uint8_t kSignResponse = 14;
inline constexpr std::uint8_t kAddIdentity = 17;
inline constexpr std::uint8_t kAddIdConstrained = 25;
inline constexpr std::uint8_t kConstrainLifetime = 1;
inline constexpr std::uint8_t kConstrainConfirm = 2;

// One key the agent holds: a public key or an OpenSSH certificate in the SSH wire encoding.
struct AgentIdentity {
    std::vector<std::uint8_t> key_blob;
    std::string comment;
};

// Constraints of a key added to the agent (AddKeysToAgent's lifetime and confirm).
struct AddConstraints {
    std::optional<std::uint32_t> lifetime_seconds;
    bool confirm = false;
};

// Which agent socket a login uses. `identity_agent` is the configuration's IdentityAgent value
// (tilde and environment already expanded by the configuration): "none" means no agent,
// "SSH_AUTH_SOCK" or absence means the environment's SSH_AUTH_SOCK, "$NAME" another variable,
// anything else a socket path. Nothing when no agent is configured. `getenv` looks up variables.
std::optional<std::string> agent_socket_path(
    const std::optional<std::string>& identity_agent,
    const std::function<std::optional<std::string>(const std::string&)>& getenv);

// The request that adds `private_key` (the key type name and its private fields in the agent
// protocol's encoding) with an empty comment: type 17 without constraints, 25 with them
// (lifetime first, then confirm). Length prefix included.
std::vector<std::uint8_t> add_identity_request(std::span<const std::uint8_t> private_key,
                                               const AddConstraints& constraints);

class AgentClient {
  public:
    // How long one request waits for the agent's answer; a signing request waits for as long as
    // the agent asks its user (a confirm constraint), so it has its own, longer limit.
    static constexpr std::chrono::milliseconds kRequestLimit{std::chrono::seconds(30)};
    static constexpr std::chrono::milliseconds kSignLimit{std::chrono::minutes(5)};

    // Connects to the agent listening on `socket_path`.
    static Result<AgentClient> connect(const std::string& socket_path);
    // Speaks over an already connected socket (tests, socket pairs).
    explicit AgentClient(UniqueFd fd) : fd_(std::move(fd)), turn_(std::make_unique<std::mutex>()) {}

    // The agent's identities in its own order.
    Result<std::vector<AgentIdentity>> request_identities();
    // The agent's signature (string algorithm, string signature ...) of `data` with the key of
    // `key_blob`; `flags` asks for an RSA hash (kAgentSignRsaSha256/512).
    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> key_blob,
                                           std::span<const std::uint8_t> data, std::uint32_t flags);
    // Adds a private key (see add_identity_request); success only on the agent's answer 6.
    Status add_identity(std::span<const std::uint8_t> private_key, const AddConstraints& constraints);

    // One request (length prefix included) and the agent's answer without its length prefix.
    Result<std::vector<std::uint8_t>> exchange(std::span<const std::uint8_t> request,
                                               std::chrono::milliseconds limit);

  private:
    Result<std::vector<std::uint8_t>> exchange_locked(std::span<const std::uint8_t> request,
                                                      std::chrono::milliseconds limit);

    UniqueFd fd_;
    std::unique_ptr<std::mutex> turn_;
};

}  // namespace quorv::ssh::agent
