// What a route checks before it may use a saved session's credentials: the SSH options as the
// current user approved them, and the refusal of references that are not approved for the
// session's current route, with the question the front end shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sessions/records.hpp"
#include "sessions/ref_slots.hpp"
#include "sessions/untrusted_refs.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::sessions {

// The options of a connection of a saved session: its lines and imported files with only the
// current user's own verified approvals (the "my_" lists, empty when absent), whatever the stored
// lists or a request hold; `lines_checked` is set.
ssh::sshconf::SessionOptionsInput effective_connect_options(const SshOptions& options);

// Options sent for a connection that has no saved session: the lines and imported files, with no
// approval at all (whatever the request's lists hold) and `lines_checked` set, so an option that
// needs an approval is held back.
ssh::sshconf::SessionOptionsInput ssh_options_input(const SshOptions& options);

// Passes when every named slot's reference is trusted; otherwise fails with
// "PWMANAGER_UNTRUSTED:" followed by the compact JSON of the approval question. For sessions that
// go through no other session (the SSH paths).
Status check_untrusted_refs(const SessionConfig& session, const std::vector<std::string>& slots);

}  // namespace quorv::sessions
