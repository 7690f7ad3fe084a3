#include "sessions/trust.hpp"

#include <algorithm>

#include "sessions/ref_slots.hpp"
#include "sessions/route_context.hpp"
#include "sessions/ssh_approvals.hpp"

namespace quorv::sessions {

namespace {

struct EarlierApproval {
    std::string slot;
    std::string provider;
    std::string entry_id;
};

std::vector<EarlierApproval> earlier_approvals(const SessionConfig* stored) {
    std::vector<EarlierApproval> out;
    if (stored == nullptr) return out;
    for (const ConstRefSlot& s : secret_ref_slots(*stored))
        if (s.ref->trusted) out.push_back({s.name, s.ref->provider, s.ref->entry_id});
    return out;
}

bool approved_before(const std::vector<EarlierApproval>& earlier, const MutableRefSlot& slot) {
    return std::any_of(earlier.begin(), earlier.end(), [&](const EarlierApproval& e) {
        return e.slot == slot.name && e.provider == slot.ref->provider && e.entry_id == slot.ref->entry_id;
    });
}

}  // namespace

void evaluate_session_trust(const vault::VaultManager& manager, SessionConfig& session,
                            const SessionConfig* via) {
    const std::optional<ApprovalSigner> signer = approval_signer(manager);
    const std::string route = session_route_context(session);
    const std::optional<std::string> context = session_context_with_via(session, via);
    if (session.ssh_options) derive_own_approvals(*session.ssh_options, signer ? &*signer : nullptr, route);
    for (MutableRefSlot& slot : secret_ref_slots(session)) {
        slot.ref->confirm = false;
        slot.ref->trusted = false;
        if (!signer || !context) continue;
        const std::vector<std::string> texts = verified_texts(
            slot.ref->approvals, signer->user_id, signer->key, ApprovalKind::secret_ref, *context);
        slot.ref->trusted =
            std::find(texts.begin(), texts.end(), ref_approval_text(slot.name, *slot.ref)) != texts.end();
    }
}

void apply_session_approvals(const ApprovalSigner* signer, SessionConfig& session,
                             const SessionConfig* stored, const SessionConfig* via) {
    const std::string route = session_route_context(session);
    const std::optional<std::string> context = session_context_with_via(session, via);
    if (session.ssh_options) sign_own_approvals(*session.ssh_options, signer, route);
    const std::vector<EarlierApproval> earlier = earlier_approvals(stored);
    const bool sign = signer != nullptr && context.has_value();
    for (MutableRefSlot& slot : secret_ref_slots(session)) {
        if (sign) {
            std::vector<std::string> texts;
            if (slot.ref->confirm || approved_before(earlier, slot))
                texts.push_back(ref_approval_text(slot.name, *slot.ref));
            slot.ref->approvals = sign_approval_list(slot.ref->approvals, texts, signer->key, signer->user_id,
                                                     ApprovalKind::secret_ref, *context);
        }
        slot.ref->trusted = false;
        slot.ref->confirm = false;
    }
}

void sign_session_approvals(const vault::VaultManager& manager, SessionConfig& session,
                            const SessionConfig* stored, const SessionConfig* via) {
    const std::optional<ApprovalSigner> signer = approval_signer(manager);
    apply_session_approvals(signer ? &*signer : nullptr, session, stored, via);
}

}  // namespace quorv::sessions
