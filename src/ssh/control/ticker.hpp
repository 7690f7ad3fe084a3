// Tickers: what periodic work waits on between its steps, so that the same code runs on the
// machine's clock in production and on a manual clock in tests, without real waiting.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/notify.hpp"

namespace quorv::ssh::control {

class Ticker {
  public:
    virtual ~Ticker() = default;
    // Completes at the next tick. Cancellable (throws operation_aborted).
    virtual boost::asio::awaitable<void> tick() = 0;
};

// Every tick is one period after the call that waits for it (a fresh timer per wait).
class SteadyTicker final : public Ticker {
  public:
    explicit SteadyTicker(std::chrono::steady_clock::duration period) : period_(period) {}
    boost::asio::awaitable<void> tick() override;

  private:
    std::chrono::steady_clock::duration period_;
};

// Ticks at fixed points one period apart, the first one at once; a tick that is late is given at
// once, and the next one keeps to the schedule.
class IntervalTicker final : public Ticker {
  public:
    explicit IntervalTicker(std::chrono::steady_clock::duration period) : period_(period) {}
    boost::asio::awaitable<void> tick() override;

  private:
    std::chrono::steady_clock::duration period_;
    std::optional<std::chrono::steady_clock::time_point> next_;
};

// Ticks at fixed points one period apart on a ManualClock. Time moves for the ticker only through
// its advance() (which moves the clock too). The first tick is at the start or one period after it.
// Safe to advance from another thread.
class ManualTicker final : public Ticker {
  public:
    ManualTicker(runtime::ManualClock& clock, std::chrono::steady_clock::duration period,
                 bool first_at_once = false);
    boost::asio::awaitable<void> tick() override;

    // Moves the clock forward and completes every tick that is then due.
    void advance(std::chrono::steady_clock::duration step);
    // Waits for ticks that are not due yet (for tests that drive a task on another thread).
    std::size_t waiting() const;
    runtime::ManualClock& clock() const { return clock_; }

  private:
    struct Waiter {
        std::chrono::steady_clock::time_point due;
        std::shared_ptr<runtime::Notify> wake;
    };

    runtime::ManualClock& clock_;
    const std::chrono::steady_clock::duration period_;
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point now_;  // the clock as of the last advance()
    std::chrono::steady_clock::time_point next_;
    std::vector<Waiter> waiters_;
};

}  // namespace quorv::ssh::control
