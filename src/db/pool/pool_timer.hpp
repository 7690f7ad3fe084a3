// What a connection pool waits on: points in time on a runtime::Clock, so that the pool's time
// limits run on the machine's clock in production and on a manual clock in tests.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

#include "runtime/clock.hpp"

namespace quorv::db {

class PoolTimer {
  public:
    virtual ~PoolTimer() = default;
    virtual const runtime::Clock& clock() const = 0;
    // Completes once clock() reaches `due` (at once when it has). Cancellable (throws
    // operation_aborted).
    virtual boost::asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point due) = 0;
};

// The machine's steady clock with Asio timers.
std::shared_ptr<PoolTimer> system_pool_timer();

}  // namespace quorv::db
