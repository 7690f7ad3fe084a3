// Detached tasks: started on an executor and never awaited; an exception is reported, never rethrown.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <utility>

namespace quorv::runtime {

// Receives the exception that ended a detached task (called on the thread that ran the task).
using TaskErrorHandler = std::function<void(std::exception_ptr)>;

// Starts `task` on `executor`. An exception ending the task goes to `on_error` (if any) and stops there;
// an exception thrown by `on_error` itself is swallowed.
void spawn_detached(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                    TaskErrorHandler on_error = {});

namespace detail {
template <class T>
boost::asio::awaitable<void> discard_result(boost::asio::awaitable<T> task) {
    (void)co_await std::move(task);
}
}  // namespace detail

// Same for a task with a result, which is discarded.
template <class T>
void spawn_detached(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task,
                    TaskErrorHandler on_error = {}) {
    spawn_detached(executor, detail::discard_result(std::move(task)), std::move(on_error));
}

}  // namespace quorv::runtime
