// Channel<T>: a bounded multi-producer, multi-consumer queue between coroutines, with back-pressure and
// close.
#pragma once

#include "runtime/semaphore.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace quorv::runtime {

enum class TrySend { sent, full, closed };

// Values come out in the order they went in. After close(), sends fail, blocked senders and receivers
// wake, and receivers still drain what was queued before getting nullopt.
template <class T>
class Channel {
  public:
    // `capacity` is at least 1.
    explicit Channel(std::size_t capacity)
        : capacity_(capacity < 1 ? 1 : capacity), slots_(capacity_), items_(0) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Waits while the channel is full; false when the channel is (or becomes) closed.
    // Cancellable: a cancelled send throws system_error(operation_aborted) and the value is dropped.
    boost::asio::awaitable<bool> send(T value) {
        bool slot = co_await slots_.acquire();
        if (!slot) co_return false;
        co_return push(std::move(value));
    }

    // Never waits. `value` is moved from only when sent.
    TrySend try_send(T&& value) {
        std::lock_guard lock(mutex_);
        if (closed_) return TrySend::closed;
        if (!slots_.try_acquire()) return TrySend::full;
        queue_.push_back(std::move(value));
        items_.release();
        return TrySend::sent;
    }
    TrySend try_send(const T& value) {
        T copy(value);
        return try_send(std::move(copy));
    }

    // The next value; nullopt once the channel is closed and drained.
    // Cancellable while waiting: throws system_error(operation_aborted), and no value is lost.
    boost::asio::awaitable<std::optional<T>> receive() {
        bool item = co_await items_.acquire();
        if (!item) co_return std::nullopt;
        co_return pop();
    }

    // The next value when one is queued, without waiting.
    std::optional<T> try_receive() {
        if (!items_.try_acquire()) return std::nullopt;
        return pop();
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        slots_.close();
        items_.close();
    }

    bool is_closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    std::size_t capacity() const { return capacity_; }
    // Coroutines blocked in send() / receive() (diagnostics and tests).
    std::size_t waiting_senders() const { return slots_.waiting(); }
    std::size_t waiting_receivers() const { return items_.waiting(); }

  private:
    // Pushing and announcing the item happen under the channel's mutex, so they are ordered with close().
    bool push(T&& value) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(value));
        items_.release();
        return true;
    }

    std::optional<T> pop() {
        std::optional<T> value;
        {
            std::lock_guard lock(mutex_);
            value.emplace(std::move(queue_.front()));
            queue_.pop_front();
        }
        slots_.release();
        return value;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<T> queue_;
    bool closed_ = false;
    Semaphore slots_;  // free places
    Semaphore items_;  // queued values
};

}  // namespace quorv::runtime
