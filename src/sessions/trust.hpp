// The two points where the approvals of SSH options meet the session commands: signing what the
// user just approved before a record is stored, and giving the current user's own verified
// approvals on a copy before it is answered. Approvals of password-manager references are not
// signed yet: signing only drops the front end's one-shot `confirm` marks and annotating reports
// no reference as trusted.
#pragma once

#include "sessions/records.hpp"
#include "vault/manager.hpp"

namespace quorv::sessions {

// `stored`: the record as it was before an update (with its flags set), or null for a new record.
// Callers hold the vault manager's lock.
void sign_session_approvals(vault::VaultManager& manager, SessionConfig& session,
                            const SessionConfig* stored);

// `via`: for a vnc session, the saved session it connects through, when it could be read.
void annotate_session_trust(vault::VaultManager& manager, SessionConfig& session, const SessionConfig* via);

}  // namespace quorv::sessions
