// After a connection drops: the Server Auto-Reconnect cookie a session keeps, what a logon notice
// from the server means, and the gate that decides whether the session connects again. Automatic
// reconnection needs a configured maximum of attempts, a cookie from the server and attempts left;
// the gate then announces the attempt (Reconnecting), waits for the application's answer and
// pauses before saying yes. Sessions are started without a maximum, so there the gate declines and
// the session ends with its failure.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "rdp/events.hpp"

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

class StopSignal;

// How long the gate waits for the application's answer, and the pause before a reconnection.
struct ReconnectWaits {
    std::chrono::milliseconds answer{30000};
    std::chrono::milliseconds pause{1000};
};

// Sends an event that must arrive; false when it could not be delivered.
using ReconnectAnnounce = std::function<bool(DriverOutputEvent)>;

// No (nothing sent, nothing counted) without a maximum, without a cookie or with the maximum used.
// Otherwise counts the attempt, announces Reconnecting {attempt, maximum, reply} and says yes only
// when the answer false arrives within `waits.answer` and the pause of `waits.pause` passes; an
// announcement that cannot be delivered, an answer true, a reply dropped unanswered, no answer in
// time or a stop during the wait or the pause say no.
bool decide_reconnect(std::optional<std::uint32_t> max_attempts, bool cookie_held, std::uint32_t& attempts,
                      const ReconnectAnnounce& announce, StopSignal& stop, const ReconnectWaits& waits = {});

}  // namespace quorv::rdp
