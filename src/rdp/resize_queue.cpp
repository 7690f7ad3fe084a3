/*
 * Decides, without doing any I/O, when a resize request is sent, held back or turned into a
 * reconnect. At most one request is in flight and one waits; on_request and after_output move
 * requests into the in-flight slot, confirm empties it, and expired reports a slot whose time has
 * run out. The caller sends what a step returns and watches the deadline.
 */
#include "rdp/resize_queue.hpp"

#include <algorithm>

namespace quorv::rdp {

namespace {

std::uint16_t clamp_side(std::uint32_t v) {
    if (v < 201) return 200;
    if (v >= 8192) return 8192;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

DisplaySize adjust_display_size(std::uint32_t width, std::uint32_t height) {
    // For example, 1367x201 becomes 1366x201, and 9001x100 becomes 8192x200.
    return {clamp_side(width & ~1U), clamp_side(height)};
}

ResizeStep ResizeQueue::on_request(ResizeRequest request, DisplaySize current, DisplayControlState state,
                                   Clock::time_point now) {
    if (in_flight_) {
        // The newest request replaces a waiting one, so intermediate sizes of a drag are never
        // sent. Its six seconds run from its own arrival, not from the end of the request in
        // flight.
        pending_ = Slot{request, now + kWait};
        return resize_step::Nothing{};
    }
    // Compared only when nothing is in flight, since until then the current size is about to
    // change.
    if (DisplaySize{request.width, request.height} == current) return resize_step::Nothing{};
    switch (state) {
        case DisplayControlState::NotReady:
            pending_ = Slot{request, now + kWait};
            return resize_step::Nothing{};
        case DisplayControlState::Unavailable:
            return ResizeReconnect{request.width, request.height,
                                   ResizeReconnectCause::DisplayControlUnavailable};
        case DisplayControlState::Ready:
            break;
    }
    in_flight_ = Slot{request, now + kWait};
    return resize_step::Send{request};
}

ResizeStep ResizeQueue::after_output(DisplayControlState state, Clock::time_point now) {
    if (in_flight_ || !pending_) return resize_step::Nothing{};
    switch (state) {
        case DisplayControlState::NotReady:
            return resize_step::Nothing{};
        case DisplayControlState::Unavailable:
            return ResizeReconnect{pending_->request.width, pending_->request.height,
                                   ResizeReconnectCause::DisplayControlUnavailable};
        case DisplayControlState::Ready:
            break;
    }
    // The wait starts afresh on sending: a request stored at 0 s and sent at 4 s expires at 10 s,
    // not 6 s.
    in_flight_ = Slot{pending_->request, now + kWait};
    pending_.reset();
    return resize_step::Send{in_flight_->request};
}

std::optional<ResizeQueue::Clock::time_point> ResizeQueue::deadline() const {
    if (in_flight_ && pending_) return std::min(in_flight_->deadline, pending_->deadline);
    if (in_flight_) return in_flight_->deadline;
    if (pending_) return pending_->deadline;
    return std::nullopt;
}

std::optional<ResizeReconnect> ResizeQueue::expired(Clock::time_point now) const {
    if (in_flight_ && in_flight_->deadline <= now)
        return ResizeReconnect{in_flight_->request.width, in_flight_->request.height,
                               ResizeReconnectCause::ReactivationTimedOut};
    if (pending_ && pending_->deadline <= now)
        return ResizeReconnect{pending_->request.width, pending_->request.height,
                               ResizeReconnectCause::CapabilitiesTimedOut};
    return std::nullopt;
}

}  // namespace quorv::rdp
