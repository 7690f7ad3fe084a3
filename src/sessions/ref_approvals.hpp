// The user's approval of a saved session's password-manager references, bound to exactly the
// connection details the user was shown: checking the answer against the session as it stands now,
// and storing the approvals. Everything here runs inside the caller's hold of the vault lock.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sessions/records.hpp"
#include "sessions/untrusted_refs.hpp"
#include "vault/manager.hpp"

namespace quorv::sessions {

inline constexpr std::string_view kNothingToApprove = "Nothing to approve";
inline constexpr std::string_view kSessionChangedWhileAsked =
    "The session changed while you were asked. Connect again to see what it now wants.";

// Marks the named slots of `session` for a new approval (`confirm`), after checking that the
// session's approval context is still `context` and that each entry names a slot the session has
// with the same provider and entry id. Nothing is marked when any check fails.
Status approve_secret_refs(SessionConfig& session, const SessionConfig* via, std::string_view context,
                           const std::vector<RefSlot>& refs);

// Loads the session, checks and marks the approved references, signs the user's approvals and
// writes the session back to the vault that holds it; answers it with its trust evaluated again.
boost::asio::awaitable<Result<SessionConfig>> store_ref_approvals(vault::VaultManager& manager,
                                                                  std::string session_id, std::string context,
                                                                  std::vector<RefSlot> refs);

}  // namespace quorv::sessions
