/*
 * A mutex for coroutines on top of the WaitState queue: lock() waits its turn there, try_lock()
 * gives up at once, and both return a Guard that releases through MutexState::unlock(). The guard
 * holds a plain pointer, so the state must outlive it.
 */
#include "runtime/async_mutex.hpp"

#include "runtime/wait_state.hpp"

namespace quorv::runtime {

namespace detail {

class MutexState final : public WaitState {
  public:
    // Invariant: while anyone waits the mutex is locked; unlock hands it to the first waiter.
    bool try_lock() {
        std::lock_guard lock(mutex_);
        return take_locked();
    }

    void unlock() {
        Wakeups wake;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                locked_ = false;
            } else {
                // `locked_` stays true, so the lock passes straight to the waiter and no newcomer
                // can take it in between.
                grant_front_locked(wake);
            }
        }
        // Delivered after `mutex_` is released, so code run by a wakeup can lock it again.
        wake.deliver();
    }

  private:
    bool take_locked() {
        if (locked_ || !queue_.empty()) return false;
        locked_ = true;
        return true;
    }
    std::optional<bool> try_take_locked(int) override {
        if (take_locked()) return true;
        return std::nullopt;
    }

    bool locked_ = false;
};

}  // namespace detail

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

void AsyncMutex::Guard::unlock() noexcept {
    // Clearing the pointer first makes a second unlock() do nothing.
    if (auto* state = std::exchange(state_, nullptr)) state->unlock();
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<detail::MutexState>()) {}

AsyncMutex::~AsyncMutex() = default;

boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    co_await state_->acquire(0);
    co_return Guard(state_.get());
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    if (!state_->try_lock()) return std::nullopt;
    return Guard(state_.get());
}

std::size_t AsyncMutex::waiting() const {
    return state_->waiting();
}

}  // namespace quorv::runtime
