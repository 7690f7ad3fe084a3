// An unbounded, ordered queue with many senders and one receiver, for handing requests to a task
// that owns a resource (a terminal's connection). Sending never waits; receiving is awaited.
//
// The queue is closed for senders once its receiver is gone, and closed for the receiver once every
// sender is gone (after it has drained what was queued). Whether it is closed is tested and the value
// appended under one lock, so a value is either accepted for the receiver or refused to its sender,
// never lost silently.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/semaphore.hpp"

namespace quorv::ssh::control {

namespace detail {
template <class T>
struct QueueState {
    std::mutex mutex;
    std::deque<T> values;
    std::size_t senders = 1;
    bool receiver_alive = true;
    runtime::Semaphore queued{0};  // one permit per queued value; closed when the last sender goes
};
}  // namespace detail

template <class T>
class QueueReceiver;

template <class T>
class QueueSender {
  public:
    QueueSender() = default;
    QueueSender(const QueueSender& other) : state_(other.state_) { add_sender(); }
    QueueSender& operator=(const QueueSender& other) {
        if (this != &other) {
            release();
            state_ = other.state_;
            add_sender();
        }
        return *this;
    }
    QueueSender(QueueSender&& other) noexcept : state_(std::move(other.state_)) {}
    QueueSender& operator=(QueueSender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~QueueSender() { release(); }

    // Appends `value` unless the receiver is gone; false (and the value dropped) when it is.
    bool send(T value) const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->values.push_back(std::move(value));
        state_->queued.release();
        return true;
    }

    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

  private:
    template <class U>
    friend std::pair<QueueSender<U>, QueueReceiver<U>> make_queue();
    explicit QueueSender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

    void add_sender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->queued.close();
        state_.reset();
    }

    std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
class QueueReceiver {
  public:
    QueueReceiver() = default;
    QueueReceiver(const QueueReceiver&) = delete;
    QueueReceiver& operator=(const QueueReceiver&) = delete;
    QueueReceiver(QueueReceiver&& other) noexcept : state_(std::move(other.state_)) {}
    QueueReceiver& operator=(QueueReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~QueueReceiver() { release(); }

    // The next value in the order it was sent; nullopt once every sender is gone and the queue is
    // drained. Cancellable while waiting (throws operation_aborted; no value is lost).
    boost::asio::awaitable<std::optional<T>> receive() {
        if (!state_) co_return std::nullopt;
        bool got = co_await state_->queued.acquire();
        if (!got) co_return std::nullopt;
        co_return pop();
    }

    // What receive_unless_cancelled() gives: a cancelled wait, or what receive() would have given.
    struct Receipt {
        bool cancelled = false;
        std::optional<T> value;
    };
    // As receive(), but a cancelled wait says so instead of throwing (for a wait that is one branch
    // of a wait for the first of several, which usually loses). No value is lost: a value taken
    // before the cancellation is given.
    boost::asio::awaitable<Receipt> receive_unless_cancelled() {
        if (!state_) co_return Receipt{};
        std::optional<bool> got = co_await state_->queued.acquire_unless_cancelled();
        if (!got) co_return Receipt{.cancelled = true, .value = std::nullopt};
        if (!*got) co_return Receipt{};
        co_return Receipt{.cancelled = false, .value = pop()};
    }

    // The next value when one is queued, without waiting.
    std::optional<T> try_receive() {
        if (!state_ || !state_->queued.try_acquire()) return std::nullopt;
        return pop();
    }

  private:
    template <class U>
    friend std::pair<QueueSender<U>, QueueReceiver<U>> make_queue();
    explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

    std::optional<T> pop() {
        std::lock_guard lock(state_->mutex);
        std::optional<T> value(std::move(state_->values.front()));
        state_->values.pop_front();
        return value;
    }
    void release() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->values);
        }
        state_.reset();
    }

    std::shared_ptr<detail::QueueState<T>> state_;
};

// A new open queue: its first sender and its receiver.
template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_queue() {
    auto state = std::make_shared<detail::QueueState<T>>();
    return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

}  // namespace quorv::ssh::control
