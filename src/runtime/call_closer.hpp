// The calls waiting on one peer (an open engine, an open database), so that closing it ends them
// at once: each call enters with a timer of its own, and close() makes every timer (and every
// later entry) end. A call that must be seen to have finished (its last word said, what it made
// removed) also holds a Running until then, so that the closer's owner can wait for it after
// close() (ended()).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"

namespace quorv::runtime {

namespace detail {
struct RunningCalls {
    std::mutex mutex;
    std::size_t count = 0;
    Notify none_left;  // told when the count drops to zero
};
}  // namespace detail

class CallCloser {
  public:
    // A call counted as running for as long as it is held (moved, not copied).
    class Running {
      public:
        Running() = default;
        explicit Running(std::shared_ptr<detail::RunningCalls> calls) : calls_(std::move(calls)) {}
        Running(Running&& other) noexcept = default;
        Running& operator=(Running&& other) noexcept;
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        ~Running() { release(); }

      private:
        void release() noexcept;
        std::shared_ptr<detail::RunningCalls> calls_;
    };

    // The timer a call waits on beside its work, on `executor`; null once closed.
    std::shared_ptr<boost::asio::steady_timer> enter(const boost::asio::any_io_executor& executor);
    // Counts a call as running until the answer goes; also once closed (such a call ends at once
    // when it enters, and is waited for all the same).
    Running run();
    // From any thread: every entered call's wait ends, and later entries are refused.
    void close();
    bool closed();
    // Waits until no call is running, at most `within`; gives the number still running then (0: all
    // had ended). Cancellable: a cancelled wait gives the number running at that moment.
    boost::asio::awaitable<std::size_t> ended(std::chrono::steady_clock::duration within);
    std::size_t running();

  private:
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::weak_ptr<boost::asio::steady_timer>> waits_;
    std::shared_ptr<detail::RunningCalls> running_ = std::make_shared<detail::RunningCalls>();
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
