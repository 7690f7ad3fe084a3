#include "rdp/reconnect_gate.hpp"

#include <freerdp/session.h>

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

bool decide_reconnect(std::optional<std::uint32_t> max_attempts, bool cookie_held, std::uint32_t& attempts) {
    if (!max_attempts || !cookie_held || attempts >= *max_attempts) return false;
    // Asking the product side before reconnecting is not part of this build: decline.
    return false;
}

}  // namespace quorv::rdp
