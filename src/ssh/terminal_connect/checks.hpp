// The connect-time checks of the SSH commands: what a connect request's loose fields (a method word,
// a password, a key, password-manager references, jump hosts, a proxy) must satisfy before anything
// goes over the network, and the typed logins and jump hosts made from them. Every failure is the
// sentence the command is rejected with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sessions/records.hpp"
#include "ssh/client/login.hpp"
#include "ssh/flow/session_key.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::terminal_connect {

inline constexpr std::string_view kPasswordRequired = "Password required for password auth";
inline constexpr std::string_view kJumpKeyUnresolved = "Jump host key could not be resolved";

// The login for the method `word` ("agent", "key", "password"; compared byte for byte). An agent
// login drops the password and the key; a key login needs a key and drops the password; a password
// login needs a password (an empty one counts) and drops the key.
Result<ssh::client::SshLogin> build_login(std::string_view word, std::optional<std::string> password,
                                          ssh::client::KeySource key_source,
                                          std::optional<std::string> key_passphrase, bool try_agent_keys);

// The password-manager slots a request names, in order: "password" or "passphrase" of its own login,
// "jump:{i}:password" / "jump:{i}:passphrase" for each hop (i counts every hop), then "proxy" when
// there are no jump hosts and the proxy has a reference. Empty: no password-manager step at all.
std::vector<std::string> wanted_secret_slots(
    std::string_view word, bool password_ref, bool passphrase_ref,
    const std::optional<std::vector<sessions::JumpHostConnectParams>>& jump_hosts,
    const std::optional<sessions::ProxyConfig>& proxy);

// Passes when the request goes exactly where the saved session does: an SSH session, the same host,
// port and user (byte for byte), hops with the same host, port and user at each position, and the
// same proxy (type, host, port, user; an absent user equals an empty one).
Status check_ssh_connection_matches_session(
    const sessions::SessionConfig& session, std::string_view host, std::uint16_t port, std::string_view user,
    const std::optional<std::vector<sessions::JumpHostConnectParams>>& jump_hosts,
    const std::optional<sessions::ProxyConfig>& proxy);

// The saved session's reference in `slot`.
Result<sessions::SecretRef> session_ref_for_slot(const sessions::SessionConfig& session,
                                                 std::string_view slot);

// The options of `options` that wait for an approval and are therefore not applied: each
// weakening not accepted ("Keyword value") and each command that would run, as the options report
// lists them. Reads the configuration the options name; may run approved Match exec commands.
std::vector<std::string> held_back_options(const ssh::sshconf::SessionOptionsInput& options,
                                           std::string_view host, std::uint16_t port, std::string_view user);

// The refusal of a connection without a saved session whose options hold back `held_back`.
std::string held_back_refusal(const std::vector<std::string>& held_back);

// The connection's form of one host's resolved options, shared read-only by the connection and its
// channels.
std::shared_ptr<const ssh::sshconf::SessionOptions> finish_host_settings(
    ssh::sshconf::SessionOptions options);

// One requested jump host ready for connecting. `key`: the hop's key as loaded for it (none: it
// could not be resolved); the hop's own non-empty passphrase wins over the one stored with the key.
// `options`: the hop's own SSH options (`jump_host_inputs`; null: none), resolved as a jump host's.
Result<ssh::client::HopTarget> build_jump_hop(const sessions::JumpHostConnectParams& hop,
                                              std::optional<ssh::flow::KeyMaterial> key,
                                              const ssh::sshconf::SessionOptionsInput* options);

}  // namespace quorv::ssh::terminal_connect
