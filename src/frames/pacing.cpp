#include "frames/pacing.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace quorv::frames {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// `at + step`, or nothing when that instant cannot be represented.
std::optional<TimePoint> later(TimePoint at, std::chrono::steady_clock::duration step) {
    if (at > TimePoint::max() - step) return std::nullopt;
    return at + step;
}

}  // namespace

void FrameAck::acknowledge() {
    std::uint32_t current = in_flight_.load();
    while (current != 0 && !in_flight_.compare_exchange_weak(current, current - 1)) {
    }
    wake_.notify_one();
}

void FrameAck::uncount_sent() {
    std::uint32_t current = in_flight_.load();
    while (current != 0 && !in_flight_.compare_exchange_weak(current, current - 1)) {
    }
}

void FrameAck::request_refresh() {
    refresh_requested_.store(true);
    wake_.notify_one();
}

void FrameAck::restart() {
    in_flight_.store(0);
    refresh_requested_.store(true);
    wake_.notify_one();
}

FrameSink::FrameSink(std::shared_ptr<FrameOutlet> outlet) : outlet_(std::move(outlet)) {}

std::shared_ptr<FrameOutlet> FrameSink::replace(std::shared_ptr<FrameOutlet> outlet) {
    std::lock_guard lock(mutex_);
    return std::exchange(outlet_, std::move(outlet));
}

std::shared_ptr<FrameOutlet> FrameSink::outlet() const {
    std::lock_guard lock(mutex_);
    return outlet_;
}

std::shared_ptr<FrameOutlet> attach_panel(FrameSink& sink, FrameAck& ack,
                                          std::shared_ptr<FrameOutlet> outlet) {
    auto old = sink.replace(std::move(outlet));
    ack.restart();
    return old;
}

PaceStep pace_frames(FrameState& state, FrameAck& ack, FrameSink& sink, TimePoint now) {
    if (ack.take_refresh_request()) state.request_full_refresh();
    if (!state.pending()) return PaceStep{PaceKind::idle};
    const auto first = state.first_unsent_change();
    const auto last = state.last_change();
    if (first && last) {
        const auto quiet = later(*last, kFrameQuiet);
        const auto gather = later(*first, kFrameGather);
        if (quiet && gather) {
            const TimePoint deadline = std::min(*quiet, *gather);
            if (now < deadline) return PaceStep{PaceKind::wait_until, deadline};
        }
    }
    if (ack.in_flight() >= kMaxFramesInFlight) return PaceStep{PaceKind::wait_ack};

    std::lock_guard lock(sink.mutex_);
    if (!sink.outlet_) return PaceStep{PaceKind::gone};
    // Checked before encoding, so that a busy outlet costs nothing: the changes stay in the state.
    if (sink.outlet_->frame_busy()) return PaceStep{PaceKind::wait_until, now + kFrameBusyRetry};
    ack.count_sent();
    switch (sink.outlet_->send_frame(state.encode_frame_message())) {
        case FrameSend::sent:
            return PaceStep{PaceKind::sent};
        case FrameSend::busy:
            // Only this task sends on the outlet, so it cannot fill up between the check and the send;
            // should it, the whole desktop goes with the next message and nothing is lost.
            ack.uncount_sent();
            state.request_full_refresh();
            return PaceStep{PaceKind::wait_until, now + kFrameBusyRetry};
        case FrameSend::gone:
            break;
    }
    return PaceStep{PaceKind::gone};
}

}  // namespace quorv::frames
