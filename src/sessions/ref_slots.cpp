#include "sessions/ref_slots.hpp"

#include <variant>

#include "sessions/route_context.hpp"

namespace quorv::sessions {

namespace {

template <class Session, class Out>
void collect_slots(Session& session, Out& out) {
    const auto own = [&out](auto& method, std::string prefix) {
        if (auto* p = std::get_if<auth::Password>(&method.as_variant()); p && p->password_ref)
            out.push_back({prefix + "password", &*p->password_ref});
        else if (auto* k = std::get_if<auth::Key>(&method.as_variant()); k && k->passphrase_ref)
            out.push_back({prefix + "passphrase", &*k->passphrase_ref});
    };
    own(session.auth_method, std::string());
    if (session.jump_chain)
        for (std::size_t i = 0; i < session.jump_chain->size(); ++i)
            own((*session.jump_chain)[i].auth_method, "jump:" + std::to_string(i) + ":");
    if (session.proxy && session.proxy->password_ref) out.push_back({"proxy", &*session.proxy->password_ref});
}

bool has_jumps(const SessionConfig& s) {
    return s.jump_chain && !s.jump_chain->empty();
}

}  // namespace

std::vector<MutableRefSlot> secret_ref_slots(SessionConfig& session) {
    std::vector<MutableRefSlot> out;
    collect_slots(session, out);
    return out;
}

std::vector<ConstRefSlot> secret_ref_slots(const SessionConfig& session) {
    std::vector<ConstRefSlot> out;
    collect_slots(session, out);
    return out;
}

const SecretRef* find_ref_slot(const SessionConfig& session, std::string_view slot) {
    for (const ConstRefSlot& s : secret_ref_slots(session))
        if (s.name == slot) return s.ref;
    return nullptr;
}

SecretRef* find_ref_slot(SessionConfig& session, std::string_view slot) {
    for (const MutableRefSlot& s : secret_ref_slots(session))
        if (s.name == slot) return s.ref;
    return nullptr;
}

std::vector<std::string> active_ref_slots(const SessionConfig& session) {
    std::vector<std::string> names;
    for (ConstRefSlot& s : secret_ref_slots(session))
        if (!(s.name == "proxy" && has_jumps(session))) names.push_back(std::move(s.name));
    return names;
}

std::string ref_approval_text(std::string_view slot, const SecretRef& ref) {
    std::string text(slot);
    text += '\t';
    text += ref.provider;
    text += '\t';
    text += ref.entry_id;
    return text;
}

std::optional<std::string> session_context_with_via(const SessionConfig& session, const SessionConfig* via) {
    if (session.kind == SessionKind::vnc && session.via_session_id && !session.via_session_id->empty()) {
        if (via == nullptr || via->id != *session.via_session_id) return std::nullopt;
        return session_route_context(session) + "\tvia\t" + session_route_context(*via);
    }
    return session_route_context(session);
}

}  // namespace quorv::sessions
