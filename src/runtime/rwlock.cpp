/*
 * Implements the reader-writer lock on top of WaitState, which supplies the queue and the
 * suspension, while RwState decides who may hold the lock. Waits go through acquire() and the
 * non-waiting calls through try_take(); both rely on take_locked() for the decision. A Guard then
 * carries a raw pointer to the state, so it must not outlive the lock, and its unlock() calls
 * release(), which admits the next waiters.
 */
#include "runtime/rwlock.hpp"

#include "runtime/wait_state.hpp"

namespace quorv::runtime {

namespace detail {

namespace {
constexpr int kRead = 0;
constexpr int kWrite = 1;
}  // namespace

class RwState final : public WaitState {
  public:
    bool try_take(int kind) {
        std::lock_guard lock(mutex_);
        // A non-empty queue refuses even a reader that would fit: with one reader inside and a
        // writer queued, another try_read() fails.
        return queue_.empty() && take_locked(kind);
    }

    void release(bool exclusive) {
        Wakeups wake;
        {
            std::lock_guard lock(mutex_);
            if (exclusive) {
                writer_ = false;
            } else {
                --readers_;
            }
            // If a writer leaves behind a queue of reader, reader, writer, reader, the first two
            // enter and the queued writer stops the loop.
            admit_locked(wake);
        }
        wake.deliver();
    }

  private:
    bool take_locked(int kind) {
        if (writer_) return false;
        if (kind == kRead) {
            ++readers_;
            return true;
        }
        if (readers_ != 0) return false;
        writer_ = true;
        return true;
    }

    // Admits waiters from the front for as long as they fit: a run of readers, or one writer.
    void admit_locked(Wakeups& wake) {
        while (!queue_.empty() && take_locked(queue_.front()->kind)) grant_front_locked(wake);
    }

    std::optional<bool> try_take_locked(int kind) override {
        if (queue_.empty() && take_locked(kind)) return true;
        return std::nullopt;
    }

    // A cancelled writer at the front may have been holding back readers.
    void after_removal_locked(Wakeups& wake) override { admit_locked(wake); }

    std::size_t readers_ = 0;
    bool writer_ = false;
};

}  // namespace detail

AsyncRwLock::Guard& AsyncRwLock::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        state_ = std::exchange(other.state_, nullptr);
        // The source keeps its old flag, which release() never sees because its state_ is now
        // null.
        exclusive_ = other.exclusive_;
    }
    return *this;
}

void AsyncRwLock::Guard::unlock() noexcept {
    // Clearing state_ first makes a second unlock(), or the destructor after it, a no-op.
    if (auto* state = std::exchange(state_, nullptr)) state->release(exclusive_);
}

AsyncRwLock::AsyncRwLock() : state_(std::make_shared<detail::RwState>()) {}

AsyncRwLock::~AsyncRwLock() = default;

boost::asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::read() {
    // The result needs no check: this state never refuses a waiter, and a cancelled wait throws.
    co_await state_->acquire(detail::kRead);
    co_return Guard(state_.get(), false);
}

boost::asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::write() {
    co_await state_->acquire(detail::kWrite);
    co_return Guard(state_.get(), true);
}

std::optional<AsyncRwLock::Guard> AsyncRwLock::try_read() {
    if (!state_->try_take(detail::kRead)) return std::nullopt;
    return Guard(state_.get(), false);
}

std::optional<AsyncRwLock::Guard> AsyncRwLock::try_write() {
    if (!state_->try_take(detail::kWrite)) return std::nullopt;
    return Guard(state_.get(), true);
}

std::size_t AsyncRwLock::waiting() const {
    return state_->waiting();
}

}  // namespace quorv::runtime
