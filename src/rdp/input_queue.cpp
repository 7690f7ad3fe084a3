#include "rdp/input_queue.hpp"

namespace quorv::rdp {

InputOffer InputQueue::offer(DriverInputEvent event) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return InputOffer::Closed;
        if (queue_.size() >= capacity_) return InputOffer::Full;
        queue_.push_back(std::move(event));
        wake = wake_;
    }
    if (wake) wake();
    return InputOffer::Accepted;
}

std::optional<DriverInputEvent> InputQueue::take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    DriverInputEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

void InputQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
    wake_ = nullptr;
}

void InputQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

}  // namespace quorv::rdp
