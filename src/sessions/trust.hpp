// The two points where the approvals of password-manager references and SSH options meet the session
// commands: signing what the user just entered before a record is stored, and setting the current
// user's trust flags on a copy before it is answered. Until the approval feature is built, signing
// only drops the front end's one-shot `confirm` marks and annotating reports nothing as trusted.
#pragma once

#include "sessions/records.hpp"
#include "vault/manager.hpp"

namespace quorv::sessions {

// `stored`: the record as it was before an update (with its flags set), or null for a new record.
void sign_session_approvals(vault::VaultManager& manager, SessionConfig& session,
                            const SessionConfig* stored);

// `via`: for a vnc session, the saved session it connects through, when it could be read.
void annotate_session_trust(vault::VaultManager& manager, SessionConfig& session, const SessionConfig* via);

}  // namespace quorv::sessions
