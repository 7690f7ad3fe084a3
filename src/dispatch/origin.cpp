#include "dispatch/origin.hpp"

namespace quorv::dispatch {

CallOrigin::CallOrigin(std::size_t running_limit) : limit_(running_limit == 0 ? 1 : running_limit) {}

void CallOrigin::admit(std::function<void()> start) {
    {
        std::lock_guard lock(mutex_);
        if (running_ >= limit_) {
            waiting_.push_back(std::move(start));
            return;
        }
        ++running_;
    }
    start();
}

void CallOrigin::finished() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            if (running_ > 0) --running_;
            return;
        }
        // The place of the call that ended passes to the next one in line.
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    next();
}

std::size_t CallOrigin::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::size_t CallOrigin::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace quorv::dispatch
