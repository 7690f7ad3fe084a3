// Which references and SSH options of a saved session the current user approved for its current
// connection details, and the reconciliation of the user's approvals when a session is saved.
// Everything here runs inside the caller's hold of the vault manager's lock.
#pragma once

#include "sessions/approvals.hpp"
#include "sessions/records.hpp"
#include "vault/manager.hpp"

namespace quorv::sessions {

// Sets `trusted` on each reference whose approval by the current user verifies for the session's
// approval context, clears `confirm`, and fills the SSH options' "my_" lists with the user's own
// verified texts. Without an unlocked identity, or for a vnc session whose via session is missing
// (`via` null or another session), nothing is trusted and the lists are empty. Stored approvals
// are not changed. `via`: for a vnc session, the saved session it goes through.
void evaluate_session_trust(const vault::VaultManager& manager, SessionConfig& session,
                            const SessionConfig* via);

// Makes the user's approvals of `session` again for its new details, just before it is written:
// a reference confirmed in this save, or unchanged in slot, provider and entry id and trusted in
// `stored` (evaluated), is signed for the new context; the user's other approvals of references
// are dropped; the SSH options' "my_" lists replace the user's own option approvals. Other users'
// approvals are never touched. Without a signer or an approval context nothing is signed. The
// flags and "my_" lists are cleared in every case.
void apply_session_approvals(const ApprovalSigner* signer, SessionConfig& session,
                             const SessionConfig* stored, const SessionConfig* via);

// The same with the approval key of the unlocked identity, wiped afterwards.
void sign_session_approvals(const vault::VaultManager& manager, SessionConfig& session,
                            const SessionConfig* stored, const SessionConfig* via);

}  // namespace quorv::sessions
