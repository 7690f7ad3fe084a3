// The password-manager reference slots of a saved session and the approval context its reference
// approvals are bound to. A session holds at most one reference per slot: "password" or
// "passphrase" of its own login, "jump:{index}:password" / "jump:{index}:passphrase" for jump host
// number index (every jump host takes a number), then "proxy".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/records.hpp"

namespace quorv::sessions {

template <class Ref>
struct RefSlotOf {
    std::string name;
    Ref* ref;
};
using MutableRefSlot = RefSlotOf<SecretRef>;
using ConstRefSlot = RefSlotOf<const SecretRef>;

// Every slot that names a reference, in slot order.
std::vector<MutableRefSlot> secret_ref_slots(SessionConfig& session);
std::vector<ConstRefSlot> secret_ref_slots(const SessionConfig& session);

// The reference of the first slot named exactly `slot`, or null.
const SecretRef* find_ref_slot(const SessionConfig& session, std::string_view slot);
SecretRef* find_ref_slot(SessionConfig& session, std::string_view slot);

// The slots a connection of the session uses: all of them, except "proxy" when the session has
// jump hosts (the proxy is then not used).
std::vector<std::string> active_ref_slots(const SessionConfig& session);

// The text an approval of a reference stands for: slot, provider and entry id joined by TABs.
std::string ref_approval_text(std::string_view slot, const SecretRef& ref);

// The text reference approvals are bound to: the session's route context; for a vnc session that
// goes through another session, that context, "\tvia\t" and the via session's route context, or
// none when `via` is missing or is another session.
std::optional<std::string> session_context_with_via(const SessionConfig& session, const SessionConfig* via);

}  // namespace quorv::sessions
