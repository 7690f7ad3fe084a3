// The asynchronous mutex of the runtime: FIFO-fair, awaited by coroutines, plus Mutex<T> that guards a value.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace quorv::runtime {

namespace detail {
class MutexState;
}

// Waiters take the lock strictly in arrival order; the lock is handed over directly on unlock, so no
// newcomer can barge past a waiter. Each waiter resumes on its own executor.
class AsyncMutex {
  public:
    // Holds the lock until destroyed, moved from, or unlock() is called.
    class [[nodiscard]] Guard {
      public:
        Guard() = default;
        Guard(Guard&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        explicit operator bool() const noexcept { return state_ != nullptr; }
        void unlock() noexcept;

      private:
        friend class AsyncMutex;
        explicit Guard(detail::MutexState* state) : state_(state) {}
        detail::MutexState* state_ = nullptr;
    };

    AsyncMutex();
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Waits for the lock. Cancellable: a cancelled wait throws system_error(operation_aborted) and leaves the
    // queue.
    boost::asio::awaitable<Guard> lock();
    // Takes the lock only when it is free and nobody waits.
    std::optional<Guard> try_lock();

    // Number of coroutines waiting (diagnostics and tests).
    std::size_t waiting() const;

  private:
    std::shared_ptr<detail::MutexState> state_;
};

// A value reachable only through an AsyncMutex (like tokio::sync::Mutex<T>).
template <class T>
class Mutex {
  public:
    class [[nodiscard]] Guard {
      public:
        T* operator->() const noexcept { return value_; }
        T& operator*() const noexcept { return *value_; }
        void unlock() noexcept {
            lock_.unlock();
            value_ = nullptr;
        }

      private:
        friend class Mutex;
        Guard(AsyncMutex::Guard lock, T* value) : lock_(std::move(lock)), value_(value) {}
        AsyncMutex::Guard lock_;
        T* value_;
    };

    template <class... Args>
    explicit Mutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

    boost::asio::awaitable<Guard> lock() {
        AsyncMutex::Guard lock = co_await mutex_.lock();
        co_return Guard(std::move(lock), &value_);
    }

    std::optional<Guard> try_lock() {
        auto lock = mutex_.try_lock();
        if (!lock) return std::nullopt;
        return Guard(std::move(*lock), &value_);
    }

    std::size_t waiting() const { return mutex_.waiting(); }

  private:
    AsyncMutex mutex_;
    T value_;
};

}  // namespace quorv::runtime
