/*
 * Lets pollers wait, on a real timer or on a manual clock. In the manual case pause() queues a
 * waiter with its due time, and advance() moves the clock, removes the waiters then due and wakes
 * them. One mutex covers the clock reading and the queue.
 */
#include "monitoring/pacing.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace quorv::monitoring {

namespace asio = boost::asio;

asio::awaitable<void> TimerPacing::pause(std::chrono::nanoseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> ManualPacing::pause(std::chrono::nanoseconds duration) {
    auto wake = std::make_shared<runtime::Notify>();
    {
        std::lock_guard lock(mutex_);
        const auto due = clock_.steady_now() + duration;
        // A zero or negative pause is over at once; queued, it would hang until the next
        // advance().
        if (duration <= std::chrono::nanoseconds::zero()) co_return;
        waiters_.push_back({due, wake});
    }
    // A wake-up given before the wait starts is kept by the Notify as a permit.
    co_await wake->notified();
}

void ManualPacing::advance(std::chrono::nanoseconds step) {
    std::vector<std::shared_ptr<runtime::Notify>> due;
    {
        std::lock_guard lock(mutex_);
        clock_.advance(step);
        const auto now = clock_.steady_now();
        auto over = std::stable_partition(waiters_.begin(), waiters_.end(),
                                          [&](const Waiter& w) { return w.due > now; });
        for (auto i = over; i != waiters_.end(); ++i) due.push_back(std::move(i->wake));
        waiters_.erase(over, waiters_.end());
    }
    // Woken after the lock is released, so a resumed pause() never meets a mutex held here.
    for (auto& wake : due) wake->notify_one();
}

std::size_t ManualPacing::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace quorv::monitoring
