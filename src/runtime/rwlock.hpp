// The asynchronous reader-writer lock: many readers or one writer, FIFO-fair, plus RwLock<T> that guards a
// value.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace quorv::runtime {

namespace detail {
class RwState;
}

// Requests are served in arrival order: readers share the lock, but a waiting writer holds back every
// reader that arrives after it, so writers cannot starve.
class AsyncRwLock {
  public:
    // Holds a read (shared) or write (exclusive) lock until destroyed, moved from, or unlock() is called.
    class [[nodiscard]] Guard {
      public:
        Guard() = default;
        Guard(Guard&& other) noexcept
            : state_(std::exchange(other.state_, nullptr)), exclusive_(other.exclusive_) {}
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        explicit operator bool() const noexcept { return state_ != nullptr; }
        bool exclusive() const noexcept { return exclusive_; }
        void unlock() noexcept;

      private:
        friend class AsyncRwLock;
        Guard(detail::RwState* state, bool exclusive) : state_(state), exclusive_(exclusive) {}
        detail::RwState* state_ = nullptr;
        bool exclusive_ = false;
    };
    using ReadGuard = Guard;
    using WriteGuard = Guard;

    AsyncRwLock();
    ~AsyncRwLock();
    AsyncRwLock(const AsyncRwLock&) = delete;
    AsyncRwLock& operator=(const AsyncRwLock&) = delete;

    // Cancellable waits; a cancelled wait throws system_error(operation_aborted) and leaves the queue.
    boost::asio::awaitable<Guard> read();
    boost::asio::awaitable<Guard> write();
    std::optional<Guard> try_read();
    std::optional<Guard> try_write();

    std::size_t waiting() const;

  private:
    std::shared_ptr<detail::RwState> state_;
};

// A value reachable only through an AsyncRwLock: shared const access or exclusive access.
template <class T>
class RwLock {
  public:
    template <class Ref>
    class [[nodiscard]] BasicGuard {
      public:
        Ref* operator->() const noexcept { return value_; }
        Ref& operator*() const noexcept { return *value_; }
        void unlock() noexcept {
            lock_.unlock();
            value_ = nullptr;
        }

      private:
        friend class RwLock;
        BasicGuard(AsyncRwLock::Guard lock, Ref* value) : lock_(std::move(lock)), value_(value) {}
        AsyncRwLock::Guard lock_;
        Ref* value_;
    };
    using ReadGuard = BasicGuard<const T>;
    using WriteGuard = BasicGuard<T>;

    template <class... Args>
    explicit RwLock(Args&&... args) : value_(std::forward<Args>(args)...) {}

    boost::asio::awaitable<ReadGuard> read() {
        AsyncRwLock::Guard lock = co_await lock_.read();
        co_return ReadGuard(std::move(lock), &value_);
    }
    boost::asio::awaitable<WriteGuard> write() {
        AsyncRwLock::Guard lock = co_await lock_.write();
        co_return WriteGuard(std::move(lock), &value_);
    }
    // Exclusive access only if nobody holds or awaits the lock now.
    std::optional<WriteGuard> try_write() {
        auto lock = lock_.try_write();
        if (!lock) return std::nullopt;
        return WriteGuard(std::move(*lock), &value_);
    }

  private:
    AsyncRwLock lock_;
    T value_;
};

}  // namespace quorv::runtime
