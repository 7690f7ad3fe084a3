// Notify: wakes one waiting coroutine, or keeps a single permit for the next one when nobody waits.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>

namespace quorv::runtime {

namespace detail {
class NotifyState;
}

class Notify {
  public:
    Notify();
    ~Notify();
    Notify(const Notify&) = delete;
    Notify& operator=(const Notify&) = delete;

    // Wakes the longest-waiting coroutine; with no waiter, stores one permit (several calls still store one).
    void notify_one();
    // Wakes every coroutine waiting now; stores no permit.
    void notify_waiters();
    // Completes at once when a permit is stored (consuming it), else waits for a notification.
    // Cancellable: a cancelled wait throws system_error(operation_aborted).
    boost::asio::awaitable<void> notified();
    // The same, but a cancelled wait returns false instead of throwing (true when notified).
    boost::asio::awaitable<bool> notified_unless_cancelled();

    std::size_t waiting() const;

  private:
    std::shared_ptr<detail::NotifyState> state_;
};

}  // namespace quorv::runtime
