/*
 * Implements the counting semaphore as a thin shell over a shared SemaphoreState, which adds a
 * permit count and a closed flag to the queue of WaitState. Acquires take a permit or join the
 * queue, while release() and close() complete waiters, collecting the completions under the mutex
 * and delivering them after it. Whenever the mutex is free, either no permit is left or nobody
 * waits.
 */
#include "runtime/semaphore.hpp"

#include "runtime/wait_state.hpp"

namespace quorv::runtime {

namespace detail {

class SemaphoreState final : public WaitState {
  public:
    explicit SemaphoreState(std::size_t permits) : permits_(permits) {}

    bool try_acquire() {
        std::lock_guard lock(mutex_);
        if (permits_ == 0 || !queue_.empty()) return false;
        --permits_;
        return true;
    }

    void release(std::size_t permits) {
        Wakeups wake;
        {
            std::lock_guard lock(mutex_);
            // All permits are added first, then one is spent per waiter: releasing 3 from zero
            // with 2 waiters wakes both and leaves 1.
            permits_ += permits;
            while (permits_ != 0 && !queue_.empty()) {
                --permits_;
                grant_front_locked(wake);
            }
        }
        wake.deliver();
    }

    void close() {
        Wakeups wake;
        {
            std::lock_guard lock(mutex_);
            // Queued waiters complete with false; permits_ is left as it is.
            closed_ = true;
            while (!queue_.empty()) grant_front_locked(wake, false);
        }
        wake.deliver();
    }

    std::size_t available() const {
        std::lock_guard lock(mutex_);
        return permits_;
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

  private:
    std::optional<bool> try_take_locked(int) override {
        // Permits are checked before closed_, so a closed semaphore with 2 permits still grants
        // two acquires and refuses the third.
        if (permits_ != 0 && queue_.empty()) {
            --permits_;
            return true;
        }
        if (closed_) return false;
        return std::nullopt;
    }

    std::size_t permits_;
    bool closed_ = false;
};

}  // namespace detail

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<detail::SemaphoreState>(permits)) {}

Semaphore::~Semaphore() = default;

boost::asio::awaitable<bool> Semaphore::acquire() {
    // SemaphoreState ignores the kind, so 0 carries no meaning here.
    return state_->acquire(0);
}

boost::asio::awaitable<std::optional<bool>> Semaphore::acquire_unless_cancelled() {
    return state_->acquire_unless_cancelled(0);
}

bool Semaphore::try_acquire() {
    return state_->try_acquire();
}

void Semaphore::release(std::size_t permits) {
    state_->release(permits);
}

void Semaphore::close() {
    state_->close();
}

std::size_t Semaphore::available() const {
    return state_->available();
}

bool Semaphore::closed() const {
    return state_->closed();
}

std::size_t Semaphore::waiting() const {
    return state_->waiting();
}

}  // namespace quorv::runtime
