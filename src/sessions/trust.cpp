#include "sessions/trust.hpp"

namespace quorv::sessions {

void sign_session_approvals(vault::VaultManager&, SessionConfig& session, const SessionConfig*) {
    for_each_secret_ref(session, [](SecretRef& ref) { ref.confirm = false; });
}

void annotate_session_trust(vault::VaultManager&, SessionConfig& session, const SessionConfig*) {
    for_each_secret_ref(session, [](SecretRef& ref) { ref.trusted = false; });
}

}  // namespace quorv::sessions
