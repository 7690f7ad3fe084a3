#include "rdp/reconnect_gate.hpp"

#include <freerdp/session.h>

#include "rdp/reconnect_reply.hpp"
#include "rdp/stop_signal.hpp"

namespace quorv::rdp {

SessionNotice classify_session_notice(std::uint32_t info_type) {
    switch (info_type) {
        case INFO_TYPE_LOGON:
        case INFO_TYPE_LOGON_LONG:
        case INFO_TYPE_LOGON_PLAIN_NOTIFY:
            return SessionNotice::LoggedIn;
        case INFO_TYPE_LOGON_EXTENDED_INF:
            return SessionNotice::ExtendedInfo;
        default:
            return SessionNotice::Unknown;
    }
}

bool decide_reconnect(std::optional<std::uint32_t> max_attempts, bool cookie_held, std::uint32_t& attempts,
                      const ReconnectAnnounce& announce, StopSignal& stop, const ReconnectWaits& waits) {
    if (!max_attempts || !cookie_held || attempts >= *max_attempts) return false;
    ++attempts;  // counts from here on, whatever follows
    ReconnectAnswer answer;
    if (!announce(output::Reconnecting{attempts, *max_attempts, answer.reply()})) return false;
    // Stopped, no answer in time, the reply dropped unanswered, or true: no.
    if (answer.wait(waits.answer, stop) != std::optional<bool>{false}) return false;
    // The pause: only a stop ends it early.
    ReconnectAnswer pause;
    (void)pause.wait(waits.pause, stop);
    return !stop.raised();
}

}  // namespace quorv::rdp
