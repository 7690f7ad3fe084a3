// The references of a saved session that still wait for the current user's approval, described
// with what the user needs to judge them (where the session goes, and through which SSH session),
// and the refusal a connection answers with while any of them is used.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sessions/records.hpp"

namespace quorv::sessions {

inline constexpr std::string_view kUntrustedRefsPrefix = "PWMANAGER_UNTRUSTED:";

// One reference slot as requests and answers name it.
struct RefSlot {
    std::string slot;
    std::string provider;
    std::string entry_id;
};
BOOST_DESCRIBE_STRUCT(RefSlot, (), (slot, provider, entry_id))

// Where a session goes, as the approval question shows it.
struct RouteSummary {
    std::string session_id;
    std::string session_name;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::vector<std::string> jumps;
    std::optional<std::string> proxy;
    std::vector<std::string> route_lines;
};
BOOST_DESCRIBE_STRUCT(RouteSummary, (),
                      (session_id, session_name, host, port, username, jumps, proxy, route_lines))

// The question: the session's route, the approval context an answer must send back unchanged, the
// route of the session it goes through, and the unapproved slots in slot order.
struct UntrustedRefs {
    std::string session_id;
    std::string session_name;
    std::string context;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::vector<std::string> jumps;
    std::optional<std::string> proxy;
    std::vector<std::string> route_lines;
    std::optional<RouteSummary> via;
    std::vector<RefSlot> refs;
};
BOOST_DESCRIBE_STRUCT(UntrustedRefs, (),
                      (session_id, session_name, context, host, port, username, jumps, proxy, route_lines,
                       via, refs))

boost::json::value ref_slot_json(const RefSlot& slot);
boost::json::value untrusted_refs_json(const UntrustedRefs& refs);

// Jump lines, proxy line and route lines of a session.
RouteSummary summarize_session_route(const SessionConfig& session);

// The slots among `names` whose reference is not `trusted` (an earlier trust evaluation set the
// flags), with the route; none when every named slot is trusted or holds no reference. Fails when
// the session goes through an SSH session that no longer exists. `via`: the session it goes
// through, when it could be read.
Result<std::optional<UntrustedRefs>> untrusted_secret_refs(const SessionConfig& session,
                                                           const SessionConfig* via,
                                                           const std::vector<std::string>& names);

// Passes when nothing among `names` waits for approval; otherwise fails with
// "PWMANAGER_UNTRUSTED:" and the compact JSON of the question, or with the message above.
Status require_trusted_refs(const SessionConfig& session, const SessionConfig* via,
                            const std::vector<std::string>& names);

}  // namespace quorv::sessions
