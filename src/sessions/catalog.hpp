// The saved-session catalogue: listing every readable session once, reading one, creating,
// replacing, deleting and moving sessions into folders. Each operation runs on a vault manager whose
// lock the caller holds for the whole call; a locked manager is answered with the texts below.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sessions/records.hpp"
#include "vault/manager.hpp"

namespace quorv::sessions {

inline constexpr std::string_view kVaultLocked = "Vault is locked";
inline constexpr std::string_view kVaultLockedCreate = "Vault is locked. Set a master password first.";

// What the front end enters for a new session (the arguments of session_create).
struct NewSession {
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    AuthMethod auth_method;
    std::optional<std::string> folder_id;
    std::vector<std::string> tags;
    std::optional<std::string> vault_id;
    std::optional<std::vector<JumpHostConfig>> jump_chain;
    std::optional<ProxyConfig> proxy;
    std::optional<std::string> shell;
    std::optional<SessionKind> kind;
    std::optional<std::string> domain;
    std::optional<std::string> detected_os;
    std::optional<std::string> share_path;
    std::optional<std::string> via_session_id;
    std::optional<bool> try_agent_keys;
    std::optional<SshOptions> ssh_options;
    std::optional<std::string> wsl_distro;
    std::optional<RemoteAppProgram> remote_app;
};

// The record a new session gets from what was entered (blank domain and share path dropped,
// "windows" for an rdp session without a detected system, a RemoteApp program only for rdp and
// when one is named, ...). `vault_id` is left absent.
SessionConfig build_session(const NewSession& entered, std::string id);

// Keeps the first session of each id, in order, and logs the dropped copies.
std::vector<SessionConfig> dedupe_sessions(std::vector<SessionConfig> sessions);

// Every readable session: `__sessions__` first, then each user vault's (with that vault's id as
// `vault_id`), each id once. Empty when locked; unreadable records and vaults are left out.
boost::asio::awaitable<std::vector<SessionConfig>> list_sessions(vault::VaultManager& manager);

// Reads the session record `id` from `vault_id`: "Session not found: {}", "Invalid UTF-8: {}" or
// "Invalid session data: {}" when it cannot be read.
boost::asio::awaitable<Result<SessionConfig>> read_session(vault::VaultManager& manager, std::string vault_id,
                                                           std::string id);

// The saved session a vnc session goes through (its non-empty `via_session_id`), or none: for other
// sessions, and when no vault holds it or it cannot be read.
boost::asio::awaitable<std::optional<SessionConfig>> read_via_session(vault::VaultManager& manager,
                                                                      const SessionConfig& session);

// Reads the via session and evaluates the session's trust with it; answers the via session.
boost::asio::awaitable<std::optional<SessionConfig>> resolve_session_trust(vault::VaultManager& manager,
                                                                           SessionConfig& session);

// Replaces the stored record of `session` in `vault_id` by its stored JSON form.
boost::asio::awaitable<Status> rewrite_session(vault::VaultManager& manager, std::string vault_id,
                                               const SessionConfig& session);

boost::asio::awaitable<Result<SessionConfig>> get_session(vault::VaultManager& manager, std::string id);
boost::asio::awaitable<Result<SessionConfig>> create_session(vault::VaultManager& manager,
                                                             NewSession entered);
// Rewrites the record in the vault that holds it; the record never changes vault.
boost::asio::awaitable<Result<SessionConfig>> update_session(vault::VaultManager& manager,
                                                             SessionConfig session);
// An id that no vault holds is not an error.
boost::asio::awaitable<Status> delete_session(vault::VaultManager& manager, std::string id);
// Sets the stored `folder_id` of each session (null for the top level); answers how many changed.
// Stops at the first failure; sessions before it stay moved.
boost::asio::awaitable<Result<std::uint32_t>> move_sessions(vault::VaultManager& manager,
                                                            std::vector<std::string> ids,
                                                            std::optional<std::string> folder_id);

}  // namespace quorv::sessions
