/*
 * Carries one yes/no answer between threads through a shared slot: send or the last reply's
 * destructor fills or closes it, and wait sleeps until then.
 */
#include "rdp/reconnect_reply.hpp"

#include "rdp/stop_signal.hpp"

namespace quorv::rdp {

// Closing leaves a stored value alone, so an answer sent just before the last copy goes still
// reaches wait.
ReconnectReply::~ReconnectReply() {
    std::lock_guard lock(slot_->mutex);
    slot_->closed = true;
    slot_->changed.notify_all();
}

void ReconnectReply::send(bool stop_reconnecting) {
    std::lock_guard lock(slot_->mutex);
    if (!slot_->value) slot_->value = stop_reconnecting;
    slot_->changed.notify_all();
}

ReconnectAnswer::ReconnectAnswer() : slot_(std::make_shared<detail::ReplySlot>()) {}

std::optional<bool> ReconnectAnswer::wait(std::chrono::milliseconds limit, StopSignal& stop) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Taking the mutex keeps the notification from falling between the waiter's check of stop and
    // its sleep.
    const ScopedWaker waker(stop, [slot = slot_] {
        std::lock_guard lock(slot->mutex);
        slot->changed.notify_all();
    });
    std::unique_lock lock(slot_->mutex);
    slot_->changed.wait_until(lock, deadline,
                              [&] { return slot_->value.has_value() || slot_->closed || stop.raised(); });
    // A stop outranks an answer that has already arrived.
    if (stop.raised()) return std::nullopt;
    return slot_->value;
}

}  // namespace quorv::rdp
