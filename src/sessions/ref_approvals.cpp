#include "sessions/ref_approvals.hpp"

#include <algorithm>

#include "logging/log.hpp"
#include "sessions/catalog.hpp"
#include "sessions/lookup.hpp"
#include "sessions/ref_slots.hpp"
#include "sessions/trust.hpp"

namespace quorv::sessions {

namespace asio = boost::asio;

namespace {

Error changed() {
    return make_error(Errc::refused, std::string(kSessionChangedWhileAsked));
}

}  // namespace

Status approve_secret_refs(SessionConfig& session, const SessionConfig* via, std::string_view context,
                           const std::vector<RefSlot>& refs) {
    if (refs.empty()) return make_error(Errc::invalid_argument, std::string(kNothingToApprove));
    const std::optional<std::string> current = session_context_with_via(session, via);
    if (!current || *current != context) return changed();
    for (const RefSlot& entry : refs) {
        const SecretRef* ref = find_ref_slot(std::as_const(session), entry.slot);
        if (ref == nullptr || ref->provider != entry.provider || ref->entry_id != entry.entry_id)
            return changed();
    }
    for (MutableRefSlot& slot : secret_ref_slots(session)) {
        const bool named =
            std::any_of(refs.begin(), refs.end(), [&](const RefSlot& e) { return e.slot == slot.name; });
        if (named) slot.ref->confirm = true;
    }
    return ok_status();
}

asio::awaitable<Result<SessionConfig>> store_ref_approvals(vault::VaultManager& manager,
                                                           std::string session_id, std::string context,
                                                           std::vector<RefSlot> refs) {
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLocked));
    auto located = co_await locate_session(manager, session_id);
    if (!located) co_return make_error(Errc::not_found, "Session not found: " + session_id);
    QUORV_CO_TRY(SessionConfig session, co_await read_session(manager, *located, session_id));
    const std::optional<SessionConfig> via = co_await read_via_session(manager, session);
    const SessionConfig* via_ptr = via ? &*via : nullptr;
    evaluate_session_trust(manager, session, via_ptr);
    QUORV_CO_CHECK(approve_secret_refs(session, via_ptr, context, refs));
    const SessionConfig earlier = session;
    sign_session_approvals(manager, session, &earlier, via_ptr);

    QUORV_CO_CHECK(co_await rewrite_session(manager, *located, session));
    QLOG_INFO(kLogTarget, "Approved {} password manager entries for session {}", refs.size(), session.id);
    evaluate_session_trust(manager, session, via_ptr);
    co_return session;
}

}  // namespace quorv::sessions
