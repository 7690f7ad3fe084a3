// What the pollers wait on and measure with: the pauses of a cycle and the clock that dates the
// snapshots' answers. The machine's timers and clock in the application; a manual clock in tests,
// whose pauses end only when the test moves the clock past them.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/notify.hpp"

namespace quorv::monitoring {

// How long a cycle waits and how long a WSL run may take.
struct PollPolicy {
    // Between the two snapshots of an SSH cycle.
    std::chrono::nanoseconds snapshot_pause = std::chrono::milliseconds(500);
    // After a cycle, before the next one.
    std::chrono::nanoseconds period = std::chrono::seconds(3);
    // The longest one run of the WSL script may take.
    std::chrono::milliseconds wsl_limit = std::chrono::seconds(20);
};

class Pacing {
  public:
    virtual ~Pacing() = default;
    // Completes once `duration` has passed on the clock. Cancellable (throws operation_aborted).
    virtual boost::asio::awaitable<void> pause(std::chrono::nanoseconds duration) = 0;
    virtual const runtime::Clock& clock() const = 0;
};

// The machine's timers and clock.
class TimerPacing final : public Pacing {
  public:
    boost::asio::awaitable<void> pause(std::chrono::nanoseconds duration) override;
    const runtime::Clock& clock() const override { return runtime::system_clock(); }
};

// Pauses on a manual clock: each ends when advance() moves the clock to or past its end.
class ManualPacing final : public Pacing {
  public:
    explicit ManualPacing(runtime::ManualClock& clock) : clock_(clock) {}
    boost::asio::awaitable<void> pause(std::chrono::nanoseconds duration) override;
    const runtime::Clock& clock() const override { return clock_; }

    // Moves the clock forward and ends every pause that is then over.
    void advance(std::chrono::nanoseconds step);
    // Pauses not over yet.
    std::size_t waiting() const;

  private:
    struct Waiter {
        std::chrono::steady_clock::time_point due;
        std::shared_ptr<runtime::Notify> wake;
    };
    runtime::ManualClock& clock_;
    mutable std::mutex mutex_;
    std::vector<Waiter> waiters_;
};

}  // namespace quorv::monitoring
