// After a connection drops: the Server Auto-Reconnect cookie a session keeps, what a logon notice
// from the server means, and the gate that decides whether the session connects again. Automatic
// reconnection needs a configured maximum of attempts, a cookie from the server and attempts left;
// sessions are started without a maximum, so the gate declines and the session ends with its failure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quorv::rdp {

struct ArcCookie {
    std::uint32_t logon_id = 0;
    std::array<std::uint8_t, 16> random{};  // never logged
};

// What the server's Save Session Info says, by its information type.
enum class SessionNotice : std::uint8_t {
    LoggedIn,      // a logon notice (plain, long or notify form)
    ExtendedInfo,  // logon extras: an auto-reconnect cookie and/or error information
    Unknown,
};
SessionNotice classify_session_notice(std::uint32_t info_type);

// Counts the attempt and says yes only when reconnection is configured, a cookie is held and the
// maximum is not reached. Without a way to ask the user this build declines even then: nothing
// is counted.
bool decide_reconnect(std::optional<std::uint32_t> max_attempts, bool cookie_held, std::uint32_t& attempts);

}  // namespace quorv::rdp
