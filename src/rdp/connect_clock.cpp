/*
 * Takes the current time from its caller and leaves finished pauses out of the count: a 60 s limit
 * with one 20 s pause passes 80 s after the start.
 */
#include "rdp/connect_clock.hpp"

namespace quorv::rdp {

void ConnectClock::pause(time_point now) {
    if (!paused_at_) paused_at_ = now;
}

void ConnectClock::resume(time_point now) {
    if (!paused_at_) return;
    paused_total_ += now - *paused_at_;
    paused_at_.reset();
}

ConnectClock::duration ConnectClock::counted(time_point now) const {
    // An open pause freezes the count at the moment it began.
    const time_point until = paused_at_ ? *paused_at_ : now;
    return until - started_ - paused_total_;
}

std::optional<ConnectClock::time_point> ConnectClock::deadline() const {
    if (paused_at_) return std::nullopt;
    return started_ + paused_total_ + limit_;
}

}  // namespace quorv::rdp
