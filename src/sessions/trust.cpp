#include "sessions/trust.hpp"

#include "sessions/route_context.hpp"
#include "sessions/ssh_approvals.hpp"

namespace quorv::sessions {

void sign_session_approvals(vault::VaultManager& manager, SessionConfig& session, const SessionConfig*) {
    for_each_secret_ref(session, [](SecretRef& ref) { ref.confirm = false; });
    if (!session.ssh_options) return;
    const std::optional<ApprovalSigner> signer = approval_signer(manager);
    sign_own_approvals(*session.ssh_options, signer ? &*signer : nullptr, session_route_context(session));
}

void annotate_session_trust(vault::VaultManager& manager, SessionConfig& session, const SessionConfig*) {
    for_each_secret_ref(session, [](SecretRef& ref) { ref.trusted = false; });
    if (!session.ssh_options) return;
    const std::optional<ApprovalSigner> signer = approval_signer(manager);
    derive_own_approvals(*session.ssh_options, signer ? &*signer : nullptr, session_route_context(session));
}

}  // namespace quorv::sessions
