// The approvals of a session's OpenSSH options: the stored lists hold signed approvals of every
// user; the two "my_" lists carry the current user's own plain texts to and from the front end.
#pragma once

#include <string_view>

#include "sessions/approvals.hpp"
#include "sessions/records.hpp"

namespace quorv::sessions {

// When a session is read for the user: the "my_" lists become the texts of the user's own
// approvals that verify for `context` (empty lists without a signer). The stored lists stay.
void derive_own_approvals(SshOptions& options, const ApprovalSigner* signer, std::string_view context);

// When a session is created or updated: each present "my_" list replaces the user's own signed
// approvals in its stored list (other users' entries are kept) and is then dropped. Without a
// signer the "my_" lists are dropped and the stored lists stay as they are.
void sign_own_approvals(SshOptions& options, const ApprovalSigner* signer, std::string_view context);

}  // namespace quorv::sessions
