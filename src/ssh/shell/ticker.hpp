// A timer of the shell loop that ticks every period (the shell-integration poll, the keystroke
// pacing, the ChannelTimeout check); missed ticks are skipped, not made up.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace quorv::ssh::shell {

class Ticker {
  public:
    using Clock = std::chrono::steady_clock;

    Ticker(const boost::asio::any_io_executor& executor, Clock::duration period)
        : timer_(executor), period_(period), next_(Clock::now() + period) {}

    // Returns at the next tick; cancellable (it then throws).
    boost::asio::awaitable<void> wait() {
        timer_.expires_at(next_);
        co_await timer_.async_wait(boost::asio::use_awaitable);
    }
    // After a tick: the next one comes a period later, past now.
    void ticked() {
        const auto now = Clock::now();
        next_ += period_;
        if (next_ <= now) next_ = now + period_;
    }
    // Starts afresh one period from now.
    void restart() { next_ = Clock::now() + period_; }

  private:
    boost::asio::steady_timer timer_;
    Clock::duration period_;
    Clock::time_point next_;
};

}  // namespace quorv::ssh::shell
