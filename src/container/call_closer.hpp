// The calls waiting on one open engine, so that closing its host ends them at once: each call
// enters with a timer of its own, and close() makes every timer (and every later entry) end.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace quorv::container {

inline constexpr std::string_view kHostClosed = "The host was closed before its engine answered.";

class CallCloser {
  public:
    // The timer a call waits on beside its work, on `executor`; null once closed.
    std::shared_ptr<boost::asio::steady_timer> enter(const boost::asio::any_io_executor& executor);
    // From any thread: every entered call's wait ends, and later entries are refused.
    void close();

  private:
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::weak_ptr<boost::asio::steady_timer>> waits_;
};

// Ends when `timer` has been ended by close() (or the wait is cancelled).
boost::asio::awaitable<void> wait_closed(std::shared_ptr<boost::asio::steady_timer> timer);

}  // namespace quorv::container
