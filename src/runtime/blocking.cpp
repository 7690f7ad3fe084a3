/*
 * Carries a callable to a runtime's blocking pool and suspends the awaiting coroutine until it has
 * run. The coroutine's completion handler travels inside the pool job and comes back with the
 * exception, if there was one.
 */
#include "runtime/blocking.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <stdexcept>

namespace quorv::runtime::detail {

namespace asio = boost::asio;

asio::awaitable<void> run_on_blocking_pool(Runtime* runtime, std::function<void()> job) {
    if (runtime == nullptr) runtime = Runtime::current();
    if (runtime == nullptr)
        throw std::logic_error("run_blocking needs a runtime: call it on a runtime worker.");
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
        [runtime, &job](auto handler) {
            // The job is borrowed by reference: it lives in this coroutine's frame, which stays
            // suspended while the pool thread runs it.
            runtime->post_blocking(BlockingJob([handler = std::move(handler), &job]() mutable {
                std::exception_ptr error;
                try {
                    job();
                } catch (...) {
                    // If this escaped, the pool would report it instead of the awaiting coroutine
                    // receiving it.
                    error = std::current_exception();
                }
                // Back to the executor the coroutine was running on.
                asio::post(asio::append(std::move(handler), error));
            }));
        },
        asio::use_awaitable);
}

}  // namespace quorv::runtime::detail
