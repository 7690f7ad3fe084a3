// The saved secrets a route's connection logs in with when a session names password-manager
// entries: the references of the slots a connection uses, and the fetched secrets put in their
// place.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "sessions/records.hpp"

namespace quorv::sessions {

// One slot whose secret comes from the password manager.
struct SlotRef {
    std::string slot;
    SecretRef ref;
};

// The references of the slots a connection of `session` uses, in slot order.
std::vector<SlotRef> used_slot_refs(const SessionConfig& session);

// Puts `secret` into the plain field beside the reference of `slot` and drops the reference.
// Fails when the session holds no reference in that slot.
Status fill_slot_secret(SessionConfig& session, const std::string& slot, std::string secret);

}  // namespace quorv::sessions
