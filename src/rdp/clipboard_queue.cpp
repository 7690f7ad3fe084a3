/*
 * Passes commands between threads under one mutex. Closing is final: it discards what is waiting,
 * and later sends are refused.
 */
#include "rdp/clipboard_queue.hpp"

namespace quorv::rdp {

bool ClipboardQueue::send(ClipboardCommand command) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(command));
        wake = wake_;
    }
    // Runs the copy made under the lock after releasing it, so the callback may itself use the
    // queue without deadlocking.
    if (wake) wake();
    return true;
}

std::optional<ClipboardCommand> ClipboardQueue::take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    ClipboardCommand command = std::move(queue_.front());
    queue_.pop_front();
    return command;
}

void ClipboardQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
    wake_ = nullptr;
}

void ClipboardQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

}  // namespace quorv::rdp
