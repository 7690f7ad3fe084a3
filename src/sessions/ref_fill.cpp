#include "sessions/ref_fill.hpp"

#include <variant>

#include "sessions/ref_slots.hpp"

namespace quorv::sessions {

namespace {

// The login method the slot's prefix names: the session's own, or jump host number N's.
AuthMethod* method_of(SessionConfig& session, std::string_view slot, std::string_view& rest) {
    constexpr std::string_view kJump = "jump:";
    if (!slot.starts_with(kJump)) {
        rest = slot;
        return &session.auth_method;
    }
    slot.remove_prefix(kJump.size());
    const auto colon = slot.find(':');
    if (colon == std::string_view::npos || !session.jump_chain) return nullptr;
    std::size_t index = 0;
    for (char c : slot.substr(0, colon)) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
        if (index >= session.jump_chain->size()) return nullptr;
    }
    if (colon == 0) return nullptr;
    rest = slot.substr(colon + 1);
    return &(*session.jump_chain)[index].auth_method;
}

}  // namespace

std::vector<SlotRef> used_slot_refs(const SessionConfig& session) {
    std::vector<SlotRef> out;
    for (std::string& name : active_ref_slots(session))
        if (const SecretRef* ref = find_ref_slot(session, name)) out.push_back({std::move(name), *ref});
    return out;
}

Status fill_slot_secret(SessionConfig& session, const std::string& slot, std::string secret) {
    const Error missing = make_error(Errc::unspecified, "No password manager entry in slot " + slot);
    if (slot == "proxy") {
        if (!session.proxy || !session.proxy->password_ref) return missing;
        session.proxy->password = std::move(secret);
        session.proxy->password_ref.reset();
        return ok_status();
    }
    std::string_view field;
    AuthMethod* method = method_of(session, slot, field);
    if (!method) return missing;
    if (auto* p = std::get_if<auth::Password>(&method->as_variant());
        p && p->password_ref && field == "password") {
        p->password = std::move(secret);
        p->password_ref.reset();
        return ok_status();
    }
    if (auto* k = std::get_if<auth::Key>(&method->as_variant());
        k && k->passphrase_ref && field == "passphrase") {
        k->passphrase = std::move(secret);
        k->passphrase_ref.reset();
        return ok_status();
    }
    return missing;
}

}  // namespace quorv::sessions
