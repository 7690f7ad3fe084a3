// What a route checks before it may use a saved session's credentials: the SSH options as the
// current user approved them, the names of the session's password-manager reference slots, and the
// refusal of references that are not approved for the session's current route. Until approvals can
// be given, no reference is approved, so every reference is refused with the request the front end
// shows as an approval question.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sessions/records.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::sessions {

inline constexpr std::string_view kUntrustedRefsPrefix = "PWMANAGER_UNTRUSTED:";

// The options of a connection of a saved session: its lines and imported files with only the
// current user's own verified approvals (the "my_" lists, empty when absent), whatever the stored
// lists or a request hold; `lines_checked` is set.
ssh::sshconf::SessionOptionsInput effective_connect_options(const SshOptions& options);

// Options typed for a connection that has no saved session: taken as they are, the approval lists
// as plain texts, `lines_checked` clear.
ssh::sshconf::SessionOptionsInput ssh_options_input(const SshOptions& options);

// The session's reference slots in order: "password" or "passphrase" of its own login, then
// "jump:{index}:password" / "jump:{index}:passphrase" for each jump host, then "proxy"; "proxy" is
// left out when the session has jump hosts.
std::vector<std::string> ref_slot_names(const SessionConfig& session);

// The reference held in `slot`, or null.
const SecretRef* find_ref_slot(const SessionConfig& session, std::string_view slot);

// Passes when every named slot's reference is trusted; otherwise fails with
// "PWMANAGER_UNTRUSTED:" followed by the compact JSON of the approval request (session, route,
// and the unapproved slots in slot order).
Status check_untrusted_refs(const SessionConfig& session, const std::vector<std::string>& slots);

// The approval request's JSON for the unapproved slots among `slots`; none when all are trusted.
std::optional<std::string> untrusted_refs_request(const SessionConfig& session,
                                                  const std::vector<std::string>& slots);

}  // namespace quorv::sessions
