// The calls waiting on one peer (an open engine, an open database), so that closing it ends them
// at once: each call enters with a timer of its own, and close() makes every timer (and every
// later entry) end.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "runtime/deadline.hpp"

namespace quorv::runtime {

class CallCloser {
  public:
    // The timer a call waits on beside its work, on `executor`; null once closed.
    std::shared_ptr<boost::asio::steady_timer> enter(const boost::asio::any_io_executor& executor);
    // From any thread: every entered call's wait ends, and later entries are refused.
    void close();
    bool closed();

  private:
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::weak_ptr<boost::asio::steady_timer>> waits_;
};

// Ends when `timer` has been ended by close() (or the wait is cancelled).
boost::asio::awaitable<void> wait_closed(std::shared_ptr<boost::asio::steady_timer> timer);

// What `op` gives, or `closed` (kind cancelled) when `closer` is closed before it ends (`op` is
// then cancelled and has finished) or was closed already (`op` never starts).
template <class T>
boost::asio::awaitable<Result<T>> until_closed(CallCloser& closer, boost::asio::awaitable<Result<T>> op,
                                               std::string_view closed) {
    auto executor = co_await boost::asio::this_coro::executor;
    std::shared_ptr<boost::asio::steady_timer> closing = closer.enter(executor);
    if (!closing) co_return make_error(Errc::cancelled, std::string(closed));
    auto first = co_await first_of(std::move(op), wait_closed(std::move(closing)));
    if (first.index() == 1) co_return make_error(Errc::cancelled, std::string(closed));
    co_return std::move(std::get<0>(first));
}

}  // namespace quorv::runtime
