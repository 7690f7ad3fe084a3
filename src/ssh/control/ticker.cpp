/*
 * Gives periodic work three ways to wait: a full period from each call, a fixed schedule on the
 * steady clock, and a fixed schedule on a clock moved by hand. The scheduled tickers move their
 * next point on before they wait. On the manual one, tick queues a waiter that advance later
 * wakes.
 */
#include "ssh/control/ticker.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace quorv::ssh::control {

namespace asio = boost::asio;

asio::awaitable<void> SteadyTicker::tick() {
    asio::steady_timer timer(co_await asio::this_coro::executor, period_);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> IntervalTicker::tick() {
    const auto now = std::chrono::steady_clock::now();
    if (!next_) next_ = now;
    const auto due = *next_;
    *next_ += period_;
    // With a period of 5 s and a tick due at 105, a call at 107 returns at once and leaves 110 as
    // the next point; a call at 112 finds 110 already past and sets 117.
    if (*next_ <= now) *next_ = now + period_;  // after a long stall, keep one period from now
    if (due <= now) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, due);
    co_await timer.async_wait(asio::use_awaitable);
}

ManualTicker::ManualTicker(runtime::ManualClock& clock, std::chrono::steady_clock::duration period,
                           bool first_at_once)
    : clock_(clock),
      period_(period),
      now_(clock.steady_now()),
      next_(now_ + (first_at_once ? decltype(period){} : period)) {}

asio::awaitable<void> ManualTicker::tick() {
    auto wake = std::make_shared<runtime::Notify>();
    {
        std::lock_guard lock(mutex_);
        const auto due = next_;
        next_ += period_;
        // Testing and queueing under one lock keeps an advance from slipping in between and
        // missing this waiter.
        if (now_ >= due) co_return;
        waiters_.push_back({due, wake});
    }
    // A wake-up given before this wait starts is kept by the Notify as a permit.
    co_await wake->notified();
}

void ManualTicker::advance(std::chrono::steady_clock::duration step) {
    // The clock is read outside this ticker's lock: the two locks are never held together.
    clock_.advance(step);
    const auto now = clock_.steady_now();
    std::vector<std::shared_ptr<runtime::Notify>> due;
    {
        std::lock_guard lock(mutex_);
        // Concurrent advances may get here out of order; the later time is kept.
        now_ = std::max(now_, now);
        auto it = std::stable_partition(waiters_.begin(), waiters_.end(),
                                        [&](const Waiter& w) { return w.due > now; });
        for (auto i = it; i != waiters_.end(); ++i) due.push_back(std::move(i->wake));
        waiters_.erase(it, waiters_.end());
    }
    for (auto& wake : due) wake->notify_one();
}

std::size_t ManualTicker::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace quorv::ssh::control
