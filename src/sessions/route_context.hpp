// The route context of a saved session: the SHA-256, in lowercase hexadecimal, of a canonical JSON
// text of the fields that decide where and how its connection goes. Approvals are bound to it, so
// changing any of those fields voids them.
#pragma once

#include <string>

#include "sessions/records.hpp"

namespace quorv::sessions {

// The canonical text: a compact JSON array of eleven values (id, host, port, username, kind, via
// session, shell, jump hops, proxy, imported options, option lines); object keys sorted by bytes.
std::string route_context_text(const SessionConfig& session);

// 64 lowercase hexadecimal characters.
std::string session_route_context(const SessionConfig& session);

}  // namespace quorv::sessions
