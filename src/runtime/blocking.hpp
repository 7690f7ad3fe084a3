// run_blocking(): runs a blocking call (SQLite, libpq, file scans, ...) on the blocking pool and awaits it,
// so that runtime workers never block.
#pragma once

#include "runtime/runtime.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorv::runtime {

namespace detail {
// Runs `job` on the blocking pool of `runtime` (null: the runtime whose worker runs the caller) and resumes
// the caller on its own executor; rethrows what `job` threw.
boost::asio::awaitable<void> run_on_blocking_pool(Runtime* runtime, std::function<void()> job);

template <class F>
using BlockingResult = std::remove_cvref_t<std::invoke_result_t<F&>>;

template <class F>
boost::asio::awaitable<BlockingResult<F>> run_blocking_with(Runtime* runtime, F f) {
    using R = BlockingResult<F>;
    if constexpr (std::is_void_v<R>) {
        co_await run_on_blocking_pool(runtime, [&f] { f(); });
    } else {
        std::optional<R> out;
        co_await run_on_blocking_pool(runtime, [&f, &out] { out.emplace(f()); });
        co_return std::move(*out);
    }
}
}  // namespace detail

// Runs `f` on the blocking pool of the runtime whose worker runs the calling coroutine, then resumes the
// coroutine on its original executor with f's result (a reference result is returned by value). An
// exception thrown by `f` is rethrown in the coroutine. Throws std::logic_error when the caller is not
// on a runtime worker. The call itself cannot be cancelled: the coroutine waits until `f` returns.
template <class F>
boost::asio::awaitable<detail::BlockingResult<F>> run_blocking(F f) {
    return detail::run_blocking_with(nullptr, std::move(f));
}

// Same on the blocking pool of `runtime`, from any executor.
template <class F>
boost::asio::awaitable<detail::BlockingResult<F>> run_blocking(Runtime& runtime, F f) {
    return detail::run_blocking_with(&runtime, std::move(f));
}

}  // namespace quorv::runtime
