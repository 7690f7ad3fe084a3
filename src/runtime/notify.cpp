/*
 * Waiting coroutines and notifiers meet in one shared state: a notification grants the front of
 * its queue, or leaves a permit when nobody waits. Both notify calls gather wake-ups under the
 * mutex and deliver them after it is released.
 */
#include "runtime/notify.hpp"

#include "runtime/wait_state.hpp"

namespace quorv::runtime {

namespace detail {

class NotifyState final : public WaitState {
  public:
    void notify_one() {
        Wakeups wake;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                // A flag, not a count: three calls with an empty queue leave one permit, enough
                // for a single later wait.
                permit_ = true;
            } else {
                grant_front_locked(wake);
            }
        }
        wake.deliver();
    }

    void notify_waiters() {
        Wakeups wake;
        {
            std::lock_guard lock(mutex_);
            while (!queue_.empty()) grant_front_locked(wake);
        }
        wake.deliver();
    }

  private:
    std::optional<bool> try_take_locked(int) override {
        if (!permit_) return std::nullopt;
        permit_ = false;
        return true;
    }

    bool permit_ = false;
};

}  // namespace detail

Notify::Notify() : state_(std::make_shared<detail::NotifyState>()) {}

Notify::~Notify() = default;

void Notify::notify_one() {
    state_->notify_one();
}

void Notify::notify_waiters() {
    state_->notify_waiters();
}

boost::asio::awaitable<void> Notify::notified() {
    co_await state_->acquire(0);
}

boost::asio::awaitable<bool> Notify::notified_unless_cancelled() {
    auto granted = co_await state_->acquire_unless_cancelled(0);
    // The value inside is not read: an empty optional means the wait was cancelled.
    co_return granted.has_value();
}

std::size_t Notify::waiting() const {
    return state_->waiting();
}

}  // namespace quorv::runtime
